#!/usr/bin/env bash
# Builds everything and renders the built-in test picture through every built
# plug-in into out/, printing where the pictures are.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

need_packages build-essential cmake googletest libstb-dev
configure_and_build release

out="$QEL_ROOT/out"
mkdir -p "$out"
shopt -s nullglob
plugins=("$QEL_ROOT"/build/plugins/*.so)
if [ ${#plugins[@]} -eq 0 ]; then
    echo "no plug-in built yet; rendering the test plug-in instead"
    plugins=("$QEL_ROOT/build/test-plugins/QelTestInvert.so")
fi
echo
for plugin in "${plugins[@]}"; do
    "$QEL_ROOT/build/qel-host" render "$plugin" --frames 8 --output "$out/$(basename "$plugin" .so).png"
done
echo
echo "${#plugins[@]} picture(s) in $out"
echo "more: $QEL_ROOT/build/qel-host info PLUGIN, $QEL_ROOT/build/qel-host render PLUGIN [options]"
