#!/usr/bin/env bash
# The real program ended from outside at random moments, many times over: the
# window (on a private Xvfb), the terminal view and the recorder, each in a tmux
# pane of its own. See tools/soak.py for what each run must leave.
#
#   tools/soak.sh [BUILD] [RUNS] [SEED]     default: build, 200 runs, a seed from the clock
#
# SOAK_JOBS runs at once (default 4). Exits 1 on any failure, 77 when Xvfb, tmux
# or ffprobe is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
exec /usr/bin/python3 tools/soak.py "$@"
