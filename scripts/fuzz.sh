#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs every one of them at the same
# time, each for FUZZ_SECONDS (default 60), over its committed seed corpus
# fuzz/corpus/<name>/ (the binary is fuzz_<name>). Fails when any target fails.
# Targets that need large inputs get a larger -max_len (below). Every
# sanitizer report, undefined behaviour included, ends a target as a failure.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
BUILD_DIR=${BUILD_DIR:-build-fuzz}
SECS=${FUZZ_SECONDS:-60}
CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -G Ninja -DVESK_FUZZ=ON -DVESK_TESTS=OFF -DVESK_BENCH=OFF
jobs=$(nproc); [ "$jobs" -gt 8 ] && jobs=8
cmake --build "$BUILD_DIR" -j "$jobs"
shopt -s nullglob
pids=(); names=(); logs=()
for bin in "$BUILD_DIR"/fuzz/fuzz_*; do
  [ -x "$bin" ] && [ -f "$bin" ] || continue
  name=$(basename "$bin")
  seeds=fuzz/corpus/${name#fuzz_}
  work=$(mktemp -d)
  log=$work.log
  args=(-max_total_time="$SECS" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "$work")
  [ -d "$seeds" ] && args+=("$seeds")
  case "$name" in
    # Whole agent replies: large chunks reach the allocation paths.
    fuzz_agentbig) args=(-max_len=1048576 "${args[@]}") ;;
    fuzz_obtrans | fuzz_tpip_parcel) args=(-max_len=65536 "${args[@]}") ;;
  esac
  "$bin" "${args[@]}" >"$log" 2>&1 &
  pids+=($!); names+=("$name"); logs+=("$log")
done
fail=0
for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then
    echo "fuzz ${names[$i]}: ok ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "${logs[$i]}" | grep -o '[0-9]*$') runs)"
  else
    echo "fuzz ${names[$i]}: FAILED"; tail -n 60 "${logs[$i]}"; fail=1
  fi
done
echo "fuzz targets run: ${#pids[@]}"
exit $fail
