#!/usr/bin/env bash
# Installs what is needed, builds everything with Clang under AddressSanitizer and UndefinedBehaviorSanitizer,
# together with the fuzz targets (each runs its seed corpus as a test), and runs every test headless.
# One build serves both: the tests would otherwise be built twice, plainly and sanitized. Every header is
# compiled on its own as well.
# Usage: tools/run-tests.sh [build-folder] [extra cmake arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-tests}
shift || true
tools/install-deps.sh --clang
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DCORVANE_SANITIZE=address,undefined -DCORVANE_FUZZ=ON -DCORVANE_BUILD_BENCH=OFF -DCORVANE_CHECK_HEADERS=ON "$@"
cmake --build "$build"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tools/lsan.supp}
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
