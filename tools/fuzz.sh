#!/usr/bin/env bash
# Builds a libFuzzer target with clang under AddressSanitizer and UndefinedBehavior-
# Sanitizer and runs it for a number of seconds, from its seed corpus.
#
#   tools/fuzz.sh decode_picture [SECONDS]     default 60 seconds
#   tools/fuzz.sh kit_load [SECONDS]
#
# The build goes to build-fuzz/ (FUZZ_BUILD to change it). Inputs the fuzzer finds
# go to build-fuzz/fuzz/corpus/NAME, not into the committed seeds; a crash is saved
# as build-fuzz/fuzz/artifacts/crash-... and makes this script fail.
set -euo pipefail
cd "$(dirname "$0")/.."
name=${1:?usage: tools/fuzz.sh NAME [SECONDS]}
seconds=${2:-60}
build=${FUZZ_BUILD:-build-fuzz}
seeds="fuzz/corpus/$name"
if [ ! -f "fuzz/${name}_fuzz.cpp" ]; then
  echo "fuzz.sh: no fuzz target '$name' (fuzz/${name}_fuzz.cpp)" >&2
  exit 2
fi
if ! command -v clang++ >/dev/null; then
  echo "fuzz.sh: clang++ is missing (Debian package clang)" >&2
  exit 2
fi
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DRELIEF_FUZZ=ON -DRELIEF_SANITIZE=address -DRELIEF_TOOLS=OFF >/dev/null
cmake --build "$build" --target "${name}_fuzz" -j "${JOBS:-4}"
work="$build/fuzz/corpus/$name"
artifacts="$build/fuzz/artifacts/"
mkdir -p "$work" "$artifacts"
"$build/fuzz/${name}_fuzz" -max_total_time="$seconds" -print_final_stats=1 \
  -artifact_prefix="$artifacts" "$work" "$seeds"
