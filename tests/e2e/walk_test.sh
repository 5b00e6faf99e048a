#!/usr/bin/env bash
# A user's walk through all four screens in a real terminal, with the keys a
# terminal sends; expected texts, places and colours come from the screens'
# definition, not from an earlier run.
source "$(dirname "$0")/e2e_lib.sh"

dots30=$(printf '\xc2\xb7%.0s' {1..30})

vn_start
vn_wait_for "Path to Wavecruiser: "
vn_settle

# The first screen, wipe and all, is drawn with the terminal's own erasing
# and moving of rows, and only frames large enough to tear go inside a
# synchronized update, not the wipe's small steps.
first_bytes=$(stat -c %s "$VN_DIR/output")
check "the first screen costs at most 5,500 bytes" yes \
  "$([ "$first_bytes" -le 5500 ] && echo yes || echo "no ($first_bytes)")"
check "no small frame in a synchronized update" 0 "$(vn_small_sync_frames 512)"
check "the large frames in a synchronized update" yes \
  "$([ "$(vn_sync_frames)" -ge 1 ] && echo yes || echo "no (none)")"

# Path screen.
check "banner frame" "╔$(printf '═%.0s' {1..78})╗" "$(vn_row 1)"
check "banner title" "║$(printf '%28s' '')VANTORI INSTALLATION$(printf '%30s' '')║" "$(vn_row 2)"
check "banner credit" "║$(printf '%31s' '')by: Farrowdale$(printf '%33s' '')║" "$(vn_row 3)"
check "banner bottom" "╚$(printf '═%.0s' {1..78})╝" "$(vn_row 4)"
check "MOD label and empty field" "    ║    Path to MOD files  : ${dots30}              ║" "$(vn_row 8)"
check "Wavecruiser label and empty field" \
  "    ║    Path to Wavecruiser: ${dots30}              ║" "$(vn_row 10)"
check "F10 hint" "    ║           Enter data and press F10 to complete input                ║" \
  "$(vn_row 13)"
check "instruction box title" "║                          Installation Instructions" \
  "$(vn_cells 17 1 52)"
check "example line" "║ For example:     Path to MOD files  : C:\\SB\\MOD" "$(vn_cells 20 1 49)"
check "cursor on the MOD path field" "30 7" "$(vn_cursor)"

# The current field is yellow on black, the other light grey on blue; the
# frames yellow on blue, the instruction box light grey on blue.
check "current field in yellow on black" "93 40" "$(vn_colour_at 8 31)"
check "the cursor in the yellow of the field it stands on" yes \
  "$(grep -qF $'\e]12;#FFFF55\e\\' "$VN_DIR/output" && echo yes || echo no)"
check "current field to its end" "93 40" "$(vn_colour_at 8 60)"
check "other field in light grey on blue" "37 44" "$(vn_colour_at 10 31)"
check "banner frame in yellow on blue" "93 44" "$(vn_colour_at 1 1)"
check "credit line in light grey on blue" "37 44" "$(vn_colour_at 3 33)"
check "instruction box in light grey on blue" "37 44" "$(vn_colour_at 16 1)"

# F10 with the paths empty keeps the path screen, with no message.
vn_keys F10
vn_settle
check "still on the path screen after F10" "    ║    Path to MOD files  : ${dots30}              ║" "$(vn_row 8)"
check "no message on row 12" "    ║$(printf '%69s' '')║" "$(vn_row 12)"
check "cursor still on the MOD path field" "30 7" "$(vn_cursor)"

# One character typed at the end of a field is one byte on the wire.
vn_type 'x'
vn_settle
before=$(vn_output_bytes)
vn_type 'y'
vn_settle
check "one typed character sends one byte" 1 "$(($(vn_output_bytes) - before))"
vn_keys BSpace BSpace
vn_settle

# Lower case is stored upper case; a typed blank is ignored.
vn_type 'd:\mods'
vn_keys Tab
vn_type 'd:\wa ve'
vn_settle
check "typed path shown upper case" "D:\\MODS" "$(vn_cells 8 31 37)"
check "blank ignored" "D:\\WAVE" "$(vn_cells 10 31 37)"
vn_keys F10
vn_wait_for "(N)ormal or (W)ide?"
vn_settle

