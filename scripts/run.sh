#!/usr/bin/env bash
# Installs what the program needs, builds it in Release and starts it. An optional FILE opens in a tab.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
[ -f scripts/fetch-assets.sh ] && bash scripts/fetch-assets.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTRELVAN_TESTS=OFF -DTRELVAN_BENCH=OFF
cmake --build build-release -j "$(nproc)"
if [ -x build-release/src/trelvan ]; then
  exec build-release/src/trelvan "$@"
else
  echo "The program is not built yet: only the core library exists so far." >&2
fi
