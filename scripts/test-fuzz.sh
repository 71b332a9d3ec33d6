#!/usr/bin/env bash
# Fuzzes plugMain of every built plug-in library (clang's libFuzzer, with
# AddressSanitizer and UndefinedBehaviorSanitizer) and fails on any finding.
# Every library runs the same number of inputs, QEL_FUZZ_RUNS (default 4000),
# however slowly its instances are made, for at most QEL_FUZZ_MAX_SECONDS each
# (default 900); QEL_FUZZ_SECONDS=N runs each library for N seconds instead.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

need_packages clang libclang-rt-14-dev cmake

if [ -n "${QEL_FUZZ_SECONDS:-}" ]; then
    limits="-max_total_time=$QEL_FUZZ_SECONDS"
    per_library="${QEL_FUZZ_SECONDS}s each"
else
    limits="-runs=${QEL_FUZZ_RUNS:-4000} -max_total_time=${QEL_FUZZ_MAX_SECONDS:-900}"
    per_library="${QEL_FUZZ_RUNS:-4000} inputs each"
fi
build="$QEL_ROOT/build-fuzz"
configure_and_build fuzz

need_plugins plugins "$build"

runs="$build/fuzz-runs"
rm -rf "$runs"
mkdir -p "$runs"
echo "== fuzzing plugMain of ${#plugins[@]} libraries, $per_library"
fuzz_one() {
    local plugin="$1" name start
    name="$(basename "$plugin" .so)"
    mkdir -p "$runs/$name/corpus"
    start=$SECONDS
    # stderr of the libraries (their message boxes) is closed; libFuzzer keeps its own.
    # shellcheck disable=SC2086 # $limits holds several options
    if QEL_FUZZ_PLUGIN="$plugin" ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "$build/qel-plugmain-fuzzer" $limits -timeout=30 -rss_limit_mb=4096 \
        -close_fd_mask=2 -artifact_prefix="$runs/$name/" -print_final_stats=1 \
        "$runs/$name/corpus" "$QEL_ROOT/tests/fuzz/corpus" >"$runs/$name/log" 2>&1; then
        echo "$name: $(grep -o 'stat::number_of_executed_units: *[0-9]*' "$runs/$name/log" | grep -o '[0-9]*$') runs in $((SECONDS - start))s, no finding"
    else
        echo "$name: FINDING (log and reproducer in $runs/$name/)"
        tail -n 40 "$runs/$name/log"
        return 1
    fi
}
export -f fuzz_one
export build runs limits QEL_ROOT
printf '%s\n' "${plugins[@]}" | xargs -P "$QEL_JOBS" -I{} bash -c 'fuzz_one "$1"' _ {}
