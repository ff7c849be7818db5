#!/usr/bin/env bash
# debian-source.sh PACKAGE DIR: Debian's source package of PACKAGE, its
# upstream tree unpacked into DIR/tree, for the web build's libraries.
#
# The source comes through apt with a sources list of its own (the system's
# Debian archives as deb-src entries), so the system's apt set-up is left as it
# is; apt checks the files against the archive's signed index, and this script
# checks them again against the .dsc's SHA-256 checksums before unpacking.
set -euo pipefail

package=$1
work=$2
rm -rf "$work"
mkdir -p "$work/sources" "$work/lists/partial" "$work/cache/archives/partial" "$work/download"
work=$(cd "$work" && pwd)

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
  echo "debian-source: no Debian archive in the apt sources to take $package's source from" >&2
  exit 1
fi

apt_options=(-o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$work/sources"
  -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache" -o "Debug::NoLocking=1")
apt-get "${apt_options[@]}" -qq update
(cd "$work/download" && apt-get "${apt_options[@]}" -qq source --download-only "$package" 2>&1 |
  grep -v "^W: Download is performed unsandboxed" || true)

# Every file the .dsc names, checked against its SHA-256.
cd "$work/download"
dsc=$(ls "${package}"_*.dsc)
awk '/^Checksums-Sha256:/ {on = 1; next} /^[^ ]/ {on = 0} on && NF == 3 {print $1 "  " $3}' \
  "$dsc" >checksums
if [ ! -s checksums ]; then
  echo "debian-source: $dsc lists no SHA-256 checksums" >&2
  exit 1
fi
sha256sum --quiet -c checksums
orig=$(awk '{print $2}' checksums | grep '\.orig\.tar\.')

mkdir -p "$work/tree"
tar -xf "$orig" -C "$work/tree" --strip-components=1
echo "debian-source: $package from $orig, checked against $dsc"
