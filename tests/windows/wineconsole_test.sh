#!/usr/bin/env bash
# vninstall.exe in wineconsole's own window on a virtual X display, as a
# Windows user meets it outside a shell: started alone in a console made
# for it (a double-click) it keeps its end in sight until a key is pressed,
# started from a shell (cmd /c) it does not; keys rolled (Alt let go before
# the letter) type nothing more; Ctrl-Break, which wineconsole gives as a
# key, ends it with 255; the line dialogue reads the console as text ("é"
# named) and ends at Ctrl-Z Enter. Keys go in as X key events (xdotool);
# what the window shows is read back by console_peek.exe, which attaches to
# the program's console. VN_EXE names the program, VN_CONSOLE_PEEK the peek,
# WINEPREFIX the wine folder. Without the X tools it is skipped (exit 77),
# except in CI.
set -uo pipefail
source "$(dirname "$0")/wine_test_lib.sh"
need_tools Xvfb wineconsole xdotool
export WINEDEBUG=-all
dir=$(mktemp -d /tmp/vn-wineconsole-XXXXXX)
cleanup() {
  [ -n "${console_pid:-}" ] && kill "$console_pid" 2>/dev/null
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT

start_x_display
program=$(winepath -w "$VN_EXE" 2>/dev/null)

# start_console NAME COMMAND...: wineconsole with COMMAND in the folder
# $dir/NAME, which gets its exit status.
start_console() {
  run=$dir/$1
  shift
  mkdir -p "$run"
  rm -f "$run/status"
  (
    cd "$run" && wineconsole "$@" >"$run/log" 2>&1
    echo $? >"$run/status"
  ) &
  console_pid=$!
}
# The window's rows as the program's console has them now.
peek() {
  (cd "$run" && wine "$VN_CONSOLE_PEEK" vninstall.exe peek.txt </dev/null >/dev/null 2>&1) &&
    cat "$run/peek.txt"
}
wait_for_text() {  # wait_for_text TEXT: true once the window shows it
  local i
  for ((i = 0; i < 150; i++)); do
    peek | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  return 1
}
shows() { peek | grep -cF -- "$1"; }
wait_status() {  # wait_status TENTHS: the exit status, or "running"
  local i
  for ((i = 0; i < $1; i++)); do
    [ -s "$run/status" ] && { cat "$run/status"; return; }
    sleep 0.1
  done
  echo running
}
# Keys go to the window that has the focus: the newest one.
focus_console() {
  local window
  window=$(xdotool search --name . 2>/dev/null | tail -1)
  [ -n "$window" ] && xdotool windowfocus "$window" 2>/dev/null
  true
}
# Alt let go before the letter, as people roll keys.
rolled_alt() {
  xdotool keydown alt keydown "$1"
  sleep 0.1
  xdotool keyup alt
  sleep 0.1
  xdotool keyup "$1"
  sleep 0.5
}

printf 'mod = d:\\mods\nwave = d:\\wave\n' >"$dir/answers.txt"
config=$'D:\\WAVE\r\nD:\\MODS\r\n1140\r\n'

# ------------------------------------------------ a console of its own

# The peek is a second process on the console while it reads it: it looks
# only once the program has come to its end, when it asks no more.
start_console own "$VN_EXE" --answers ../answers.txt
for _ in $(seq 100); do [ -e "$run/VN.CFG" ] && break; sleep 0.1; done
sleep 1
check "own console: the end kept in sight, saying so" 1 \
  "$(shows 'Press any key to close this window.')"
check "own console: the summary above it" 1 "$(shows 'Path to MOD files:       D:\MODS')"
check "own console: VN.CFG written meanwhile" "$config" "$(cat "$run/VN.CFG" 2>/dev/null)"$'\n'
sleep 1
check "own console: still open a second later" running "$(wait_status 1)"
focus_console
xdotool key shift  # a modifier alone is no key
check "own console: Shift alone does not close it" running "$(wait_status 5)"
xdotool key space
check "own console: a key closes it, with the program's exit status" 0 "$(wait_status 50)"

start_console own-fault "$VN_EXE" --answers missing.txt
sleep 3
check "own console: a failure's reason in sight" 1 \
  "$(shows 'vninstall: cannot read the answers file missing.txt: No such file or directory')"
focus_console
xdotool key Return
check "own console: the failure's exit status after the key" 2 "$(wait_status 50)"

# ------------------------------------------------ started from a shell

start_console shell cmd /c "$program" --answers ../answers.txt
check "from a shell: it ends with no key pressed" 0 "$(wait_status 150)"
check "from a shell: VN.CFG" "$config" "$(cat "$run/VN.CFG" 2>/dev/null)"$'\n'

# ------------------------------------------------ rolled Alt keys, Ctrl-Break

start_console screen "$VN_EXE"
wait_for_text "Path to Wavecruiser: " || true
focus_console
dots30=$(printf '\xc2\xb7%.0s' {1..30})
xdotool type --delay 30 'c:\old'
sleep 0.3
rolled_alt d
check "Alt-D rolled: the field emptied, nothing typed" 1 \
  "$(shows "Path to MOD files  : ${dots30} ")"
xdotool type --delay 30 'c:\old'
sleep 0.3
rolled_alt e
check "Alt-E rolled: its question waits for its answer" 1 "$(shows 'Erase all entries!  Are you sure? (Y/N)')"
check "Alt-E rolled: the field kept meanwhile" 1 "$(shows 'Path to MOD files  : C:\OLD')"
xdotool key y
sleep 0.5
check "Alt-E, Y: the field emptied" 1 "$(shows "Path to MOD files  : ${dots30} ")"
xdotool key ctrl+Break
check "Ctrl-Break in wineconsole: 255, the window not held" 255 "$(wait_status 50)"
check "Ctrl-Break: nothing written" "" "$(ls "$run" | grep -F VN.CFG)"

# ------------------------------------------------ the line dialogue on the console

start_console lines cmd /c "$program" --lines
wait_for_text "Path to MOD files  : []" || true
focus_console
# wine learns of xdotool's key for "é" only after the first one, which is
# lost: one first, taken back with Backspace should it have come.
xdotool type 'é'
sleep 0.3
xdotool key BackSpace
xdotool type 'é'
xdotool key Return
wait_for_text 'Not taken: "é" is not taken here' || true
check "--lines: \"é\" typed on the console is named" 1 \
  "$(shows 'Not taken: "é" is not taken here (nothing beyond ASCII is)')"
xdotool key ctrl+z Return
check "--lines: Ctrl-Z Enter ends the input at once" 1 "$(wait_status 50)"
check "--lines: nothing written" "" "$(ls "$run" | grep -F VN.CFG)"
console_pid=

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
