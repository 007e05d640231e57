#!/usr/bin/env bash
# Checks that includes only run downward, builds everything with
# AddressSanitizer and UndefinedBehaviorSanitizer (warnings are errors there)
# and runs every test; then cross-compiles the Windows build with MinGW-w64
# (tarvex31.exe, tarvex-cli.exe and the Windows tests) and runs its tests
# under Wine, headless.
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

echo "== MinGW-w64 cross build and the Windows tests under Wine"
# A folder configured by the engine-only cross build of old keeps that
# option in its cache: start it afresh.
if grep -qs '^TARVEX_ENGINE_ONLY:BOOL=ON' build-mingw/CMakeCache.txt; then
  rm -f build-mingw/CMakeCache.txt
fi
cmake -S . -B build-mingw -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
cmake --build build-mingw -j"$jobs"
# Wine's server and the Xvfb display the tests started go when we do.
trap 'TARVEX_WINE_BUILD="$PWD/build-mingw" bash tools/wine-run.sh --stop' EXIT
(cd build-mingw && ctest --output-on-failure -j"$jobs")
