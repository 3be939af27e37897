#!/usr/bin/env bash
# Installs what the build needs, builds everything and runs the whole test suite, then the sanitizer runs.
# TRELVAN_SANITIZERS=0 skips the AddressSanitizer/UBSan and ThreadSanitizer passes.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
[ -f scripts/fetch-assets.sh ] && bash scripts/fetch-assets.sh

jobs=$(nproc)
# Line tables are all that a failing test's trace needs; full debug info makes the compiler take half as long
# again at -O2.
lines_only=(-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG")

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${lines_only[@]}"
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 300

if [ "${TRELVAN_SANITIZERS:-1}" != "0" ]; then
  # The whole suite once more under AddressSanitizer + UBSan, but for the two-thousand-container stress test:
  # its slowed client sets the Python test server spinning on every core, and it ran into the time limit.
  # It still runs in the pass above and under ThreadSanitizer.
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTRELVAN_ASAN=ON -DTRELVAN_BENCH=OFF
  cmake --build build-asan -j "$jobs"
  ASAN_OPTIONS=detect_leaks=0 ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout 600 -LE smoke \
    -E 'TwoThousandContainers'

  # The core's tests under ThreadSanitizer (no GUI layers).
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${lines_only[@]}" -DTRELVAN_TSAN=ON \
    -DTRELVAN_GUI=OFF -DTRELVAN_BENCH=OFF
  cmake --build build-tsan -j "$jobs"
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    ctest --test-dir build-tsan --output-on-failure -j "$jobs" --timeout 600 -L core
fi
