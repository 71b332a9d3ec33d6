#!/usr/bin/env bash
# cmake --install of the release build: exactly the built plug-ins in
# lib/freeframe/ and qel-host in bin/, and the installed host runs them.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

build="$QEL_ROOT/build"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT

echo "== install"
need_plugins plugins "$build" deliverables
cmake --install "$build" --prefix "$prefix" >/dev/null
expected="$( (echo bin/qel-host; for library in "${plugins[@]}"; do
    echo "lib/freeframe/$(basename "$library")"; done) | sort)"
installed="$(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | sort)"
if [ "$installed" != "$expected" ]; then
    echo "installed files differ from the plug-ins and qel-host:" >&2
    diff <(echo "$expected") <(echo "$installed") >&2 || true
    exit 1
fi
for library in "$prefix"/lib/freeframe/*.so; do
    "$prefix/bin/qel-host" render "$library" --size 16x9 --output "$prefix/frame.png" >/dev/null
done
echo "ok   $(($(wc -l <<<"$installed") - 1)) plug-ins in lib/freeframe/ and qel-host in bin/, each renders"
