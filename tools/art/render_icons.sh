#!/usr/bin/env bash
# Renders the window icon's fixed-size PNGs from resources/images/tarnel.svg, for desktops and
# toolkits that pick a bitmap of the exact size. Needs rsvg-convert (Debian: librsvg2-bin).
set -euo pipefail
images="$(cd "$(dirname "$0")/../../resources/images" && pwd)"
for size in 32 16; do
    rsvg-convert --width "$size" --height "$size" "$images/tarnel.svg" --output "$images/tarnel-$size.png"
    echo "wrote $images/tarnel-$size.png"
done
