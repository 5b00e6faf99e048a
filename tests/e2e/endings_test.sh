#!/usr/bin/env bash
# Every way out of the program leaves the terminal as it was: its modes, no
# mouse reporting, a visible cursor, and the documented exit status.
source "$(dirname "$0")/e2e_lib.sh"

check_restored() {  # check_restored LABEL
  check "$1: terminal modes as before" "$(cat "$VN_DIR/stty.before")" "$(cat "$VN_DIR/stty.after")"
  check "$1: mouse reporting off" 0 "$(vn_tmux display-message -p -t vn '#{mouse_any_flag}')"
  check "$1: cursor visible" 1 "$(vn_tmux display-message -p -t vn '#{cursor_flag}')"
  check "$1: auto-wrap on, normal keypad and cursor keys, normal screen" "1 0 0 0" \
    "$(vn_tmux display-message -p -t vn '#{wrap_flag} #{keypad_flag} #{keypad_cursor_flag} #{alternate_on}')"
  check "$1: attributes reset for the shell" "39 49" "$(vn_colour_at "$(vn_shell_row)" 1)"
  check "$1: no input left for the shell" "" "$(cat "$VN_DIR/leftover")"
  check "$1: the shell goes on below the screen" yes "$(vn_shell_below_screen ${2:+"$2"})"
}

# Normal end.
vn_start
vn_answer_screens 'D:\MODS' 'D:\WAVE' '' '' '' ''
vn_keys F10
check "normal end: exit status" 0 "$(vn_wait_exit)"
check_restored "normal end"

# A fatal form message: the engine's heap check on a small heap.
vn_start VNINSTALL_HEAP_BYTES=4200
vn_wait_for "Error 2 : Insufficient Memory on Heap. Available "
vn_settle
check "fatal message on row 12 from column 1" "Error 2 : Insufficient Memory on Heap. Available" \
  "$(vn_cells 12 1 48)"
vn_type x
check "fatal message: exit status is its number" 2 "$(vn_wait_exit)"
check_restored "fatal message"

# A run-time error: a folder where the file should go.
vn_start
mkdir "$VN_DIR/run/VN.CFG"
vn_answer_screens 'D:\MODS' 'D:\WAVE' '' '' '' ''
vn_keys F10
check "run-time error: exit status" 5 "$(vn_wait_exit)"
check "run-time error: report on the screen" yes \
  "$(vn_screen | grep -q 'Runtime error 005 at ' && echo yes || echo no)"
check "run-time error: summary left on the screen" yes \
  "$(vn_screen | grep -q 'Current Settings' && echo yes || echo no)"
check "run-time error: the folder is untouched" yes "$([ -d "$VN_DIR/run/VN.CFG" ] && echo yes || echo no)"
check_restored "run-time error" "vninstall: cannot write VN.CFG"

# A crash restores the terminal from its signal handler, then takes the
# signal's own way out.
vn_start
vn_wait_for "Path to Wavecruiser: "
vn_settle
kill -SEGV "$(vn_pid)"
check "crash: killed by SIGSEGV" 139 "$(vn_wait_exit)"
check_restored "crash"

# Ctrl-C with keys still unread: nothing reaches the shell afterwards.
vn_start
vn_wait_for "Path to Wavecruiser: "
vn_settle
vn_keys C-c Up Down F10
check "Ctrl-C: exit status" 255 "$(vn_wait_exit)"
check_restored "Ctrl-C"

vn_finish
