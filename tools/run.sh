#!/usr/bin/env bash
# Builds Tarvex and starts the text program on a demo diskette image.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# Only the programs: the test suite is tools/test.sh's business.
cmake --build build -j"$(nproc 2>/dev/null || echo 2)" --target tarvex tarvex-cli
exec bash tools/demo.sh build "$@"
