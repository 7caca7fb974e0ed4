#!/usr/bin/env bash
# The server's main job: install what is needed, build the server and its
# test client, show the version, then serve one client in a plain session and
# one in a secure session (session request, key exchange, DES-encrypted
# parcels), each sending a connection start and checking the answer's bytes.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DVESK_WERROR=ON
cmake --build "$BUILD_DIR" -j "$(nproc)" --target tamb net_test_client
TAMB="$BUILD_DIR/server/tamb/tamb"
CLIENT="$BUILD_DIR/tests/peers/net_test_client"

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
  -D  debug channels, e.g. =16-17 or +23; opens the debug log
      <log path>.<pid> (default /tmp/tamb.log.<pid>, mode 0600).
  -V  print the version and exit.

The server then reads one command object at a time, executes it and writes its answer,
until the client logs out (exit status 0) or the session fails (exit status 1; here the
test client simply closes the connection after its exchange).
TEXT

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

echo "== Plain session: tamb -S inet -n notpip (the test client plays the super-server)"
"$CLIENT" --inet "$TAMB" -S inet -n notpip

echo "== Secure session: tamb -S inet -D =16 (network and secure transport lines in the log)"
"$CLIENT" --inet --secure "$TAMB" -S inet -D =16 -L "$tmp/tamb.log"
echo "-- debug log"
cat "$tmp"/tamb.log.*
