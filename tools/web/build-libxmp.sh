#!/usr/bin/env bash
# Builds libxmp as a static WebAssembly library from Debian's source package,
# for the web build: build-web/libxmp/{include/xmp.h,lib/libxmp.a}. Does nothing
# when the library is there already.
#
# The source comes through apt with a sources list of its own (the system's
# Debian archives as deb-src entries), so the system's apt set-up is left as it
# is; apt checks the files against the archive's signed index, and this script
# checks them again against the .dsc's checksums before unpacking.
set -euo pipefail

out=${1:-build-web}/libxmp
[ -f "$out/lib/libxmp.a" ] && [ -f "$out/include/xmp.h" ] && exit 0

work="$out/source"
rm -rf "$work"
mkdir -p "$work/sources" "$work/lists/partial" "$work/download"

# The system's Debian archives, as source archives.
found=0
for list in /etc/apt/sources.list.d/*.sources; do
  [ -f "$list" ] || continue
  grep -q '^Types:.*\bdeb\b' "$list" || continue
  sed 's/^Types:.*/Types: deb-src/' "$list" >"$work/sources/$(basename "$list")"
  found=1
done
if [ -f /etc/apt/sources.list ] && grep -q '^deb ' /etc/apt/sources.list; then
  grep '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' >"$work/sources/system.list"
  found=1
fi
if [ "$found" -eq 0 ]; then
  echo "build-libxmp: no Debian archive in the apt sources to take libxmp's source from" >&2
  exit 1
fi

apt_options=(-o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$PWD/$work/sources"
  -o "Dir::State::Lists=$PWD/$work/lists" -o "Dir::Cache=$PWD/$work/cache"
  -o "Debug::NoLocking=1")
mkdir -p "$work/cache/archives/partial"
apt-get "${apt_options[@]}" -qq update
(cd "$work/download" && apt-get "${apt_options[@]}" -qq source --download-only libxmp)

# Every file the .dsc names, checked against its SHA-256.
cd "$work/download"
dsc=$(ls libxmp_*.dsc)
awk '/^Checksums-Sha256:/ {on = 1; next} /^[^ ]/ {on = 0} on && NF == 3 {print $1 "  " $3}' \
  "$dsc" >checksums
[ -s checksums ] || { echo "build-libxmp: $dsc lists no SHA-256 checksums" >&2; exit 1; }
sha256sum --quiet -c checksums
orig=$(awk '{print $2}' checksums | grep '\.orig\.tar\.')
cd - >/dev/null

mkdir -p "$work/tree"
tar -xf "$work/download/$orig" -C "$work/tree" --strip-components=1
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
(
  cd "$work/tree"
  # The kit loads one S3M module from memory: no depackers or ProWizard.
  emconfigure ./configure --disable-shared --enable-static --host=wasm32 -q \
    --disable-depackers --disable-prowizard \
    CFLAGS="-O2" >configure.log
  emmake make -j"${JOBS:-4}" >make.log
)
mkdir -p "$out/lib" "$out/include"
cp "$work/tree/lib/libxmp.a" "$out/lib/"
cp "$work/tree/include/xmp.h" "$out/include/"
echo "build-libxmp: $out/lib/libxmp.a from $orig"
