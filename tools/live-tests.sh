#!/usr/bin/env bash
# Runs a build's Live suites: the tests that run in real time (windows under
# Xvfb, audio threads, the terminal under tmux). Most of their time is spent
# waiting on the show's clock, so several run at once; then, one at a time with
# the machine to themselves, the few that measure a rate or a pace against the
# real clock (frames a second, the song's pace, the live machine's sleeps). The
# web page's cases are left to `make web-test`, which builds the page first: a
# page built before the tune or the program changed would not be the one they
# are about.
#
#   tools/live-tests.sh BUILD_DIR [EXCLUDE_REGEX]
#
# EXCLUDE_REGEX leaves out the tests it matches. LIVE_JOBS sets how many run at
# once (default: 4 on 8 processors or more, 2 on 4 or more, else 1).
set -euo pipefail
build=${1:?usage: live-tests.sh BUILD_DIR [EXCLUDE_REGEX]}
# A pattern no test name matches: nothing left out.
exclude=${2:-'^$'}
cores=$(nproc)
if [ -z "${LIVE_JOBS:-}" ]; then
  if [ "$cores" -ge 8 ]; then LIVE_JOBS=4; elif [ "$cores" -ge 4 ]; then LIVE_JOBS=2; else LIVE_JOBS=1; fi
fi
timed='^Live(Window\.Presents|Machine\.|SoundKit\.)'
run() { ctest --test-dir "$build" --output-on-failure --no-tests=ignore "$@"; }
run -j "$LIVE_JOBS" -R '^Live' -E "$timed|^LiveWebPage|$exclude"
run -R "$timed" -E "$exclude"
