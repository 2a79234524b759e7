#!/bin/sh
# Renders the program icon from desktop-shell.svg into the PNG sizes a Linux
# desktop asks for and the multi-size .ico the Windows resource embeds, whose
# images stay PNG (make_ico.py). The results are committed, so a build never
# needs a renderer; run this again after editing the SVG. Needs rsvg-convert
# (librsvg2-bin) and Python 3.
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
# shellcheck disable=SC2086 # the list is ours and has no spaces
python3 make_ico.py desktop-shell.ico $ico_inputs
