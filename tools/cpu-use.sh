#!/usr/bin/env bash
# How much of a core each thread of the live intro uses: plays the intro under
# Xvfb with SDL's silent audio driver and reads the threads' CPU time from /proc
# over SECONDS (default 10) of the show.
#
#   tools/cpu-use.sh [BUILD] [SECONDS]
set -euo pipefail
build=${1:-build}
seconds=${2:-10}
work=$(mktemp -d)
trap 'pkill -P $$ 2>/dev/null || true; rm -rf "$work"' EXIT
binary=$(realpath "$build/src/relief")
(cd "$work" && SDL_AUDIODRIVER=dummy xvfb-run -a -s "-screen 0 1280x1024x24" "$binary" >/dev/null 2>&1 &)
for _ in $(seq 50); do pid=$(pgrep -n -f "^$binary" || true); [ -n "$pid" ] && break; sleep 0.1; done
[ -n "${pid:-}" ] || { echo "cpu-use.sh: the program did not start" >&2; exit 1; }
sleep 3
snapshot() {
  for task in /proc/"$pid"/task/*; do
    awk -v tid="${task##*/}" -v name="$(cat "$task"/comm)" '{ sub(/^[^)]*\) /, ""); print tid, name, $12 + $13 }' "$task"/stat
  done | sort
}
snapshot > "$work/before"
sleep "$seconds"
snapshot > "$work/after"
hz=$(getconf CLK_TCK)
join "$work/before" "$work/after" | awk -v hz="$hz" -v s="$seconds" '
  { used = ($5 - $3) / hz / s * 100; total += used; if ($2 ~ /^llvmpipe/) gl += used; else if (used >= 0.1) printf "thread %s (%s): %.1f %% of a core\n", $1, $2, used }
  END { printf "software GL threads together: %.1f %% of a core\nwhole process: %.1f %% of a core\n", gl, total }'
kill "$pid" 2>/dev/null || true
