#!/usr/bin/env bash
# Renders every built plug-in over the built-in test picture into
# docs/gallery/NAME.png and rewrites the README's gallery section.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

need_packages build-essential cmake googletest libstb-dev optipng
configure_and_build release >/dev/null
need_plugins plugins "$QEL_ROOT/build" deliverables

host="$QEL_ROOT/build/qel-host"
gallery="$QEL_ROOT/docs/gallery"
mkdir -p "$gallery"
rm -f "$gallery"/*.png

# Eight frames at the defaults, with the amount at 1.0 so the effect shows in full.
section=$(mktemp)
trap 'rm -f "$section"' EXIT
{
    echo "<!-- gallery: written by scripts/gallery.sh -->"
    echo "Each plug-in after eight frames over the built-in test picture (320 × 180, 24 bits),"
    echo "at its defaults with the amount (\"FX Amount\" or \"Blend\") at 1.0. Each alpha build"
    echo "shows the same picture as its plain build: its other defaults are the same, and"
    echo "\"Enable Alpha\" changes no pixel."
    echo
    echo "| plug-in | after eight frames |"
    echo "|---|---|"
    echo "| (the built-in test picture) | ![built-in test picture](docs/gallery/test-picture.png) |"
} >"$section"
"$host" render "$QEL_ROOT/build/test-plugins/QelTestInvert.so" --size 320x180 \
    --set "FX Amount=0" --output "$gallery/test-picture.png"

for plugin in "${plugins[@]}"; do
    name=$(basename "$plugin" .so)
    amount="FX Amount"
    "$host" info "$plugin" | grep -q "  Blend " && amount="Blend"
    "$host" render "$plugin" --size 320x180 --frames 8 --set "$amount=1" \
        --output "$gallery/$name.png"
    echo "| $name | ![$name](docs/gallery/$name.png) |" >>"$section"
done
echo "<!-- end of gallery -->" >>"$section"
# Lossless, and keeps the committed pictures small.
optipng -quiet -o2 "$gallery"/*.png

# Replace the section between its markers, or add it at the end.
readme="$QEL_ROOT/README.md"
if grep -q "^<!-- gallery: " "$readme"; then
    awk -v file="$section" '
        /^<!-- gallery: / { while ((getline line < file) > 0) print line; skip = 1; next }
        /^<!-- end of gallery -->/ { skip = 0; next }
        !skip' "$readme" >"$readme.new"
else
    { cat "$readme"; echo; echo "## Gallery"; echo; cat "$section"; } >"$readme.new"
fi
mv "$readme.new" "$readme"
echo "gallery: $gallery, README section updated"