# Display screen: "s" refused, "N" taken.
label=$'Set default directory display to (N)ormal or (W)ide?'
check "display: first label" "$label" "$(vn_cells 8 10 $((9 + ${#label})))"
label=$'Set default directory display to (N)ormal or (Z)oomed?'
check "display: second label" "$label" "$(vn_cells 10 10 $((9 + ${#label})))"
line='  display. "N" = a 1 column listing. "W" = a 5 column listing.'
check "display: instruction row 21" "$line" "$(vn_cells 21 3 $((2 + ${#line})))"
line='  display. "N" = a partial screen listing. "Z" = a full screen listing.'
check "display: instruction row 23" "$line" "$(vn_cells 23 3 $((2 + ${#line})))"
check "display: instruction box title" "Installation Instructions" "$(vn_cells 17 28 52)"
check "width field shows W" "W" "$(vn_cells 8 66 66)"
check "length field shows Z" "Z" "$(vn_cells 10 66 66)"
vn_type s
vn_settle
check "lower-case s refused" "W" "$(vn_cells 8 66 66)"
vn_type N
vn_keys Tab
vn_type N
vn_keys F10
vn_wait_for "(A)scending or (D)escending"
vn_settle

# Sort screen.
label='Initial method for sorting the directory display (1-5)'
check "sort: first label" "$label" "$(vn_cells 8 10 $((9 + ${#label})))"
label='Sort in (A)scending or (D)escending order?'
check "sort: second label" "$label" "$(vn_cells 10 10 $((9 + ${#label})))"
line='  display. "1" = Date/Time sort  "2" = DOS order  "3" = Extension sort'
check "sort: instruction row 21" "$line" "$(vn_cells 21 3 $((2 + ${#line})))"
line='           "4" = Name sort       "5" = Size sort'
check "sort: instruction row 22" "$line" "$(vn_cells 22 3 $((2 + ${#line})))"
line='  display. "A" sorts in ascending order. "D" sorts in descending order.'
check "sort: instruction row 24" "$line" "$(vn_cells 24 3 $((2 + ${#line})))"
check "sort field shows 4" "4" "$(vn_cells 8 65 65)"
check "order field shows A" "A" "$(vn_cells 10 65 65)"
vn_type 2
vn_keys Tab
vn_type d
vn_keys F10
vn_wait_for "Current Settings"
vn_settle

# Summary.
check "MOD path value" "Path to MOD files:       D:\\MODS" "$(vn_cells 10 22 53)"
check "Wavecruiser value" "Path to Wavecruiser:     D:\\WAVE" "$(vn_cells 11 22 53)"
check "width value" "Initial display width:   NORMAL" "$(vn_cells 13 22 52)"
check "length value" "Initial display length:  NORMAL" "$(vn_cells 14 22 52)"
check "sort value" "Initial sort method:     DOS ORDER" "$(vn_cells 16 22 55)"
check "order value" "Initial sort order:      DESCENDING" "$(vn_cells 17 22 56)"
check "question with Y" "Are the current settings correct (Y/N)? Y" "$(vn_cells 20 19 59)"
vn_keys F10

status=$(vn_wait_exit)
check "exit status" 0 "$status"
check "closing box top" "         ╔$(printf '═%.0s' {1..59})╗" "$(vn_row 9)"
check "closing line 1" "A configuration file has successfully been created." "$(vn_cells 11 15 65)"
check "closing line 2" "Run \"VN.EXE\" to enter VANTORI." "$(vn_cells 13 25 54)"
check "closing box bottom" "         ╚$(printf '═%.0s' {1..59})╝" "$(vn_row 15)"
check "the shell goes on at column 1 of row 24" 24 "$(vn_shell_row)"
# The whole file to its last byte: a command substitution would drop the final line end.
check "VN.CFG" "$(printf 'D:\\WAVE\r\nD:\\MODS\r\n0021\r\n_')" "$(vn_config; printf _)"
check "terminal modes restored" "$(cat "$VN_DIR/stty.before")" "$(cat "$VN_DIR/stty.after")"
vn_finish
