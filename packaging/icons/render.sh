#!/bin/sh
# Renders the program icon from desktop-shell.svg into the PNG sizes a Linux
# desktop asks for and the multi-size .ico the Windows resource embeds. The
# results are committed, so a build never needs a renderer; run this again
# after editing the SVG. Needs rsvg-convert (librsvg2-bin) and ImageMagick.
set -eu
cd "$(dirname "$0")"

png_sizes="16 22 24 32 48 64 128 256 512"
ico_sizes="16 24 32 48 64 256"

mkdir -p png
for size in $png_sizes; do
  rsvg-convert --width "$size" --height "$size" desktop-shell.svg \
    --output "png/desktop-shell-$size.png"
done

ico_inputs=""
for size in $ico_sizes; do
  ico_inputs="$ico_inputs png/desktop-shell-$size.png"
done
# Call ImageMagick by its Debian path: other "convert" programs may come first on PATH.
# shellcheck disable=SC2086 # the list is ours and has no spaces
/usr/bin/convert $ico_inputs -strip desktop-shell.ico
