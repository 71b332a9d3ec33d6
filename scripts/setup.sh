# Sourced by the scripts: installs Debian packages that are missing.
# Usage: need_packages NAME...
need_packages() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    if [ -z "${QEL_APT_UPDATED:-}" ]; then
        $sudo apt-get update -qq
        export QEL_APT_UPDATED=1
    fi
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

QEL_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
QEL_JOBS="$(nproc 2>/dev/null || echo 2)"

# configure_and_build PRESET: configures and builds one of the builds of
# CMakePresets.json (its directory is given there).
configure_and_build() {
    (cd "$QEL_ROOT" && cmake --preset "$1" >/dev/null && cmake --build --preset "$1" -j"$QEL_JOBS")
}

# run_tests PRESET: runs a build's test cases.
run_tests() {
    (cd "$QEL_ROOT" && ctest --preset "$1" -j"$QEL_JOBS")
}

# plugin_libraries BUILD_DIR [deliverables]: every plug-in library a build
# made, one path a line: the deliverables, then the test plug-ins; or the
# deliverables alone.
plugin_libraries() {
    local folders=("$1/plugins")
    [ "${2:-}" = deliverables ] || folders+=("$1/test-plugins")
    find "${folders[@]}" -maxdepth 1 \( -name '*.so' -o -name '*.dll' \) 2>/dev/null | sort
}

# need_plugins NAME BUILD_DIR [deliverables]: sets the array NAME to
# plugin_libraries BUILD_DIR [deliverables], and fails with one line where the
# build made no deliverable: a check over every plug-in would pass on none.
need_plugins() {
    local -n qel_found_plugins="$1"
    mapfile -t qel_found_plugins < <(plugin_libraries "$2" "${3:-}")
    if [ -z "$(plugin_libraries "$2" deliverables)" ]; then
        echo "FAIL no plug-in library in $2/plugins/" >&2
        return 1
    fi
}

# compare_builds WHAT BUILD_A COMMAND_A BUILD_B COMMAND_B: the two builds made
# the same plug-ins, and for each one COMMAND_A LIBRARY_OF_A and COMMAND_B
# LIBRARY_OF_B print the same text, and some (frame digests, for example).
compare_builds() {
    local what="$1" build_a="$2" command_a="$3" build_b="$4" command_b="$5"
    local libraries_a libraries_b names_a names_b i name output_a output_b failed=0
    need_plugins libraries_a "$build_a" || return 1
    need_plugins libraries_b "$build_b" || return 1
    names_a="$(printf '%s\n' "${libraries_a[@]}" | sed 's|.*/||; s|\.[^.]*$||')"
    names_b="$(printf '%s\n' "${libraries_b[@]}" | sed 's|.*/||; s|\.[^.]*$||')"
    if [ "$names_a" != "$names_b" ]; then
        echo "FAIL plug-in sets differ: $build_a [$(echo $names_a)], $build_b [$(echo $names_b)]" >&2
        return 1
    fi
    for i in "${!libraries_a[@]}"; do
        name="$(basename "${libraries_a[$i]%.*}")"
        output_a="$("$command_a" "${libraries_a[$i]}")" || true
        output_b="$("$command_b" "${libraries_b[$i]}")" || true
        if [ -z "$output_a" ] || [ "$output_a" != "$output_b" ]; then
            echo "FAIL $name: $what differ" >&2
            diff <(echo "$output_a") <(echo "$output_b") | head -20 >&2 || true
            failed=1
        fi
    done
    [ $failed -ne 0 ] || echo "ok   ${#libraries_a[@]} plug-ins: $what identical"
    return $failed
}

