#!/usr/bin/env bash
# The server's main job for now: install what is needed, build the server,
# show its version and say how it is started.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DVESK_WERROR=ON
cmake --build "$BUILD_DIR" -j "$(nproc)" --target tamb
TAMB="$BUILD_DIR/server/tamb/tamb"

echo "== $TAMB -V"
"$TAMB" -V

cat <<'TEXT'
== How the server is started
One tamb process serves one client connection:

  tamb [-S kind] [-n notpip | -n tpip=<service>] [-D <channels>] [-L <log path>] [-c <ignored>]

  -S  how the client endpoint is obtained: ssl (default; a controlling process on
      descriptors 0 and 1), inet (a connected socket on descriptor 0, from the internet
      super-server), file or file=<path> (a start-up file), cli (console prompts).
  -n  notpip: plain session without the secure transport; tpip=<service>: name of the
      secure transport's application service.
  -D  debug channels, e.g. =22-24 or +23; opens the debug log
      <log path>.<pid> (default /tmp/tamb.log.<pid>, mode 0600).
  -V  print the version and exit.

The server then reads one command object at a time, executes it and writes its answer,
until the client logs out (exit status 0) or the session fails (exit status 1).
TEXT

echo "== Debug log of a start attempt (-D =22-24, log in a temporary directory)"
tmp=$(mktemp -d)
status=0
# No controlling process is attached (standard input is empty), so the start ends at once.
"$TAMB" -D =22-24 -L "$tmp/tamb.log" </dev/null >/dev/null || status=$?
cat "$tmp"/tamb.log.*
rm -rf "$tmp"
echo "== exit status $status"
