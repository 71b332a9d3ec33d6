#!/usr/bin/env bash
# Robustness checks beyond the suites: the threads tests under ThreadSanitizer,
# then the plugMain fuzz run over every built library (scripts/test-fuzz.sh).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

need_packages build-essential cmake googletest

echo "== threads tests with ThreadSanitizer"
configure_and_build "$QEL_ROOT/build-tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS=-fsanitize=thread -DQEL_BUILD_HOST=OFF
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    "$QEL_ROOT/build-tsan/tests/qel_host_tests" --gtest_filter='*Threads*'

echo "== fuzzing plugMain"
bash "$QEL_ROOT/scripts/test-fuzz.sh"
