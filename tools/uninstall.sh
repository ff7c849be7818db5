#!/usr/bin/env bash
# Removes what the last `make install` of a build put in place, as its
# install_manifest.txt lists it, under DESTDIR when that is set: those files
# and nothing else. A listed file that is gone already is passed over; the
# directories are left, since others may share them.
#
#   [DESTDIR=DIR] tools/uninstall.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: tools/uninstall.sh BUILD_DIR}
manifest=$build/install_manifest.txt
if [ ! -f "$manifest" ]; then
  echo "uninstall: $manifest not found: nothing was installed from $build" >&2
  exit 1
fi
removed=0
while IFS= read -r path || [ -n "$path" ]; do
  [ -n "$path" ] || continue
  target=${DESTDIR:-}$path
  # Only files and links: a directory in the list would be someone else's.
  if [ -f "$target" ] || [ -L "$target" ]; then
    rm -f -- "$target"
    removed=$((removed + 1))
  fi
done <"$manifest"
echo "uninstall: removed $removed files listed in $manifest"
