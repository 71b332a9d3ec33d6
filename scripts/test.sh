#!/usr/bin/env bash
# Builds everything and runs every test suite. Installs what it needs.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

need_packages build-essential cmake googletest
need_packages libstb-dev  # qel-host reads and writes pictures with stb

echo "== x86_64 build and tests"
configure_and_build "$QEL_ROOT/build" -DCMAKE_BUILD_TYPE=Release
(cd "$QEL_ROOT/build" && ctest --output-on-failure -j"$QEL_JOBS")
bash "$QEL_ROOT/scripts/test-install.sh"

echo "== x86_64 with AddressSanitizer and UndefinedBehaviorSanitizer"
configure_and_build "$QEL_ROOT/build-sanitize" -DCMAKE_BUILD_TYPE=Debug -DQEL_SANITIZE=ON -DQEL_BUILD_HOST=OFF
(cd "$QEL_ROOT/build-sanitize" &&
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j"$QEL_JOBS")

bash "$QEL_ROOT/scripts/test-i686.sh"
bash "$QEL_ROOT/scripts/test-scalar.sh"
bash "$QEL_ROOT/scripts/test-windows.sh"

bash "$QEL_ROOT/scripts/test-robust.sh"
