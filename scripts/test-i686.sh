#!/usr/bin/env bash
# The 32-bit Linux build: every test suite under qemu-i386, and the frames of
# every plug-in compared byte for byte with the x86_64 build's.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

need_packages build-essential cmake googletest g++-multilib qemu-user

echo "== i686 build and tests (under qemu-i386)"
configure_and_build i686
run_tests i686

echo "== i686 frames against x86_64 frames"
configure_and_build release >/dev/null
native_digests() { "$QEL_ROOT/build/qel-frame-digest" "$1"; }
i686_digests() { qemu-i386 -L / "$QEL_ROOT/build-i686/qel-frame-digest" "$1"; }
compare_builds "i686 and x86_64 frame digests" \
    "$QEL_ROOT/build" native_digests "$QEL_ROOT/build-i686" i686_digests
