#!/usr/bin/env bash
# Fails when an #include runs up a layer. The layers, lowest first:
#   platform < classes (the engine) < transfer < front ends (cli, dos, windows, mount)
# A file may include its own layer and the layers below it; front ends don't
# include each other. The text screen (classes/display.*) sits beside the
# engine but belongs to the text program: only dos/ includes it. tests/ may
# include anything.
set -euo pipefail
cd "$(dirname "$0")/.."

rank() {
  case "$1" in
    platform) echo 0 ;;
    classes) echo 1 ;;
    transfer) echo 2 ;;
    cli | dos | windows | mount) echo 3 ;;
    *) echo -1 ;;
  esac
}

status=0
while IFS= read -r file; do
  from=${file%%/*}
  from_rank=$(rank "$from")
  while IFS=: read -r line target; do
    to=${target%%/*}
    to_rank=$(rank "$to")
    [ "$to_rank" -lt 0 ] && continue
    problem=""
    if [ "$to_rank" -gt "$from_rank" ]; then
      problem="$to/ is above $from/"
    elif [ "$to_rank" -eq 3 ] && [ "$to" != "$from" ]; then
      problem="front ends don't include each other"
    elif [[ "$target" == classes/display.h ]] && [ "$from" != dos ] && [[ "$file" != classes/display* ]]; then
      problem="the text screen is the text program's alone"
    fi
    if [ -n "$problem" ]; then
      echo "$file:$line: #include \"$target\": $problem" >&2
      status=1
    fi
  done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" |
           sed 's/^\([0-9]*\):[^"]*"\([^"]*\)".*/\1:\2/')
done < <(find platform classes transfer cli dos windows mount -name '*.cpp' -o -name '*.h' 2>/dev/null | sort)

if [ "$status" -eq 0 ]; then
  echo "Layers: no include runs up a layer"
fi
exit "$status"
