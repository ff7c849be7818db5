#!/usr/bin/env bash
# Takes a picture of the program's window during the show, on a private Xvfb
# server, as the README shows it.
#
#   tools/window-shot.sh [BUILD_DIR] [OUT.png] [SECONDS]
#
# Needs xvfb, xdotool and imagemagick (all in tools/install-deps.sh).
set -euo pipefail
build=${1:-build}
out=${2:-docs/window.png}
at=${3:-2}
mkdir -p "$(dirname "$out")"
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  set -euo pipefail
  "$1" --frames 400 &
  pid=$!
  sleep "$3"
  window=$(xdotool search --sync --onlyvisible --pid "$pid" | head -n 1)
  import -window "$window" "$2"
  wait "$pid"
' window-shot "$build/src/relief" "$out" "$at"
echo "wrote $out"
