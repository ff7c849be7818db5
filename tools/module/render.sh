#!/usr/bin/env bash
# Renders song positions 0..7 of the module with libxmp and with libopenmpt at
# 44.1 kHz and prints, for each player, the integrated loudness (EBU R128,
# through ffmpeg's ebur128 filter) of the whole and of each position, the peak
# and clipped samples, and the loudness of each channel played alone; then the
# samples' DC offsets and how the kick (channel 1) and the bass (channel 3)
# keep apart.
#
#   tools/module/render.sh [MODULE.s3m [OUT_DIR]]
#
# Defaults: assets/module.s3m and build/module-render/ (the mix of each player
# is left there as xmp.wav and openmpt.wav). BUILD names the build directory
# (default build), which must have been configured (make build).
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD:-$root/build}
module=${1:-$root/assets/module.s3m}
out=${2:-$build/module-render}

if [ ! -f "$build/CMakeCache.txt" ]; then
  echo "render.sh: no configured build in $build; run 'make build' first" >&2
  exit 2
fi
command -v ffmpeg >/dev/null || { echo "render.sh: ffmpeg is needed for the loudness" >&2; exit 2; }

cmake --build "$build" --target module-render >/dev/null
render="$build/tools/module/module-render"
mkdir -p "$out"

# Integrated loudness of a WAV file, or of its sample frames FROM..TO.
lufs() {
  local filter=ebur128
  if [ $# -eq 3 ]; then filter="atrim=start_sample=$2:end_sample=$3,asetpts=N/SR/TB,ebur128"; fi
  ffmpeg -hide_banner -nostats -i "$1" -af "$filter" -f null - 2>&1 |
    awk '/Integrated loudness/ { found = 1 } found && /I:/ { print $2; exit }'
}

for player in xmp openmpt; do
  report=$("$render" --player "$player" "$module" "$out/$player.wav")
  starts=$(sed 's/.*positions start at //' <<<"$report")
  frames=$(( $(stat -c %s "$out/$player.wav") / 4 - 11 ))
  echo "lib$player: ${report#wrote }"
  echo "  positions 0..7: $(lufs "$out/$player.wav") LUFS"
  read -ra at <<<"$starts"
  line="  each position:"
  for i in "${!at[@]}"; do
    end=${at[$((i + 1))]:-$frames}
    line+=" $(lufs "$out/$player.wav" "${at[$i]}" "$end")"
  done
  echo "$line LUFS"
  line="  each channel alone:"
  for channel in 1 2 3 4 5; do
    "$render" --player "$player" --solo "$channel" "$module" "$out/solo.wav" >/dev/null
    line+=" $channel: $(lufs "$out/solo.wav")"
  done
  rm -f "$out/solo.wav"
  echo "$line LUFS"
done
"$render" --samples "$module"
"$render" --separation 1 3 "$module"
