#!/usr/bin/env bash
# Installs the Debian packages that the web build and its browser tests need,
# when any is missing: emscripten and the acorn module its optimizer loads,
# node to run the WebAssembly tests, Chromium with its driver for the page's
# tests (numpy for their sound), dpkg-dev to unpack libxmp's source package.
set -euo pipefail
exec "$(dirname "$0")/install-deps.sh" \
  emscripten node-acorn nodejs chromium chromium-driver python3-selenium python3-pil python3-numpy dpkg-dev
