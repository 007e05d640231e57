#!/usr/bin/env bash
# Checks that includes only run downward, builds everything with
# AddressSanitizer and UndefinedBehaviorSanitizer (warnings are errors there),
# runs every test, and cross-compiles the engine with MinGW-w64 to keep it
# portable.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
bash tools/check-layers.sh
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B build-test -DTARVEX_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
cmake --build build-test -j"$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd build-test && ctest --output-on-failure -j"$jobs")

echo "== MinGW-w64 cross build of the engine"
cmake -S . -B build-mingw -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DTARVEX_ENGINE_ONLY=ON -DCMAKE_BUILD_TYPE=Release
cmake --build build-mingw -j"$jobs"
echo "MinGW-w64 engine build: ok"
