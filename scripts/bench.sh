#!/usr/bin/env bash
# Builds the plug-ins and the benchmarks and prints one table of timings at
# 1920 x 1080 with a column for every kernel level the processor runs, side
# by side: one run per level, chosen by QEL_KERNEL_LEVEL, each figure also as
# a ratio to a one-frame memcpy in the same run. Extra arguments go to Google
# Benchmark (for example --benchmark_filter=Storm).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

need_packages build-essential cmake libbenchmark-dev
configure_and_build bench >/dev/null
bench="$QEL_ROOT/build-bench/qel-bench"
runs="$QEL_ROOT/build-bench/levels"
mkdir -p "$runs"

# A level the processor lacks runs as the best it has: no run of its own.
levels=()
for level in scalar sse2 avx2 avx512; do
    in_use="$(QEL_KERNEL_LEVEL=$level "$bench" --benchmark_list_tests 2>/dev/null | sed -n 's/^kernel level //p')"
    [ "$in_use" = "$level" ] && levels+=("$level")
done

for level in "${levels[@]}"; do
    echo "== $level" >&2
    QEL_KERNEL_LEVEL=$level "$bench" "$@" >"$runs/$level.txt"
done

echo "processor: $(sed -n 's/^model name[^:]*: //p' /proc/cpuinfo | head -1)"
# Each run's rows are NAME MS PER-S RATIO (or NAME  failed: REASON).
(cd "$runs" && printf '%s.txt\n' "${levels[@]}" | xargs awk -v levels="${levels[*]}" '
    FNR == 1 { run++ }
    /^kernel level / || /^1920 x 1080/ { next }
    {
        if (index($0, "  failed: ")) {
            name = substr($0, 1, index($0, "  failed: ") - 1)
            sub(/ +$/, "", name)
            cell[name, run] = sprintf("%18s", "failed")
        } else {
            name = $1
            for (i = 2; i <= NF - 3; ++i) name = name " " $i
            cell[name, run] = sprintf("%9.3f %8.2f", $(NF - 2), $NF)
        }
        if (!(name in seen)) { seen[name] = 1; order[++rows] = name }
    }
    END {
        n = split(levels, level, " ")
        printf "%-36s", "1920 x 1080, one core (median)"
        for (r = 1; r <= n; ++r) printf " %18s", level[r]
        printf "\n%-36s", ""
        for (r = 1; r <= n; ++r) printf " %9s %8s", "ms", "x memcpy"
        printf "\n"
        for (i = 1; i <= rows; ++i) {
            printf "%-36s", order[i]
            for (r = 1; r <= n; ++r) printf " %18s", ((order[i], r) in cell) ? cell[order[i], r] : "-"
            printf "\n"
        }
    }')
