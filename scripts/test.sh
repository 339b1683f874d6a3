#!/usr/bin/env bash
# Installs what the tests need, builds everything and runs the whole suite:
# every test under one virtual X server (window tests use Mesa's software GL),
# then the unit tests and the fuzz corpora once more under AddressSanitizer and
# UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

jobs=$(nproc 2>/dev/null || echo 2)
export LIBGL_ALWAYS_SOFTWARE=1

bash scripts/build.sh build -DPM_WERROR=ON
xvfb-run -a -s "-screen 0 1280x1024x24" \
  ctest --test-dir build --output-on-failure -j "$jobs" --timeout 600

# Only what the unit and fuzz tests run is built a second time.
cmake -S . -B build-asan -DPM_WERROR=ON -DPM_SANITIZE=ON -DPM_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
cmake --build build-asan -j "$jobs" --target pm_unit_checks
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build-asan --output-on-failure -j "$jobs" -L 'unit|fuzz' --timeout 600
