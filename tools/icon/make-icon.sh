#!/usr/bin/env bash
# Draws kavu's icon, the green TX indicator, with ImageMagick and writes src/program/kavu.ico.
# The icon is committed; run this again only to change it.
set -euo pipefail
cd "$(dirname "$0")/../.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

frames=()
for size in 16 24 32 48 256; do
  centre=$(awk -v s="$size" 'BEGIN { print s / 2 - 0.5 }')
  stroke=$(awk -v s="$size" 'BEGIN { w = s / 16; print (w < 1 ? 1 : w) }')
  edge=$(awk -v w="$stroke" 'BEGIN { print w / 2 }')
  # A lit disc: the light falls from the upper left.
  convert -size $((size * 2))x$((size * 2)) radial-gradient:'#b8ffb8-#00b000' \
    -gravity center -crop "${size}x${size}+$((size / 5))+$((size / 5))" +repage "$work/light.png"
  convert -size "${size}x${size}" xc:black -fill white \
    -draw "circle $centre,$centre $centre,0" "$work/disc.png"
  convert "$work/light.png" "$work/disc.png" -alpha off -compose CopyOpacity -composite \
    -fill none -stroke '#1a5c1a' -strokewidth "$stroke" \
    -draw "circle $centre,$centre $centre,$edge" "png32:$work/icon$size.png"
  frames+=("$work/icon$size.png")
done
convert "${frames[@]}" src/program/kavu.ico
echo "wrote src/program/kavu.ico"
