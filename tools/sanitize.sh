#!/usr/bin/env bash
# Runs the tests under the sanitizers:
#   asan  every test, built with AddressSanitizer and UndefinedBehaviorSanitizer
#         (-fno-sanitize-recover=all: the first report fails the test);
#   tsan  the threaded tests, built with ThreadSanitizer: the Live suites (the
#         live machine, the real program in a window on a private Xvfb, the sound
#         kit's audio thread on SDL's dummy driver).
#
#   tools/sanitize.sh            both
#   tools/sanitize.sh asan       one of them
#
# The builds go to build-asan/ and build-tsan/ (the CMake presets of those names).
# JOBS sets the parallel jobs (default: the processors there are);
# RELIEF_WERROR=ON makes every compiler warning an error, as CI does. Any report
# makes its test fail, and this script with it.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
which=("$@")
[ ${#which[@]} -eq 0 ] && which=(asan tsan)

# What the tests run under: no sound card and no display of the user's; the
# window tests start an X server of their own.
export SDL_AUDIODRIVER=dummy
unset DISPLAY WAYLAND_DISPLAY SDL_VIDEODRIVER

build() {
  cmake --preset "$1" -DRELIEF_WERROR="${RELIEF_WERROR:-OFF}" >/dev/null
  cmake --build --preset "$1" -j "$2"
}

# Both builds at once, each with half the jobs: the tests of one then need not
# wait for the other's build.
if [ ${#which[@]} -eq 2 ]; then
  echo "== asan and tsan: build"
  asan_log=$(mktemp) tsan_log=$(mktemp)
  trap 'rm -f "$asan_log" "$tsan_log"' EXIT
  build asan $(((jobs + 1) / 2)) > "$asan_log" 2>&1 &
  asan_build=$!
  build tsan $(((jobs + 1) / 2)) > "$tsan_log" 2>&1 || { cat "$tsan_log"; exit 1; }
  wait "$asan_build" || { cat "$asan_log"; exit 1; }
fi

for preset in "${which[@]}"; do
  case "$preset" in
    asan)
      export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1:detect_stack_use_after_return=1"
      export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
      ;;
    tsan)
      export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 suppressions=$PWD/tests/tsan-suppressions.txt"
      ;;
    *)
      echo "sanitize.sh: no sanitizer '$preset' (asan or tsan)" >&2
      exit 2
      ;;
  esac
  echo "== $preset: build"
  build "$preset" "$jobs"
  echo "== $preset: tests"
  # As in `make test`: the Live suites run in real time after the rest. The web
  # page's tests run the page in a browser and the renderer under node, with none
  # of this build's code: they are left to `make web-test`. The soak's short
  # form, timed for the plain build, runs in `make test`.
  elsewhere='^(LiveWebPage|WebRenderLight|LiveSoak)'
  if [ "$preset" = asan ]; then
    ctest --test-dir "build-$preset" --output-on-failure -j "$jobs" -E "^Live|$elsewhere"
  fi
  tools/live-tests.sh "build-$preset" "$elsewhere"
done
