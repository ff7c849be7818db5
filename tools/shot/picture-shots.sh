#!/usr/bin/env bash
# Makes PNGs of every picture lit by the two lights at four places on their path
# (after 1, 22, 43 and 64 frame cycles: cursor A at entries 0, 63, 126 and 189),
# and of the closing picture straight on the screen in the default colours.
#
#   tools/shot/picture-shots.sh [BUILD_DIR] [OUT_DIR]     defaults: build, out/pictures
set -euo pipefail
build=${1:-build}
out=${2:-out/pictures}
shot="$build/tools/shot/relief-shot"
if [ ! -x "$shot" ]; then
  echo "picture-shots: $shot is not built; build the project first" >&2
  exit 1
fi
mkdir -p "$out"
for picture in 1 2 3 4 5 6 7 8; do
  for frames in 1 22 43 64; do
    "$shot" "$frames" "$out/picture${picture}-frame${frames}.png" "$picture"
  done
done
"$shot" 0 "$out/picture8-screen.png" 8 screen
echo "picture-shots: PNGs in $out"
