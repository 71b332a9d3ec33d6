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

# configure_and_build BUILD_DIR [CMAKE ARGS...]
configure_and_build() {
    local dir="$1"
    shift
    cmake -S "$QEL_ROOT" -B "$dir" "$@" >/dev/null
    cmake --build "$dir" -j"$QEL_JOBS"
}

# plugin_libraries BUILD_DIR: every plug-in library a build made, one path a
# line: the deliverables, then the test plug-ins.
plugin_libraries() {
    find "$1/plugins" "$1/test-plugins" -maxdepth 1 \( -name '*.so' -o -name '*.dll' \) 2>/dev/null | sort
}
