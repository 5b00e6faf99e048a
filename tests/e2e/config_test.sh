#!/usr/bin/env bash
# VN.CFG as a user's answers make it, in the real terminal.
source "$(dirname "$0")/e2e_lib.sh"

dots30=$(printf '\xc2\xb7%.0s' {1..30})

# The starting answers: 24 bytes.
vn_start
vn_answer_screens 'D:\MODS' 'D:\WAVE' '' '' '' ''
check "summary with the starting answers" "Initial display width:   WIDE" "$(vn_cells 13 22 50)"
vn_keys F10
check "starting answers: exit status" 0 "$(vn_wait_exit)"
check "starting answers: the three lines" "$(printf 'D:\\WAVE\r\nD:\\MODS\r\n1140\r\n_')" "$(vn_config; printf _)"
check "starting answers: 24 bytes" 24 "$(wc -c <"$VN_DIR/run/VN.CFG")"

# "S" in every letter field: 1, 1, S, 1; "S" also ends the dialogue.
vn_start
vn_answer_screens 'D:\MODS' 'D:\WAVE' S S S S
check "sort S shows no name on the first pass" "Initial sort method:                     " \
  "$(vn_cells 16 22 62)"
check "order S is descending" "DESCENDING" "$(vn_cells 17 47 56)"
vn_type S
vn_keys F10
check "S answers: exit status" 0 "$(vn_wait_exit)"
check "S answers: third line" "$(printf 'D:\\WAVE\r\nD:\\MODS\r\n11S1\r\n_')" "$(vn_config; printf _)"

# A path of backslashes only passes the wait and gives an empty line.
vn_start
vn_answer_screens '\\\' 'D:\WAVE\\' '' '' '' ''
check "backslashes only: shown empty" "Path to MOD files:                       " "$(vn_cells 10 22 62)"
check "trailing backslashes removed" "D:\\WAVE " "$(vn_cells 11 47 54)"
vn_keys F10
check "backslashes only: exit status" 0 "$(vn_wait_exit)"
check "backslashes only: empty second line" "$(printf 'D:\\WAVE\r\n\r\n1140\r\n_')" "$(vn_config; printf _)"

# "n" on the summary: a new pass with empty paths and the starting letters.
vn_start
vn_answer_screens 'C:\OLD' 'C:\OLDER' N N 2 D
vn_type n
vn_keys F10
vn_wait_for "Path to Wavecruiser: "
vn_settle
check "new pass: MOD path empty" "$dots30" "$(vn_cells 8 31 60)"
check "new pass: Wavecruiser path empty" "$dots30" "$(vn_cells 10 31 60)"
vn_type 'D:\MODS'
vn_keys Tab
vn_type 'D:\WAVE'
vn_keys F10
vn_wait_for "(N)ormal or (W)ide?"
vn_settle
check "new pass: width back to W" "W" "$(vn_cells 8 66 66)"
check "new pass: length back to Z" "Z" "$(vn_cells 10 66 66)"
vn_keys F10
vn_wait_for "(A)scending or (D)escending"
vn_settle
check "new pass: sort back to 4" "4" "$(vn_cells 8 65 65)"
check "new pass: order back to A" "A" "$(vn_cells 10 65 65)"
vn_keys F10
vn_wait_for "Current Settings"
vn_settle
check "new pass: confirmation back to Y" "Y" "$(vn_cells 20 59 59)"
vn_keys F10
check "new pass: exit status" 0 "$(vn_wait_exit)"
check "new pass: the second pass's answers" "$(printf 'D:\\WAVE\r\nD:\\MODS\r\n1140\r\n_')" "$(vn_config; printf _)"

vn_finish
