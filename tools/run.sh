#!/usr/bin/env bash
# Builds Tarvex and starts the newest program there is on a demo volume.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc 2>/dev/null || echo 2)"
if [ -x build/bin/tarvex ]; then
  exec bash tools/demo.sh build "$@"
fi
exec build/bin/tarvex-cli --help
