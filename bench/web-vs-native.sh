#!/usr/bin/env bash
# The frame cycle (BM_RunFrame/fast) and the light renderer's builds
# (BM_RenderLightPair/*) natively and as WebAssembly under node, one after the
# other in one run, and how much longer a WebAssembly frame takes: the median
# of five repetitions each. Needs `make build` and `make web-bench`.
set -euo pipefail

native=${NATIVE_BENCH:-build/bench/relief-bench}
wasm=${WEB_BENCH:-build-web/src/web/relief-web-bench.js}
filter='BM_RunFrame/fast|BM_RenderLightPair'
for file in "$native" "$wasm"; do
  if [ ! -f "$file" ]; then
    echo "web-vs-native: $file is missing: run make build and make web-bench first" >&2
    exit 2
  fi
done

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
options=(--benchmark_filter="$filter" --benchmark_repetitions=5
  --benchmark_report_aggregates_only=true --benchmark_format=json)
"$native" "${options[@]}" >"$out/native.json"
# Google Benchmark looks for /proc/cpuinfo, which node does not give it.
node "$wasm" "${options[@]}" >"$out/wasm.json" 2> >(grep -v "failed to open /proc/cpuinfo" >&2)

python3 - "$out/native.json" "$out/wasm.json" <<'PY'
import json, sys

def medians(path):
    runs = json.load(open(path))["benchmarks"]
    return {r["run_name"]: (r["real_time"], r.get("label", "")) for r in runs
            if r.get("aggregate_name") == "median"}

native, wasm = medians(sys.argv[1]), medians(sys.argv[2])
print(f"{'benchmark':32} {'native us':>10} {'wasm us':>10}  build")
for name, (t, label) in native.items():
    print(f"{'native ' + name:32} {t / 1000:10.1f} {'':>10}  {label}")
for name, (t, label) in wasm.items():
    print(f"{'wasm ' + name:32} {'':>10} {t / 1000:10.1f}  {label}")
frame = "BM_RunFrame/fast"
ratio = wasm[frame][0] / native[frame][0]
print(f"BM_RunFrame/fast: WebAssembly ({wasm[frame][1]}) / native ({native[frame][1]}) = {ratio:.2f}x")
sse2 = native.get("BM_RenderLightPair/sse2")
simd = wasm.get("BM_RenderLightPair/simd128")
if sse2 and simd:
    print(f"BM_RenderLightPair: simd128 / native sse2 = {simd[0] / sse2[0]:.2f}x")
PY
