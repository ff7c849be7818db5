#!/usr/bin/env bash
# Takes a picture of the program's window during the show, on a private Xvfb
# server with SDL's silent audio driver, as the README shows it: by default 26 s
# in, when Picture 5 is lit.
#
#   tools/window-shot.sh [BUILD_DIR] [OUT.png] [SECONDS]
#
# Needs xvfb, xdotool and imagemagick (all in tools/install-deps.sh).
set -euo pipefail
build=$(realpath "${1:-build}")
out=$(realpath -m "${2:-docs/window.png}")
at=${3:-26}
mkdir -p "$(dirname "$out")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
SDL_AUDIODRIVER=dummy xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  set -euo pipefail
  "$1" &
  pid=$!
  sleep "$3"
  window=$(xdotool search --sync --onlyvisible --pid "$pid" | head -n 1)
  import -window "$window" "$2"
  kill -TERM "$pid"
  wait "$pid" || true
' window-shot "$build/src/relief" "$out" "$at"
echo "wrote $out"
