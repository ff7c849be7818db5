#!/usr/bin/env bash
# Records the whole show on the simulated PC (video at 160x120, the sound as
# WAV) and reports how its Flashes and picture swaps land on the music's
# onsets (sync-check). With a WAV given, measures that sound against the show's
# video instead, e.g. a recording made with an older tune:
#
#   tools/sync/measure.sh [--list] [SOUND.wav]
#
# BUILD names the build directory (default build), which must have been
# configured (make build); relief and sync-check are built first.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD:-$root/build}
list=()
if [ "${1:-}" = "--list" ]; then
  list=(--list)
  shift
fi
if [ ! -f "$build/CMakeCache.txt" ]; then
  echo "measure.sh: no configured build in $build; run 'make build' first" >&2
  exit 2
fi

cmake --build "$build" --target relief sync-check >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/src/relief" --record "$work/show.y4m" --record "$work/show.wav" --record-size 160x120 \
  2>/dev/null >/dev/null
sound=${1:-$work/show.wav}
"$build/tools/sync/sync-check" "$work/show.y4m" "$sound" "${list[@]}"
