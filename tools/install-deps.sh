#!/usr/bin/env bash
# Installs the Debian packages that building and testing relief need, when any is
# missing; with packages named, those instead. Runs apt-get through sudo when
# not root.
set -euo pipefail

packages=("$@")
[ ${#packages[@]} -gt 0 ] || packages=(
  cmake g++ make pkg-config
  libgtest-dev libbenchmark-dev libpng-dev libsdl2-dev libxmp-dev libopenmpt-dev
  clang-format xvfb xauth tmux ffmpeg imagemagick xdotool libx11-dev
  desktop-file-utils appstream man-db file
  # The function-length check reads the definitions with it.
  universal-ctags python3
  # The fonts tools/pictures draws the pictures with, for its redraw check.
  fonts-league-spartan fonts-dancingscript
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed"; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
