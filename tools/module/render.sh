#!/usr/bin/env bash
# Renders song positions 0..7 of the module with libxmp and with libopenmpt at
# 44.1 kHz and prints, for each player, the integrated loudness (EBU R128,
# through ffmpeg's ebur128 filter) of the whole and of each position, the peak
# and clipped samples, and the loudness of each channel played alone; with
# libxmp (the kit's player) the kick, the snare and the bass each alone too;
# then the samples' DC offsets, the tune's form, mix, held notes and end
# (module-render --measure), the program's own sound recorded from the show
# (relief --record): its loudness, true peak, clipping and bands, and how the
# show's Flashes and picture swaps land on its onsets (tools/sync/measure.sh).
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
  each=()
  for i in "${!at[@]}"; do
    end=${at[$((i + 1))]:-$frames}
    each+=("$(lufs "$out/$player.wav" "${at[$i]}" "$end")")
    line+=" ${each[$i]}"
  done
  echo "$line LUFS"
  opening=$(lufs "$out/$player.wav" "${at[0]}" "${at[2]}")
  build_up=$(lufs "$out/$player.wav" "${at[2]}" "${at[4]}")
  echo "  opening (0, 1) $opening, build (2, 3) $build_up," \
    "theme's first three passes (4..6) $(lufs "$out/$player.wav" "${at[4]}" "${at[7]}")," \
    "last pass (7) ${each[7]} LUFS"
  # The form's steps: the build over the opening, the last pass over the
  # loudest of the theme's other passes.
  awk -v o="$opening" -v b="$build_up" -v p4="${each[4]}" -v p5="${each[5]}" -v p6="${each[6]}" \
    -v p7="${each[7]}" 'BEGIN {
      top = p4; if (p5 > top) top = p5; if (p6 > top) top = p6
      printf "  build over opening %.1f LU, last pass over the loudest other theme pass %.1f LU\n",
        b - o, p7 - top }'
  line="  each channel alone:"
  for channel in 1 2 3 4 5; do
    "$render" --player "$player" --solo "$channel" "$module" "$out/solo.wav" >/dev/null
    line+=" $channel: $(lufs "$out/solo.wav")"
  done
  echo "$line LUFS"
  if [ "$player" = xmp ]; then
    line="  instruments alone:"
    for slot in "2 kick" "3 snare" "7 bass"; do
      read -r number name <<<"$slot"
      "$render" --player xmp --sample "$number" "$module" "$out/solo.wav" >/dev/null
      line+=" $name $(lufs "$out/solo.wav")"
    done
    echo "$line LUFS"
  fi
  rm -f "$out/solo.wav"
done
"$render" --samples "$module"
"$render" --separation 1 3 "$module"
"$render" --measure "$module"

# The program's sound: relief plays the committed module (the one built in).
cmake --build "$build" --target relief >/dev/null
"$build/src/relief" --record "$out/program.wav" >/dev/null 2>&1
"$render" --recording "$out/program.wav"
ffmpeg -hide_banner -nostats -i "$out/program.wav" -af ebur128=peak=true -f null - 2>&1 |
  awk '/Integrated loudness/ { f = 1 } f && /I:/ { i = $2 } f && /Peak:/ { p = $2 }
       END { print "  integrated " i " LUFS, true peak " p " dBTP" }'

# How the show's Flashes and picture swaps land on the music, from a whole-show
# recording.
echo "the show's events on the music (tools/sync/measure.sh):"
BUILD="$build" "$root/tools/sync/measure.sh"
