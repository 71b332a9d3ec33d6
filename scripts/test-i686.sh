#!/usr/bin/env bash
# The 32-bit Linux build: every test suite under qemu-i386, and the frames of
# every plug-in compared byte for byte with the x86_64 build's.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

need_packages build-essential cmake googletest g++-multilib qemu-user

native="$QEL_ROOT/build"
i686="$QEL_ROOT/build-i686"

echo "== i686 build and tests (under qemu-i386)"
configure_and_build "$i686" -DCMAKE_TOOLCHAIN_FILE="$QEL_ROOT/cmake/linux-i686.cmake" \
    -DCMAKE_BUILD_TYPE=Release
(cd "$i686" && ctest --output-on-failure -j"$QEL_JOBS")

echo "== i686 frames against x86_64 frames"
configure_and_build "$native" -DCMAKE_BUILD_TYPE=Release
shopt -s nullglob
plugins=()
for library in "$i686"/plugins/*.so "$i686"/test-plugins/*.so; do
    plugins+=("${library#"$i686"/}")
done
native_plugins=()
for library in "$native"/plugins/*.so "$native"/test-plugins/*.so; do
    native_plugins+=("${library#"$native"/}")
done
if [ ${#plugins[@]} -eq 0 ] || [ "${plugins[*]}" != "${native_plugins[*]}" ]; then
    echo "plug-in sets differ: i686 [${plugins[*]}], x86_64 [${native_plugins[*]}]" >&2
    exit 1
fi

digests="$i686/digests"
mkdir -p "$digests"
failed=0
for plugin in "${plugins[@]}"; do
    name="$(basename "$plugin" .so)"
    "$native/qel-frame-digest" "$native/$plugin" >"$digests/$name.x86_64"
    qemu-i386 -L / "$i686/qel-frame-digest" "$i686/$plugin" >"$digests/$name.i686"
    if cmp -s "$digests/$name.x86_64" "$digests/$name.i686"; then
        echo "$name: $(wc -l <"$digests/$name.i686") frame digests identical"
    else
        echo "$name: i686 frames differ from x86_64" >&2
        diff "$digests/$name.x86_64" "$digests/$name.i686" >&2 || true
        failed=1
    fi
done
exit $failed
