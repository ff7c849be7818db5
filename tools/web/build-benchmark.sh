#!/usr/bin/env bash
# Builds Google Benchmark as a static WebAssembly library from Debian's source
# package, for the WebAssembly benchmark: BUILD/benchmark/{include,lib}. Does
# nothing when the library is there already.
set -euo pipefail

out=${1:-build-web}/benchmark
[ -f "$out/lib/libbenchmark.a" ] && [ -f "$out/include/benchmark/benchmark.h" ] && exit 0

"$(dirname "$0")/debian-source.sh" benchmark "$out/source"
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
emcmake cmake -S "$out/source/tree" -B "$out/source/build" -DCMAKE_BUILD_TYPE=Release \
  -DBENCHMARK_ENABLE_TESTING=OFF -DBENCHMARK_ENABLE_GTEST_TESTS=OFF \
  -DBENCHMARK_ENABLE_INSTALL=ON -DBENCHMARK_ENABLE_WERROR=OFF \
  -DCMAKE_INSTALL_PREFIX="$(realpath -m "$out")" >"$out/source/configure.log"
cmake --build "$out/source/build" -j"${JOBS:-4}" >"$out/source/make.log"
cmake --install "$out/source/build" >/dev/null
echo "build-benchmark: $out/lib/libbenchmark.a"
