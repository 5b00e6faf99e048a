#!/usr/bin/env bash
# The layers include only downwards: installer -> forms -> screen -> keyboard
# and text -> console. Above console/ only its public headers may be
# included (console/public/: the emulated PC's interface, the plain lines
# and the character classes). Inside console/ the rooms keep apart too: no
# backend includes another, the emulated PC includes no backend, and the
# public headers include nothing else of console/. Fails on every include
# against the direction, naming it.
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A allowed=(
  [console]="console"
  [text]="text console"
  [keyboard]="keyboard console"
  [screen]="screen keyboard text console"
  [forms]="forms screen keyboard text console"
  [installer]="installer forms screen keyboard text console"
)
# What of console/ the layers above it may see.
public='console/public/[a-z0-9_]+\.h'
# The rooms of console/ that each room may include (its own always).
declare -A rooms=(
  [public]="public"
  [pc]="pc public"
  [host]="host pc public"
  [lines]="lines host pc public"
  [terminal]="terminal host pc public"
  [windows]="windows host lines pc public"
  [headless]="headless host lines pc public"
)

failures=0
fail() {
  echo "FAIL - $1"
  failures=$((failures + 1))
}
check_include() {  # file layer room included
  local file=$1 layer=$2 room=$3 included=$4
  local target=${included%%/*}
  if [[ " ${allowed[$layer]} " != *" $target "* ]]; then
    fail "$file includes $included: $layer may include only ${allowed[$layer]}"
  elif [ "$layer" != console ] && [ "$target" = console ] && ! [[ $included =~ ^$public$ ]]; then
    fail "$file includes $included, the inside of the console layer"
  elif [ "$layer" = console ] && [ "$target" = console ]; then
    local other=${included#console/}
    other=${other%%/*}
    if [[ " ${rooms[$room]:-} " != *" $other "* ]]; then
      fail "$file includes $included: console/$room may include only ${rooms[$room]:-nothing}"
    fi
  fi
}

for layer in "${!allowed[@]}"; do
  while IFS= read -r file; do
    room=
    if [ "$layer" = console ]; then
      room=${file#console/}
      room=${room%%/*}
      [ -n "${rooms[$room]:-}" ] || fail "$file is in no known room of console/"
    fi
    while IFS= read -r included; do
      check_include "$file" "$layer" "$room" "$included"
    done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
  done < <(find "$layer" -name '*.h' -o -name '*.cpp' | sort)
done
if [ "$failures" -ne 0 ]; then
  echo "$failures include(s) against the layering"
  exit 1
fi
echo "ok   - every include follows the layering"
