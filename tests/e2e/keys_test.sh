#!/usr/bin/env bash
# Editing and moving keys as the terminal sends them, and the mouse, on the
# path screen.
source "$(dirname "$0")/e2e_lib.sh"

ESC=$'\e'
dot=$'\xc2\xb7'
field() { vn_cells "$1" 31 60; }
dots() { local n=$1 s=""; while ((n-- > 0)); do s+=$dot; done; printf '%s' "$s"; }

vn_start
vn_wait_for "Path to Wavecruiser: "
vn_settle

# Home, End, Backspace, Left, Delete inside the MOD path field.
vn_type 'ABC'
vn_keys Home
vn_type 'X'
vn_settle
check "Home then a letter inserts at the start" "XABC$(dots 26)" "$(field 8)"
vn_keys End BSpace Left DC
vn_settle
check "End, Backspace, Left, Delete" "XA$(dots 28)" "$(field 8)"
check "cursor on the third position" "32 7" "$(vn_cursor)"

# Ins switches to overwrite; Ctrl-Right goes on, Shift-Tab comes back.
vn_keys Home IC
vn_type 'Y'
vn_settle
check "overwrite after Ins" "YA$(dots 28)" "$(field 8)"
vn_keys C-Right
vn_settle
check "Ctrl-Right to the Wavecruiser field" "30 9" "$(vn_cursor)"
vn_type 'W'
vn_keys BTab
vn_settle
check "Shift-Tab back to the MOD field, its cursor kept" "31 7" "$(vn_cursor)"
vn_keys Down
vn_settle
check "Down to the other field" "31 9" "$(vn_cursor)"
vn_keys Up
vn_settle
check "Up to the other field" "31 7" "$(vn_cursor)"

# Alt-D empties the current field; Alt-E asks and, on y, empties all.
vn_keys M-d
vn_settle
check "Alt-D empties the field" "$(dots 30)" "$(field 8)"
vn_type 'Q'
vn_keys M-e
vn_wait_for "Erase all entries!  Are you sure? (Y/N)"
check "the question centred on row 24" "Erase all entries!  Are you sure? (Y/N)" "$(vn_cells 24 21 59)"
vn_type 'n'
vn_settle
check "answer n keeps the fields" "Q$(dots 29)" "$(field 8)"
check "the row under the question comes back" "║$(printf '%77s' '')║" "$(vn_cells 24 1 79)"
vn_keys M-e
vn_wait_for "Erase all entries!"
vn_type 'y'
vn_settle
check "answer y empties every field" "$(dots 30)|$(dots 30)" "$(field 8)|$(field 10)"

# The mouse: the pointer moved three rows down goes to the field below, one
# row up to the field above (each counted from where it was reported last);
# the left button goes on to the next field.
vn_type 'M'
vn_type "${ESC}[<35;40;10M"
vn_type "${ESC}[<35;40;13M"
vn_settle
check "mouse moved down to the Wavecruiser field" "30 9" "$(vn_cursor)"
vn_type "${ESC}[<35;40;12M"
vn_settle
check "mouse moved up to the MOD field" "31 7" "$(vn_cursor)"
vn_type "${ESC}[<0;40;12M${ESC}[<0;40;12m"  # a click: press and release together
vn_settle
check "left button moves on" "30 9" "$(vn_cursor)"

# Esc and F1 change nothing (they only beep); F10 with both paths set moves on.
vn_keys Escape F1
vn_type 'W'
vn_settle
check "Esc and F1 left the field as it was" "W$(dots 29)" "$(field 10)"
check "Esc and F1 left the cursor in the field" "31 9" "$(vn_cursor)"
vn_keys F10
vn_wait_for "(N)ormal or (W)ide?"
vn_keys C-c
check "Ctrl-C ends" 255 "$(vn_wait_exit)"
vn_finish
