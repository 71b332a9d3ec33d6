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

# plugin_libraries BUILD_DIR: every plug-in library a build made, one path a
# line: the deliverables, then the test plug-ins.
plugin_libraries() {
    find "$1/plugins" "$1/test-plugins" -maxdepth 1 \( -name '*.so' -o -name '*.dll' \) 2>/dev/null | sort
}

# compare_builds WHAT BUILD_A COMMAND_A BUILD_B COMMAND_B: the two builds made
# the same plug-ins, and for each one COMMAND_A LIBRARY_OF_A and COMMAND_B
# LIBRARY_OF_B print the same text, and some (frame digests, for example).
compare_builds() {
    local what="$1" build_a="$2" command_a="$3" build_b="$4" command_b="$5"
    local libraries_a libraries_b names_a names_b i name output_a output_b failed=0
    mapfile -t libraries_a < <(plugin_libraries "$build_a")
    mapfile -t libraries_b < <(plugin_libraries "$build_b")
    names_a="$(printf '%s\n' "${libraries_a[@]}" | sed 's|.*/||; s|\.[^.]*$||')"
    names_b="$(printf '%s\n' "${libraries_b[@]}" | sed 's|.*/||; s|\.[^.]*$||')"
    if [ ${#libraries_a[@]} -eq 0 ] || [ "$names_a" != "$names_b" ]; then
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
