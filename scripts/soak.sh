#!/usr/bin/env bash
# The full counts of the fault, soak and memory checks (CI runs the same
# tests through ctest, the soak under the sanitizers with a smaller count):
#   - the randomised fault run: FAULT_SESSIONS scripted sessions (default
#     1,000), one fault each at a random agent command (refusal, hang-up,
#     stall), the store's invariant checked after each; FAULT_SEED replays a
#     run (the seed is printed);
#   - SOAK_REQUESTS requests in one session (default 10,000), the server's
#     resident memory within 10 % from the tenth request to the last;
#   - twenty sessions at once beside a stalled one, the agent hanging up,
#     the client cut short, native failures undone;
#   - the README's scripted session with the server under valgrind memcheck:
#     no error and no leak (valgrind's exit status 99 otherwise).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
bash scripts/deps.sh
cmake -S . -B "$BUILD_DIR" -G Ninja -DVESK_WERROR=ON
cmake --build "$BUILD_DIR" -j "${JOBS:-8}" --target tamb admin_test_client fake_agent vesk_testscramble \
  test_faultrun test_session_faults
export VESK_BUILD_DIR="$PWD/$BUILD_DIR"

echo "== randomised fault run"
VESK_FAULT_SESSIONS=${FAULT_SESSIONS:-1000} ${FAULT_SEED:+VESK_FAULT_SEED=$FAULT_SEED} \
  "$BUILD_DIR/tests/server/qvapi/test_faultrun" | grep -E "fault run|OK|FAILED|Failure|only"

echo "== faults over real sessions, twenty at once, and the soak"
VESK_SOAK_REQUESTS=${SOAK_REQUESTS:-10000} "$BUILD_DIR/tests/server/tamb/test_session_faults" |
  grep -E "^\[ +(OK|FAILED|RUN) +\]|requests in|sessions at once|Failure"

echo "== the scripted session with the server under valgrind memcheck"
if command -v valgrind >/dev/null; then
  logs=$(mktemp -d)
  trap 'rm -rf "$logs"' EXIT
  SERVER_WRAP="$(command -v valgrind) -q --leak-check=full --show-leak-kinds=definite,indirect,possible \
--errors-for-leak-kinds=definite,indirect,possible --error-exitcode=99 --log-file=$logs/memcheck.%p.log" \
    bash scripts/demo.sh | grep -E "^summary|server exit status"
  ls "$logs"/memcheck.*.log >/dev/null 2>&1 || { echo "memcheck did not run"; exit 1; }
  if [ -n "$(cat "$logs"/memcheck.*.log)" ]; then cat "$logs"/memcheck.*.log; exit 1; fi
  echo "memcheck: no error, no leak ($(ls "$logs"/memcheck.*.log | wc -l) server process checked)"
else
  echo "valgrind is not installed; the sanitizer build's run of the same session is the leak check"
fi