# i686_runner BUILD_DIR: how a 32-bit Linux build's programs run here, as its
# toolchain found when it was configured: I686_RUN is the command before the
# program (none natively, qemu-i386 where this machine runs no 32-bit code),
# and I686_HOW says which.
i686_runner() {
    local runner
    runner="$(sed -n 's/^QEL_I686_RUNNER:INTERNAL=//p' "$1/CMakeCache.txt")"
    I686_RUN=()
    [ -z "$runner" ] || IFS=';' read -r -a I686_RUN <<<"$runner"
    if [ ${#I686_RUN[@]} -eq 0 ]; then I686_HOW="natively"; else I686_HOW="under qemu-i386"; fi
}

# kernel_levels COMMAND...: the kernel levels this processor runs, one a line:
# each level for which COMMAND, with QEL_KERNEL_LEVEL naming it, prints
# "kernel level" and that level (a level the processor lacks runs as the best
# it has).
kernel_levels() {
    local level
    for level in scalar sse2 avx2 avx512; do
        [ "$(QEL_KERNEL_LEVEL=$level "$@" 2>/dev/null | sed -n 's/^kernel level //p')" != "$level" ] || echo "$level"
    done
}

# compare_i686_levels WHAT BUILD_DIR: the plug-ins of BUILD_DIR (the i686
# libraries or DLLs) through the 32-bit tools of build-i686, at every kernel
# level 32-bit programs run here, each level's frame digests and information
# compared with the x86_64 build's. Under qemu-i386, qemu's log of the code it
# ran shows the DLLs and libraries chose their kernels by level: AVX2 code at
# avx2, none below (the tools and the C library use no ymm register).
compare_i686_levels() {
    local what="$1" build="$2" i686="$QEL_ROOT/build-i686"
    local out="$2/level-digests" levels libraries x86_64 file level i status=0
    i686_runner "$i686"
    mapfile -t levels < <(kernel_levels "${I686_RUN[@]}" "$i686/qel-frame-digest" --kernel-level)
    echo "== $what at every kernel level, ${levels[*]}, $I686_HOW, against x86_64"
    [ ${#levels[@]} -gt 0 ] || { echo "FAIL the 32-bit qel-frame-digest names no kernel level" >&2; return 1; }
    need_plugins libraries "$build" || return 1
    need_plugins x86_64 "$QEL_ROOT/build" || return 1
    rm -rf "$out"
    mkdir -p "$out/x86_64" "${levels[@]/#/$out/}"
    for file in "${x86_64[@]}"; do
        "$QEL_ROOT/build/qel-frame-digest" "$file" >"$out/x86_64/$(basename "${file%.*}")" 2>&1 || true
    done
    # Slowest last in the list: started first.
    for ((i = ${#libraries[@]} - 1; i >= 0; --i)); do
        for level in "${levels[@]}"; do
            file="$out/$level/$(basename "${libraries[i]%.*}")"
            if [ ${#I686_RUN[@]} -ne 0 ]; then
                QEMU_LOG=in_asm QEMU_LOG_FILENAME="$file.code" QEL_KERNEL_LEVEL=$level \
                    "${I686_RUN[@]}" "$i686/qel-frame-digest" "${libraries[i]}" >"$file" 2>&1 &
            else
                QEL_KERNEL_LEVEL=$level "$i686/qel-frame-digest" "${libraries[i]}" >"$file" 2>&1 &
            fi
            while [ "$(jobs -rp | wc -l)" -ge "$QEL_JOBS" ]; do wait -n || true; done
        done
    done
    wait
    x86_64_digests() { cat "$out/x86_64/$(basename "${1%.*}")"; }
    level_digests() { cat "$out/$level/$(basename "${1%.*}")"; }
    for level in "${levels[@]}"; do
        compare_builds "$what at $level and x86_64 frame digests" \
            "$QEL_ROOT/build" x86_64_digests "$build" level_digests || status=1
    done
    [ ${#I686_RUN[@]} -ne 0 ] || return $status
    for file in "${libraries[@]}"; do
        file="$(basename "${file%.*}")"
        for level in "${levels[@]}"; do
            case "$level" in
            scalar | sse2) ! grep -q '%ymm' "$out/$level/$file.code" || {
                echo "FAIL $file ran AVX2 code at $level" >&2
                status=1
            } ;;
            avx2) grep -q '%ymm' "$out/$level/$file.code" || {
                echo "FAIL $file ran no AVX2 code at avx2" >&2
                status=1
            } ;;
            esac
        done
    done
    [ $status -ne 0 ] || {
        echo "ok   ${#libraries[@]} plug-ins ran AVX2 code at avx2, none below (qemu's log)"
        rm -f "$out"/*/*.code  # large, and read only when something failed
    }
    return $status
}
