#!/usr/bin/env bash
# The server's main job: install what is needed, build the server, the fake
# agent and the test client, show the version, then serve one scripted
# client session over the secure transport (session request, key exchange,
# DES-encrypted parcels) through every class of request: connection start,
# login, classes, users, groups and membership, files and a directory,
# hosts, host groups, networks, terminals, service objects, network rules and
# the services list, labels and categories, access lists, the settings record
# with its password rules, an audit query over a generated log, logout; and a
# one-line summary.
#
# The agent here is the project's fake agent (tests/peers) holding the small
# store of scripts/demo/seed, on the agent's port 8891 in a private network
# namespace; the host's accounts come from the NSS wrapper (libnss-wrapper),
# so nothing under /etc is read or changed. The client's steps are
# scripts/demo/session, one request per line.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DVESK_WERROR=ON
cmake --build "$BUILD_DIR" -j "${JOBS:-$(nproc)}" --target tamb admin_test_client fake_agent vesk_testscramble
TAMB="$BUILD_DIR/server/tamb/tamb"
CLIENT="$BUILD_DIR/tests/peers/admin_test_client"
AGENT="$BUILD_DIR/tests/peers/fake_agent"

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
until the client logs out (exit status 0) or the session fails (exit status 1).
TEXT

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The product home: vesk.ini and the scrambler library the agent channel
# loads (here the test scrambler that the fake agent speaks).
mkdir -p "$tmp/vesk/lib"
ln -s "$(realpath "$BUILD_DIR/tests/peers/libvesk_testscramble.so")" "$tmp/vesk/lib/libcrypt"
printf '[vesk]\nVESKPATH = %s\n[logmgr]\naudit_log = %s\n' "$tmp/vesk" "$tmp/vesk.audit" > "$tmp/vesk/vesk.ini"
# The product's audit log for the audit query: a few generated records.
"$CLIENT" --audit-log "$tmp/vesk.audit"
# The host's network services for the services list: a small database laid
# over /etc/services in the session's own mount namespace (the host's file
# is listed when that is not possible).
printf 'ftp\t\t21/tcp\nssh\t\t22/tcp\ntelnet\t\t23/tcp\nsmtp\t\t25/tcp\tmail\nhttp\t\t80/tcp\nsyslog\t\t514/udp\nhttps\t\t443/tcp\n' > "$tmp/services"

# The host's accounts: the administrator who logs in, with a crypt hash of
# the demo password.
printf 'root:x:0:0:root:/root:/bin/sh\nadmin:x:1000:50:The Administrator:/home/admin:/bin/bash\n' > "$tmp/passwd"
printf 'root:x:0:\nstaff:x:50:\n' > "$tmp/group"
printf 'admin:%s:19000:0:99999:7:::\n' "$("$CLIENT" --hash demo-Adm1n-pw)" > "$tmp/shadow"

# A directory of the host for the listing step: one entry of each common kind.
mkdir -p "$tmp/share/docs"
printf 'hello\n' > "$tmp/share/readme"
chmod 0640 "$tmp/share/readme"
ln -s readme "$tmp/share/latest"
mkfifo "$tmp/share/pipe"
sed "s|@DEMO_DIR@|$tmp/share|" scripts/demo/session > "$tmp/session"

cat > "$tmp/run" <<'RUN'
set -euo pipefail
ip link set lo up
mount --bind "$tmp/services" /etc/services 2>/dev/null || echo "(the host's /etc/services is listed)"
"$AGENT" --port 8891 --seed scripts/demo/seed --log "$tmp/agent.log" --ready "$tmp/ready" &
agent=$!
trap 'kill $agent 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -e "$tmp/ready" ] && break; sleep 0.05; done
export __VESK__="$tmp/vesk"
export NSS_WRAPPER_PASSWD="$tmp/passwd" NSS_WRAPPER_GROUP="$tmp/group" NSS_WRAPPER_SHADOW="$tmp/shadow"
export LD_PRELOAD=libnss_wrapper.so NSS_WRAPPER_DISABLE_DEEPBIND=1
# SERVER_WRAP (scripts/soak.sh) runs the server under a checker, e.g. valgrind.
"$CLIENT" --inet "$tmp/session" ${SERVER_WRAP:-} "$TAMB" -S inet -D =21-24 -L "$tmp/tamb.log"
RUN

echo "== Scripted session: admin_test_client --inet scripts/demo/session $TAMB -S inet -D =21-24"
export AGENT CLIENT TAMB tmp SERVER_WRAP
mountns=-m
unshare -r -n -m true 2>/dev/null || mountns=
unshare -r -n $mountns bash "$tmp/run"
echo "-- agent commands the server sent (fake agent's log, first lines)"
head -n 12 "$tmp/agent.log" | cut -c1-200
echo "-- server debug log (first lines)"
head -n 40 "$tmp"/tamb.log.* | cut -c1-200
