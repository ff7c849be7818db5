#!/usr/bin/env bash
# No function in the sources is longer than a screen: each definition, from the
# line of its name to its closing brace, at most LIMIT lines (80). Universal
# Ctags finds the definitions and where they end; the lambdas inside a function
# count as its lines.
#
#   function_lengths.sh SRC_DIR [LIMIT]
#
# Each longer one is named, "file:line: name is N lines", and fails the check,
# unless `allowed` below lists it by file and name, with the reason; an allowed
# function that is no longer too long fails the check too, so that the list
# only ever shrinks.
set -uo pipefail

# "file|name": functions let through for a while, each with a comment that says
# why and until when.
allowed=()
src=${1:?usage: function_lengths.sh SRC_DIR [LIMIT]}
limit=${2:-80}
cd "$src" || exit 2
if ! ctags --version 2>/dev/null | grep -q 'Universal Ctags'; then
  echo "function_lengths.sh: needs Universal Ctags (tools/install-deps.sh installs it)" >&2
  exit 2
fi

long=$(find . -type f \( -name '*.cpp' -o -name '*.h' \) | sed 's|^\./||' | sort |
  xargs ctags --sort=no --output-format=json --languages=C++ --kinds-C++=f --fields=+ne -o - |
  python3 -c '
import json, sys
limit = int(sys.argv[1])
for line in sys.stdin:
    tag = json.loads(line)
    if tag.get("kind") != "function" or "end" not in tag:
        continue
    length = tag["end"] - tag["line"] + 1
    if length > limit:
        scope = tag.get("scope", "")
        name = tag["name"]
        if tag.get("scopeKind") in ("class", "struct"):
            name = scope.split("::")[-1] + "::" + name
        path, start = tag["path"], tag["line"]
        print(f"src/{path}:{start}: {name} is {length} lines")
' "$limit") || { echo "function_lengths.sh: the definitions could not be read" >&2; exit 2; }

status=0
used=()
while IFS= read -r finding; do
  [ -n "$finding" ] || continue
  file=${finding%%:*}
  name=${finding#*: }
  name=${name%% is *}
  if printf '%s\n' "${allowed[@]}" | grep -qxF "$file|$name"; then
    used+=("$file|$name")
  else
    echo "$finding"
    status=1
  fi
done <<<"$long"
for entry in "${allowed[@]}"; do
  if ! printf '%s\n' "${used[@]}" | grep -qxF "$entry"; then
    echo "allowed but no longer over $limit lines, remove it from tests/function_lengths.sh: $entry"
    status=1
  fi
done
if [ $status -ne 0 ]; then
  echo "functions over $limit lines: cut them into named steps"
else
  echo "no function over $limit lines but those allowed"
fi
exit $status
