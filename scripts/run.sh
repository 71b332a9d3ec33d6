#!/usr/bin/env bash
# Builds everything and shows what the built plug-ins are.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

need_packages build-essential cmake googletest
configure_and_build "$QEL_ROOT/build" -DCMAKE_BUILD_TYPE=Release
shopt -s nullglob
for plugin in "$QEL_ROOT"/build/plugins/*.so; do
    "$QEL_ROOT/build/qel-host" info "$plugin"
    echo
done
