#!/usr/bin/env bash
# Builds everything and runs every test suite. Installs what it needs.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

need_packages build-essential cmake googletest
need_packages libstb-dev  # qel-host reads and writes pictures with stb
need_packages valgrind    # the picture suites run qel-host under memcheck once more

echo "== x86_64 build and tests"
configure_and_build release
run_tests release
bash "$QEL_ROOT/scripts/test-install.sh"

echo "== x86_64 with AddressSanitizer and UndefinedBehaviorSanitizer"
configure_and_build sanitize
run_tests sanitize

bash "$QEL_ROOT/scripts/test-i686.sh"
bash "$QEL_ROOT/scripts/test-scalar.sh"
bash "$QEL_ROOT/scripts/test-windows.sh"

bash "$QEL_ROOT/scripts/test-robust.sh"
