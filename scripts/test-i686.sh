#!/usr/bin/env bash
# The 32-bit Linux build: every test suite, and the frames and information of
# every plug-in at each kernel level compared with the x86_64 build's. Natively
# where this machine runs 32-bit programs, under qemu-i386 where it does not.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

need_packages build-essential cmake googletest g++-multilib qemu-user

configure_and_build i686
i686_runner "$QEL_ROOT/build-i686"
echo "== i686 build and tests ($I686_HOW)"
run_tests i686

configure_and_build release >/dev/null
compare_i686_levels "i686 libraries" "$QEL_ROOT/build-i686"
