#!/usr/bin/env bash
# Every source file that the docs name exists: each path in docs/*.md and
# README.md ending like a source (.cpp, .h, .inc, .cmake, .sh, .py), as a path
# from the top of the tree or from src/ (the docs name the layers' files by
# their folders, "host/core/png_image.cpp"), a bare file name anywhere in the
# tree. Paths in the build trees and the system's headers are not the tree's.
#
#   doc_paths.sh SOURCE_DIR
set -uo pipefail
root=${1:?usage: doc_paths.sh SOURCE_DIR}
cd "$root" || exit 2

# Headers of the libraries and the system that the docs name.
outside='^(SDL[A-Za-z_]*|xmp|png|emscripten|pthread|unistd|termios|immintrin|emmintrin|wasm_simd128|libopenmpt|benchmark)\.h$'

tree_files=$(git ls-files 2>/dev/null || find . -type f | sed 's|^\./||')
status=0
for doc in docs/*.md README.md; do
  while IFS=: read -r line path; do
    path=${path#./}
    case $path in build*|/*|SDL2/*|sys/*|X11/*) continue ;; esac
    name=${path##*/}
    if [[ "$path" != */* ]]; then
      [[ "$name" =~ $outside ]] && continue
      # A name may be a pattern, record_*.cpp: the files it matches.
      pattern=${name//./\\.}
      grep -qE "(^|/)${pattern//\*/[^/]*}\$" <<<"$tree_files" && continue
    elif compgen -G "$path" >/dev/null || compgen -G "src/$path" >/dev/null; then
      continue
    fi
    echo "$doc:$line: $path does not exist"
    status=1
  done < <(grep -noE '[A-Za-z0-9_.*/-]*[A-Za-z0-9_*]\.(cpp|h|inc|cmake|sh|py)\b' "$doc")
done
[ $status -eq 0 ] && echo "every source file the docs name exists"
exit $status
