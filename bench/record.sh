#!/usr/bin/env bash
# Times the whole show's recordings, one format at a time in one run, and
# prints each as a multiple of real time (the show is 59.8 s of machine time)
# with the size of what it wrote.
# For the encoded formats it also gives ffmpeg's CPU time and relief's own,
# taken apart by running ffmpeg under time(1) through a wrapper on the PATH.
#
#   bench/record.sh [BUILD_DIR] [WORK_DIR]
#
# WORK_DIR (a new temporary directory by default) takes the recordings, about
# 4 GB at most at once; each is removed once timed.
set -euo pipefail

build=${1:-build}
relief="$(cd "$(dirname "$build/src/relief")" && pwd)/relief"
[ -x "$relief" ] || { echo "no $relief: build first (make build)" >&2; exit 2; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is not installed" >&2; exit 2; }
command -v /usr/bin/time >/dev/null || { echo "/usr/bin/time (Debian's time) is missing" >&2; exit 2; }

work=${2:-$(mktemp -d)}
mkdir -p "$work"
trap 'rm -rf "$work/wrap" "$work"/show.* "$work/frames" "$work"/*.t' EXIT
mkdir -p "$work/wrap"
cat >"$work/wrap/ffmpeg" <<WRAP
#!/bin/sh
exec /usr/bin/time -f "%U %S" -o "$work/ffmpeg.t" $(command -v ffmpeg) "\$@"
WRAP
chmod +x "$work/wrap/ffmpeg"

show_seconds=59.8
printf '%-22s %9s %10s %12s %12s %10s\n' recording seconds "x real" "relief CPU" "ffmpeg CPU" size
# The size of an output, file or directory, in MB or GB (10^6, 10^9 bytes).
size_of() {
  du -sb --apparent-size "$1" | awk '{ b = $1; if (b >= 1e9) printf "%.2f GB", b / 1e9; else printf "%.1f MB", b / 1e6 }'
}
record() {
  local name=$1 output=$work/$3; shift
  rm -f "$work/ffmpeg.t"
  (cd "$work" && PATH="$work/wrap:$PATH" /usr/bin/time -f "%e %U %S" -o "$work/relief.t" \
    "$relief" "$@" >/dev/null 2>&1) || { echo "$name: the recording failed" >&2; exit 1; }
  read -r wall user sys <"$work/relief.t"
  local ffmpeg_cpu="-" own
  own=$(echo "$user + $sys" | bc)
  if [ -s "$work/ffmpeg.t" ]; then
    read -r f_user f_sys <"$work/ffmpeg.t"
    ffmpeg_cpu=$(echo "$f_user + $f_sys" | bc)
    own=$(echo "$own - $ffmpeg_cpu" | bc)
  fi
  printf '%-22s %9.2f %9.1fx %11.2fs %12s %10s\n' "$name" "$wall" \
    "$(echo "$show_seconds / $wall" | bc -l)" "$own" "$ffmpeg_cpu" "$(size_of "$output")"
}

record "wav" --record show.wav
sha256sum "$work/show.wav" | sed 's|  .*/|  |'
rm -f "$work/show.wav"
record "y4m 640x480" --record show.y4m
sha256sum "$work/show.y4m" | sed 's|  .*/|  |'
rm -f "$work/show.y4m"
record "png directory" --record frames/
rm -rf "$work/frames"
record "mp4 1280x960" --record show.mp4
rm -f "$work/show.mp4"
record "webm 1280x960" --record show.webm
rm -f "$work/show.webm"
