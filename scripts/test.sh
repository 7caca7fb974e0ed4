#!/usr/bin/env bash
# Installs what is needed, builds everything and runs the whole test suite.
#   BUILD_DIR  build folder (default build)
#   SANITIZE=1 build with AddressSanitizer and UndefinedBehaviorSanitizer
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
BUILD_DIR=${BUILD_DIR:-build}
SAN=OFF; [ "${SANITIZE:-0}" = 1 ] && SAN=ON
BENCH=ON; [ "$SAN" = ON ] && BENCH=OFF
cmake -S . -B "$BUILD_DIR" -G Ninja -DVESK_WERROR=ON -DVESK_SANITIZE=$SAN -DVESK_BENCH=$BENCH
cmake --build "$BUILD_DIR" -j "$(nproc)"
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(nproc)" --timeout 300
