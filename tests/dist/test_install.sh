#!/usr/bin/env bash
# Installs the build into a staging folder and checks what lands there: the
# server in sbin, runnable, and the two systemd units, which pass
# `systemd-analyze verify` where that tool is available.
set -euo pipefail
build=$1
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR="$stage" cmake --install "$build" --prefix /usr >/dev/null
fail() { echo "FAIL: $*"; exit 1; }
[ -x "$stage/usr/sbin/tamb" ] || fail "tamb is not in sbin"
"$stage/usr/sbin/tamb" -V | grep -q "NUVIX Vantorel Visual Relay (TAMB) Server" || fail "the installed tamb does not run"
units="$stage/usr/lib/systemd/system"
[ -f "$units/vesktamb.socket" ] || fail "no socket unit"
[ -f "$units/vesktamb@.service" ] || fail "no service unit"
grep -qx 'ExecStart=/usr/sbin/tamb -S inet' "$units/vesktamb@.service" || fail "the service does not start the installed tamb"
grep -qx 'Accept=yes' "$units/vesktamb.socket" || fail "the socket unit does not accept per connection"
if command -v systemd-analyze >/dev/null 2>&1; then
  # Verified as copies whose ExecStart names the staged binary, which exists
  # (the installed path does not on this host).
  check=$(mktemp -d)
  trap 'rm -rf "$stage" "$check"' EXIT
  cp "$units/vesktamb.socket" "$check/"
  sed "s#^ExecStart=/usr/sbin/tamb#ExecStart=$stage/usr/sbin/tamb#" "$units/vesktamb@.service" >"$check/vesktamb@.service"
  out=$(cd "$check" && systemd-analyze verify ./vesktamb.socket ./vesktamb@.service 2>&1) ||
    fail "systemd-analyze verify: $out"
  echo "$out" | grep -i 'vesktamb' && fail "systemd-analyze verify complained: $out"
  echo "systemd-analyze verify: clean"
else
  echo "systemd-analyze not available: unit check skipped"
fi
echo "install: ok"
