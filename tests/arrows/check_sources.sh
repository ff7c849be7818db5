#!/usr/bin/env bash
# The rules of the layers that a compiler does not see, checked on the sources:
#   - only the window, what the live hosts share (src/host/window,
#     src/host/live) and the kit's SDL audio device (src/kit/sdl_*) include SDL:
#     not the host's core, context, recorder, terminal view or command line,
#     nor the web page;
#   - no dynamic_cast on a machine: code that needs to know which machine it is
#     on asks for what it needs through the machine's interface;
#   - no include climbs out of its folder with "..": every header is
#     "folder/file.h", which the layers' include roots let through or refuse;
#   - the intro includes no SDL audio device header (it shares the kit's root);
#   - the intro's folders hold no module-level mutable state: no variable at
#     namespace scope and no static variable that is not const or constexpr.
#
#   check_sources.sh SRC_DIR
#
# Each finding is "file:line: text". Allowed findings are listed in `allowed`
# below, each with the reason; an allowed finding that no longer occurs fails
# the check too, so that the list only ever shrinks.
set -uo pipefail
src=${1:?usage: check_sources.sh SRC_DIR}
cd "$src" || exit 2

intro=(show display effect music timing assets)

# "rule|file|text the line holds": findings let through for a while, each with
# a comment that says why and until when. None today.
allowed=(
)

findings=()
add() {  # rule, then grep -n output lines "file:line:text"
  local rule=$1 line
  while IFS= read -r line; do
    [ -n "$line" ] && findings+=("$rule|$line")
  done
}

sources() { find "$@" -type f \( -name '*.h' -o -name '*.cpp' \) | sort; }

# SDL outside the window, the live hosts' shared part and the kit's SDL audio
# device.
add sdl < <(sources . | grep -vE '^\./host/(window|live)/|^\./kit/sdl_' | sed 's|^\./||' |
  xargs -r grep -nE '^\s*#\s*include\s*[<"](SDL2/)?SDL[^">]*[">]')

# A dynamic_cast to any machine type.
add machine-cast < <(sources . | sed 's|^\./||' |
  xargs -r grep -nE 'dynamic_cast\s*<\s*(const\s+)?([a-z_]+::)*[A-Za-z_]*Machine\b')

# Includes that climb with "..".
add dot-dot < <(sources . | sed 's|^\./||' | xargs -r grep -nE '^\s*#\s*include\s*"[^"]*\.\./')

# The SDL audio device's headers from the intro.
add intro-sdl-device < <(sources "${intro[@]}" | xargs -r grep -nE '^\s*#\s*include\s*"kit/sdl_')

# Mutable state: a declaration at column 0 (namespace scope: the style does not
# indent namespaces) or any static one, without a function's parentheses before
# its initializer, that is neither const nor constexpr once template arguments
# are set aside. Lines that start a type, an alias or a directive are not
# declarations of variables.
state_candidates() {
  local file
  for file in $(sources "${intro[@]}"); do
    grep -nE '^[A-Za-z_]|^\s+static\s' "$file" |
      grep -vE '^[0-9]+:\s*(namespace|using|enum|struct|class|union|template|typedef|friend|return|public|private|protected|static_assert|extern "C"|#)\b' |
      sed "s|^|$file:|"
  done
}
add state < <(state_candidates | while IFS= read -r hit; do
  text=${hit#*:*:}
  head=$(sed -E ':a; s/<[^<>]*>//; ta' <<<"$text")  # template arguments set aside
  head=${head%%[=\{;]*}                            # the part before any initializer
  [[ "$head" == *"("* ]] && continue                # a function
  [[ "$text" =~ [\;\{=] ]] || continue              # not a declaration's line
  grep -qwE 'const|constexpr' <<<"$head" && continue
  printf '%s\n' "$hit"
done)

status=0
used=()
for finding in "${findings[@]}"; do
  rule=${finding%%|*}
  rest=${finding#*|}
  file=${rest%%:*}
  ok=
  for entry in "${allowed[@]}"; do
    IFS='|' read -r a_rule a_file a_text <<<"$entry"
    if [ "$a_rule" = "$rule" ] && [ "$a_file" = "$file" ] && [[ "$rest" == *"$a_text"* ]]; then
      ok=1
      used+=("$entry")
    fi
  done
  if [ -z "$ok" ]; then
    echo "src/$rest  [$rule]"
    status=1
  fi
done
for entry in "${allowed[@]}"; do
  seen=
  for u in "${used[@]}"; do [ "$u" = "$entry" ] && seen=1; done
  if [ -z "$seen" ]; then
    echo "allowed but no longer found, remove it from tests/arrows/check_sources.sh: $entry"
    status=1
  fi
done
[ $status -eq 0 ] && echo "sources keep the layers' rules"
exit $status
