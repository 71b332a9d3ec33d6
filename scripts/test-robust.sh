#!/usr/bin/env bash
# Robustness checks beyond the suites: the threads tests under ThreadSanitizer,
# then the plugMain fuzz run over every built library (scripts/test-fuzz.sh).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

need_packages build-essential cmake googletest

echo "== threads tests with ThreadSanitizer"
configure_and_build tsan
run_tests tsan

echo "== fuzzing plugMain"
bash "$QEL_ROOT/scripts/test-fuzz.sh"
