#!/usr/bin/env bash
# How long the show goes on after a key: for each key and each moment, the
# whole show recorded to .wav on the simulated PC with the key pressed at that
# moment of machine time (--keys T:KEY), and the recording's length less T.
# The range over the moments is what the README, --help and the manual page
# say of the keys; it is machine time, the same on any host.
#
#   bench/key_ends.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build}
relief=$build/src/relief
[ -x "$relief" ] || { echo "no $relief: build first (make build)" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Moments through the scenes, the closing picture and the credits: every
# 2.5 s from 0.5 s to 57.5 s.
moments=$(seq 0.5 2.5 57.5)
printf '%-8s %8s %8s   %s\n' key shortest longest "(seconds from the key to the end; the key at each moment)"
for key in Escape Space Return A Left; do
  shortest= longest= detail=
  for t in $moments; do
    "$relief" --record "$work/k.wav" --keys "$t:$key" >/dev/null 2>&1
    # 16-bit stereo at 44.1 kHz after a 44-byte header.
    bytes=$(stat -c %s "$work/k.wav")
    after=$(echo "($bytes - 44) / (44100 * 4) - $t" | bc -l)
    # A key after the show's own end changes nothing.
    [ "$(echo "$after > 0" | bc)" = 1 ] || continue
    detail+=$(printf ' %s:%.1f' "$t" "$after")
    if [ -z "$shortest" ] || [ "$(echo "$after < $shortest" | bc)" = 1 ]; then shortest=$after; fi
    if [ -z "$longest" ] || [ "$(echo "$after > $longest" | bc)" = 1 ]; then longest=$after; fi
  done
  printf '%-8s %8.2f %8.2f  %s\n' "$key" "$shortest" "$longest" "$detail"
done
