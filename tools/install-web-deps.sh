#!/usr/bin/env bash
# Installs the Debian packages that the web build and its browser tests need,
# when any is missing: emscripten and the acorn module its optimizer loads,
# node to run the WebAssembly tests, Chromium with its driver for the page's
# tests. Runs apt-get through sudo when not root.
set -euo pipefail

packages=(
  emscripten node-acorn nodejs chromium chromium-driver python3-selenium python3-pil dpkg-dev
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
