#!/usr/bin/env bash
# Builds the plug-ins and the benchmarks, for x86_64 and for i686, and prints
# one table of timings at 1920 x 1080 with a column for every kernel level the
# processor runs, side by side, the i686 build's after the x86_64 build's: one
# run per level, chosen by QEL_KERNEL_LEVEL, each figure also as a ratio to a
# one-frame memcpy in the same run. The i686 build runs only where this machine
# runs 32-bit programs natively: emulated figures would say nothing. Extra
# arguments go to Google Benchmark (for example --benchmark_filter=Storm).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

# Debian's i386 Google Benchmark, beside the amd64 one, for the i686 build.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo dpkg --add-architecture i386
    unset QEL_APT_UPDATED  # the package lists have no i386 packages yet
fi
need_packages build-essential cmake libbenchmark-dev g++-multilib libbenchmark-dev:i386
configure_and_build bench >/dev/null
configure_and_build bench-i686 >/dev/null
# qel-bench measures the plug-ins it finds: without them it would measure none.
need_plugins plugins "$QEL_ROOT/build-bench" deliverables
need_plugins plugins "$QEL_ROOT/build-bench-i686" deliverables
runs="$QEL_ROOT/build-bench/levels"
rm -rf "$runs"
mkdir -p "$runs"

# run_levels BENCH LABEL: one run per level the processor runs (a level it
# lacks runs as the best it has: no run of its own), into LABEL-LEVEL.txt.
columns=()
run_levels() {
    local bench="$1" label="$2" level
    for level in $(kernel_levels "$bench" --benchmark_list_tests); do
        echo "== $label $level" >&2
        QEL_KERNEL_LEVEL=$level "$bench" "${@:3}" >"$runs/$label-$level.txt"
        columns+=("$label-$level")
    done
}
run_levels "$QEL_ROOT/build-bench/qel-bench" x86_64 "$@"
i686_runner "$QEL_ROOT/build-bench-i686"
if [ ${#I686_RUN[@]} -eq 0 ]; then
    run_levels "$QEL_ROOT/build-bench-i686/qel-bench" i686 "$@"
else
    note="i686: not measured, this machine runs no 32-bit programs (it would run them under qemu-i386)"
fi

echo "processor: $(sed -n 's/^model name[^:]*: //p' /proc/cpuinfo | head -1)"
# Each run's rows are NAME MS PER-S RATIO (or NAME  failed: REASON).
(cd "$runs" && printf '%s.txt\n' "${columns[@]}" | xargs awk -v levels="${columns[*]}" '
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
        for (r = 1; r <= n; ++r) {
            label = level[r]
            sub(/-/, " ", label)
            printf " %18s", label
        }
        printf "\n%-36s", ""
        for (r = 1; r <= n; ++r) printf " %9s %8s", "ms", "x memcpy"
        printf "\n"
        for (i = 1; i <= rows; ++i) {
            printf "%-36s", order[i]
            for (r = 1; r <= n; ++r) printf " %18s", ((order[i], r) in cell) ? cell[order[i], r] : "-"
            printf "\n"
        }
    }')
[ -z "${note:-}" ] || echo "$note"
