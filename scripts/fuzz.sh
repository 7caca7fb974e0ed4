#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each one briefly over its
# committed seed corpus. FUZZ_SECONDS sets the time of each target.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
BUILD_DIR=${BUILD_DIR:-build-fuzz}
SECS=${FUZZ_SECONDS:-60}
CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -G Ninja -DVESK_FUZZ=ON -DVESK_TESTS=OFF -DVESK_BENCH=OFF
cmake --build "$BUILD_DIR" -j "$(nproc)"
shopt -s nullglob
ran=0
for bin in "$BUILD_DIR"/fuzz/fuzz_*; do
  [ -x "$bin" ] || continue
  name=$(basename "$bin")
  seeds=fuzz/corpus/${name#fuzz_}
  work=$(mktemp -d)
  echo "== $name for ${SECS}s"
  "$bin" -max_total_time="$SECS" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "$work" $( [ -d "$seeds" ] && echo "$seeds" )
  rm -rf "$work"
  ran=$((ran+1))
done
echo "fuzz targets run: $ran"
