#!/usr/bin/env bash
# Builds the release build (the twelve plug-ins, qel-host and the tests) and
# renders the built-in test picture through every plug-in into out/, printing
# where the pictures are.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

need_packages build-essential cmake googletest libstb-dev
configure_and_build release

need_plugins plugins "$QEL_ROOT/build" deliverables
out="$QEL_ROOT/out"
mkdir -p "$out"
echo
for plugin in "${plugins[@]}"; do
    "$QEL_ROOT/build/qel-host" render "$plugin" --frames 8 --output "$out/$(basename "$plugin" .so).png"
done
echo
echo "${#plugins[@]} picture(s) in $out"
echo "more: $QEL_ROOT/build/qel-host info PLUGIN, $QEL_ROOT/build/qel-host render PLUGIN [options]"
