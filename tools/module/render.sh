#!/usr/bin/env bash
# Renders song positions 0..7 of the module with libxmp at 44.1 kHz into a WAV
# file, then prints its integrated loudness (EBU R128, through ffmpeg's ebur128
# filter) and the level of each channel played alone.
#
#   tools/module/render.sh [MODULE.s3m [OUT.wav]]
#
# Defaults: assets/module.s3m and build/module.wav. BUILD names the build
# directory (default build), which must have been configured (make build).
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD:-$root/build}
module=${1:-$root/assets/module.s3m}
out=${2:-$build/module.wav}

if [ ! -f "$build/CMakeCache.txt" ]; then
  echo "render.sh: no configured build in $build; run 'make build' first" >&2
  exit 2
fi
command -v ffmpeg >/dev/null || { echo "render.sh: ffmpeg is needed for the loudness" >&2; exit 2; }

cmake --build "$build" --target module-render >/dev/null
"$build/tools/module/module-render" "$module" "$out"
ffmpeg -hide_banner -nostats -i "$out" -af ebur128 -f null - 2>&1 |
  awk '/Integrated loudness/ { found = 1 } found && /I:/ { print "integrated loudness:", $2, $3; exit }'
"$build/tools/module/module-render" --channels "$module"
