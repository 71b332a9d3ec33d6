#!/usr/bin/env bash
# Builds the plug-ins and the benchmarks and prints one table of timings at
# 1920 x 1080, each also as a ratio to a one-frame memcpy. Extra arguments go
# to Google Benchmark (for example --benchmark_filter=Storm).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

need_packages build-essential cmake libbenchmark-dev
configure_and_build bench >/dev/null
"$QEL_ROOT/build-bench/qel-bench" "$@"
