#!/usr/bin/env bash
# Makes relief's icon from its own art: the third picture lit after 30 frame
# cycles, when a light is on the smiling face; the face cut out as a square of
# the 4:3 screen (84x70 of its 320x200 pixels, which are 5:6) and scaled down.
# Writes the desktop's icons to dist/icons/SIZE/ and the window's 64x64 icon as
# RGBA bytes to src/host/window/window_icon.inc.
#
#   tools/icon/make-icon.sh [BUILD_DIR]
#
# Needs the built relief-shot and imagemagick (in tools/install-deps.sh).
set -euo pipefail
build=${1:-build}
root=$(cd "$(dirname "$0")/../.." && pwd)
shot="$build/tools/shot/relief-shot"
if [ ! -x "$shot" ]; then
  echo "make-icon: $shot is not built; build the project first" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$shot" 30 "$work/lit.png" 3
convert "$work/lit.png" -crop 84x70+188+20 +repage "$work/face.png"
for size in 48 64 128 256; do
  mkdir -p "$root/dist/icons/$size"
  convert "$work/face.png" -filter Lanczos -resize "${size}x${size}!" -strip \
    "PNG24:$root/dist/icons/$size/org.kolt.relief.png"
done
{
  echo "// The window's icon, 64x64 RGBA, made by tools/icon/make-icon.sh: do not edit."
  od -An -v -tx1 <(convert "$work/face.png" -filter Lanczos -resize '64x64!' -depth 8 rgba:-) |
    awk '{ line = ""; for (i = 1; i <= NF; ++i) line = line "0x" $i ","; print line }'
} > "$root/src/host/window/window_icon.inc"
echo "make-icon: icons in dist/icons, the window's in src/host/window/window_icon.inc"
