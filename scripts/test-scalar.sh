#!/usr/bin/env bash
# The plug-ins built with the scalar reference kernels only: their frames must
# equal, byte for byte, those of the native build, which runs the vectorised
# kernels this processor has.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

need_packages build-essential cmake googletest

native="$QEL_ROOT/build"
scalar="$QEL_ROOT/build-scalar"

echo "== scalar reference kernels against the vectorised ones"
configure_and_build "$native" -DCMAKE_BUILD_TYPE=Release >/dev/null
shopt -s nullglob
libraries=("$native"/plugins/*.so "$native"/test-plugins/*.so)
targets=(qel-frame-digest)
for library in "${libraries[@]}"; do targets+=("$(basename "$library" .so)"); done
# Only the plug-ins and the digest tool: the test suites already ran natively.
cmake -S "$QEL_ROOT" -B "$scalar" -DCMAKE_BUILD_TYPE=Release -DQEL_FORCE_SCALAR=ON -DQEL_BUILD_HOST=OFF >/dev/null
cmake --build "$scalar" -j"$QEL_JOBS" --target "${targets[@]}" >/dev/null
failed=0
count=0
for library in "${libraries[@]}"; do
    relative="${library#"$native"/}"
    name="$(basename "$relative" .so)"
    if ! cmp -s <("$native/qel-frame-digest" "$library") <("$scalar/qel-frame-digest" "$scalar/$relative"); then
        echo "$name: frames of the scalar build differ" >&2
        failed=1
    fi
    count=$((count + 1))
done
[ "$count" -gt 0 ] || { echo "no plug-in built" >&2; exit 1; }
echo "$count plug-ins: scalar and vectorised frames identical"
exit $failed
