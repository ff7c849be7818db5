#!/usr/bin/env bash
# Counts the instructions each light renderer runs per lit pixel (198 x 318 a
# call), under valgrind's callgrind, from the renderer benchmarks of relief-bench.
#
#   bench/instructions_per_pixel.sh [BUILD_DIR]
set -euo pipefail

build=${1:-build}
bench="$build/bench/relief-bench"
[ -x "$bench" ] || { echo "no $bench: build first (make build)" >&2; exit 2; }
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 2; }

out=$(mktemp)
trap 'rm -f "$out"' EXIT
valgrind --tool=callgrind --callgrind-out-file="$out" "$bench" \
  --benchmark_filter='^BM_RenderLight/reference$|^BM_RenderLightBuild/|^BM_RenderLightPair/' \
  --benchmark_min_time=0.05 >/dev/null 2>&1

# In the caller tree, each function's block lists its callers with the cost
# and the number of calls they made ("< caller (Nx)"), then the function ("*").
callgrind_annotate --inclusive=yes --tree=caller "$out" | awk -v pixels=62964 '
  /^ *[0-9,]+ .* < .*\([0-9]+x\)/ {
    cost = $1; gsub(",", "", cost)
    match($0, /\(([0-9]+)x\)/); calls = substr($0, RSTART + 1, RLENGTH - 3)
    block_cost += cost; block_calls += calls; next
  }
  /^ *[0-9,]+ .* \* / {
    name = ""
    if ($0 ~ /effect::RenderLight\(short/) name = "reference, one light"
    else if (match($0, /Render(One|Two)<effect::\(anonymous namespace\)::[A-Za-z0-9]+>/)) {
      what = substr($0, RSTART, RLENGTH)
      lights = what ~ /RenderTwo/ ? "two lights in one pass" : "one light"
      sub(/.*::/, "", what); sub(/>/, "", what); name = tolower(what) ", " lights
    }
    if (name != "" && block_calls > 0 && !(name in line)) {
      line[name] = sprintf("%-34s %6.2f instructions a pixel (%d calls)", name,
                           block_cost / block_calls / pixels, block_calls)
    }
  }
  /^$/ { block_cost = 0; block_calls = 0 }
  END {
    n = split("reference|avx2|sse2|portable", order, "|")
    for (i = 1; i <= n; ++i) {
      for (lights = 1; lights <= 2; ++lights) {
        name = order[i] (lights == 1 ? ", one light" : ", two lights in one pass")
        if (name in line) print line[name]
      }
    }
  }
'
