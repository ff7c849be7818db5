#!/usr/bin/env bash
# Builds libxmp as a static WebAssembly library from Debian's source package,
# for the web build: BUILD/libxmp/{include/xmp.h,lib/libxmp.a}. Does nothing
# when the library is there already.
set -euo pipefail

out=${1:-build-web}/libxmp
[ -f "$out/lib/libxmp.a" ] && [ -f "$out/include/xmp.h" ] && exit 0

"$(dirname "$0")/debian-source.sh" libxmp "$out/source"
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
(
  cd "$out/source/tree"
  # The kit loads one S3M module from memory: no depackers or ProWizard.
  emconfigure ./configure --disable-shared --enable-static --host=wasm32 -q \
    --disable-depackers --disable-prowizard CFLAGS="-O2" >configure.log
  emmake make -j"${JOBS:-4}" >make.log
)
mkdir -p "$out/lib" "$out/include"
cp "$out/source/tree/lib/libxmp.a" "$out/lib/"
cp "$out/source/tree/include/xmp.h" "$out/include/"
echo "build-libxmp: $out/lib/libxmp.a"
