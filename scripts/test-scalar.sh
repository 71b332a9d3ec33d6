#!/usr/bin/env bash
# The plug-ins built with the scalar reference kernels only: their frames must
# equal, byte for byte, those of the native build, which runs the vectorised
# kernels this processor has.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

need_packages build-essential cmake googletest

echo "== scalar reference kernels against the vectorised ones"
configure_and_build release >/dev/null
# Only the plug-ins and the digest tool: the test suites already ran natively.
configure_and_build scalar >/dev/null
native_digests() { "$QEL_ROOT/build/qel-frame-digest" "$1"; }
scalar_digests() { "$QEL_ROOT/build-scalar/qel-frame-digest" "$1"; }
compare_builds "scalar and vectorised frames" \
    "$QEL_ROOT/build" native_digests "$QEL_ROOT/build-scalar" scalar_digests
