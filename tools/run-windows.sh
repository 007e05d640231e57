#!/usr/bin/env bash
# Builds the Windows program and starts it under Wine on the demo diskette
# image (the same one the text program's demo uses), on your desktop.
#   bash tools/run-windows.sh [MORE TARVEX31 ARGUMENTS...]
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
jobs=$(nproc 2>/dev/null || echo 2)
# tarvex-cli (Linux) writes the demo image.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs" --target tarvex-cli
TARVEX_DEMO_ONLY=1 bash tools/demo.sh build
cmake -S . -B build-mingw -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake >/dev/null
cmake --build build-mingw -j"$jobs" --target tarvex31
if [ -z "${DISPLAY:-}" ]; then
  echo "run-windows: no DISPLAY; the program is build-mingw/bin/tarvex31.exe" >&2
  exit 1
fi
image="Z:$(pwd)/build/demo/Demo.img"
cd build/demo
WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" exec /usr/lib/wine/wine64 ../../build-mingw/bin/tarvex31.exe "${image//\//\\}" "$@"
