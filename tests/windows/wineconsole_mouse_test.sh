#!/usr/bin/env bash
# The mouse on the Windows console: vninstall.exe in wineconsole's own
# window on a virtual X display, clicked and held with xdotool. A click
# moves on to the next field, a held left button moves on again and again
# (every 200 ms) and stops when let go; Ctrl-C ends with 255. What the
# window shows is read from dumps of it (xwd): the current field is the one
# on black. VN_EXE names the program, WINEPREFIX the wine folder. Without
# the X tools it is skipped (exit 77), except in CI.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/wine_test_lib.sh"
need_tools Xvfb wineconsole xdotool xwd python3
export WINEDEBUG=-all
dir=$(mktemp -d /tmp/vn-wineconsole-XXXXXX)
cleanup() {
  [ -n "${program_pid:-}" ] && kill "$program_pid" 2>/dev/null
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT

start_x_display

(
  set +e  # its exit status is what is looked at
  cd "$dir" && wineconsole "$VN_EXE" >"$dir/log" 2>&1
  echo $? >"$dir/status"
) &
program_pid=$!
window=
for _ in $(seq 300); do
  window=$(xdotool search --name 'vninstall\.exe' 2>/dev/null | head -1) && [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { echo "FAIL - no window of wineconsole"; cat "$dir/log"; exit 1; }

# Which of the two path fields (column 31, rows 8 and 10) is current: the
# one on black. wineconsole's cells are 8 x 16 pixels.
current_field() {
  xwd -silent -id "$window" -out "$dir/dump.xwd" 2>/dev/null || { echo gone; return; }
  case $(python3 "$here/xwd_cell_colour.py" "$dir/dump.xwd" 8 16 30,7 30,9) in
    "000000 "*) echo mod ;;
    *" 000000") echo wave ;;
    *) echo none ;;
  esac
}
wait_for_field() {
  local i
  for ((i = 0; i < 200; i++)); do
    [ "$(current_field)" = "$1" ] && return 0
    sleep 0.05
  done
  return 1
}
other() { [ "$1" = mod ] && echo wave || echo mod; }

wait_for_field mod || { echo "FAIL - the path screen did not come"; exit 1; }
check "the form starts on the MOD path" mod "$(current_field)"
# The pointer goes where it clicks first (a movement may move on by itself).
xdotool mousemove --window "$window" 400 300
sleep 0.5
before=$(current_field)
xdotool click 1
wait_for_field "$(other "$before")" || true
check "a click moves on to the next field" "$(other "$before")" "$(current_field)"

# Held for 1.2 s: a change each time it moves on.
xdotool mousedown 1
changes=0
last=$(current_field)
for _ in $(seq 24); do
  sleep 0.05
  now=$(current_field)
  [ "$now" != "$last" ] && changes=$((changes + 1))
  last=$now
done
xdotool mouseup 1
check "a held button moves on more than twice in 1.2 s" yes \
  "$([ "$changes" -ge 3 ] && echo yes || echo "no ($changes)")"
sleep 0.4
let_go=$(current_field)
sleep 0.6
check "let go, it moves on no more" "$let_go" "$(current_field)"

xdotool key --window "$window" ctrl+c 2>/dev/null || true
for _ in $(seq 100); do [ -s "$dir/status" ] && break; sleep 0.1; done
check "Ctrl-C ends it with 255" 255 "$(cat "$dir/status" 2>/dev/null)"
check "nothing written" "" "$(cd "$dir" && ls VN.CFG 2>/dev/null)"
program_pid=

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
