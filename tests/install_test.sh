#!/usr/bin/env bash
# `make install`'s files where the FHS wants them: the build installed under a
# DESTDIR with the prefix /usr, as `make install` installs it (stripped), every
# file in its place and no other, each read by its own tool (the desktop
# entry's validator, AppStream's, man); then `make uninstall`'s removal takes
# exactly those files away, and leaves a file it did not install.
#
#   tests/install_test.sh BUILD_DIR
set -euo pipefail
build=$1
root=$(cd "$(dirname "$0")/.." && pwd)
dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
# Someone else's file in a directory the install shares.
mkdir -p "$dest/usr/share/applications"
echo "[Desktop Entry]" >"$dest/usr/share/applications/other.desktop"
DESTDIR="$dest" cmake --install "$build" --prefix /usr --strip >/dev/null

expected="usr/bin/relief
usr/share/applications/org.kolt.relief.desktop
usr/share/applications/other.desktop
usr/share/icons/hicolor/128x128/apps/org.kolt.relief.png
usr/share/icons/hicolor/16x16/apps/org.kolt.relief.png
usr/share/icons/hicolor/256x256/apps/org.kolt.relief.png
usr/share/icons/hicolor/32x32/apps/org.kolt.relief.png
usr/share/icons/hicolor/48x48/apps/org.kolt.relief.png
usr/share/icons/hicolor/64x64/apps/org.kolt.relief.png
usr/share/man/man1/relief.1
usr/share/metainfo/org.kolt.relief.metainfo.xml"
installed=$(cd "$dest" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
if [ "$installed" != "$expected" ]; then
  echo "installed files differ from the expected ones:" >&2
  diff <(echo "$expected") <(echo "$installed") >&2 || true
  exit 1
fi
failed=0
check() {
  local what=$1
  shift
  if ! output=$("$@" 2>&1); then
    echo "FAILED: $what: $output" >&2
    failed=1
  fi
}
check "the program runs" "$dest/usr/bin/relief" --version
check "the program is stripped" bash -c "file '$dest/usr/bin/relief' | grep -v 'not stripped' | grep -q stripped"
check "the desktop entry" desktop-file-validate "$dest/usr/share/applications/org.kolt.relief.desktop"
check "the desktop entry's gentle action" bash -c \
  "sed -n '/^\[Desktop Action gently\]/,\$p' '$dest/usr/share/applications/org.kolt.relief.desktop' |
   grep -qx 'Exec=relief --gentle'"
check "the AppStream metadata" appstreamcli validate --no-net \
  "$dest/usr/share/metainfo/org.kolt.relief.metainfo.xml"
for size in 16 32 48 64 128 256; do
  check "the ${size}px icon's size" bash -c \
    "file '$dest/usr/share/icons/hicolor/${size}x${size}/apps/org.kolt.relief.png' | grep -q '$size x $size'"
done
page=$(MANWIDTH=80 man -l "$dest/usr/share/man/man1/relief.1" 2>&1) || { echo "FAILED: man -l: $page" >&2; failed=1; }
for section in NAME SYNOPSIS OPTIONS "PHOTOSENSITIVITY WARNING" RECORDING "EXIT STATUS"; do
  grep -q "^$section" <<<"$page" || { echo "FAILED: the manual page has no $section" >&2; failed=1; }
done
warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' man --warnings -l "$dest/usr/share/man/man1/relief.1" 2>&1 >/dev/null)
[ -z "$warnings" ] || { echo "FAILED: man warns: $warnings" >&2; failed=1; }

# make uninstall: every installed file goes, the other file stays.
DESTDIR="$dest" "$root/tools/uninstall.sh" "$build" >/dev/null
left=$(cd "$dest" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
if [ "$left" != "usr/share/applications/other.desktop" ]; then
  echo "FAILED: after uninstall, the tree holds:" >&2
  echo "$left" >&2
  failed=1
fi
exit $failed
