#!/usr/bin/env bash
# The layers include only downwards: installer -> forms -> screen -> keyboard
# and text -> console, and nothing above console/ includes the inside of the
# emulated PC (its backends, the terminal, the headless console, the host's
# file calls). Fails on the first include against the direction, naming it.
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
internal='console/(console_backend|line_backend|terminal_[a-z_]*|headless_[a-z_]*|host_files|host_output|code_page_437|us_keyboard)\.h'

failures=0
for layer in "${!allowed[@]}"; do
  for file in "$layer"/*.h "$layer"/*.cpp; do
    [ -e "$file" ] || continue
    while IFS= read -r line; do
      included=$(sed -n 's/^#include "\([^"]*\)".*/\1/p' <<<"$line")
      [ -n "$included" ] || continue
      target=${included%%/*}
      if [[ " ${allowed[$layer]} " != *" $target "* ]]; then
        echo "FAIL - $file includes $included: $layer may include only ${allowed[$layer]}"
        failures=$((failures + 1))
      elif [ "$layer" != console ] && [[ $included =~ ^$internal$ ]]; then
        echo "FAIL - $file includes $included, the inside of the console layer"
        failures=$((failures + 1))
      fi
    done < <(grep '^#include "' "$file")
  done
done
if [ "$failures" -ne 0 ]; then
  echo "$failures include(s) against the layering"
  exit 1
fi
echo "ok   - every include follows the layering"
