#!/usr/bin/env bash
# vninstall.exe under wine in a tmux pane, as a user on the Windows console
# meets it: a whole walk of the four screens, Ctrl-C, a read-only VN.CFG,
# the plain lines ended by Ctrl-Z Enter, the answers file through a pipe.
# VN_EXE names the program, VN_RESTORE_PROBE the console restore probe
# (tests/windows/console_restore_probe.cpp); WINEPREFIX a wine folder made
# beforehand (tests/windows/run_wine_tests.sh makes them all).
source "$(dirname "$0")/../e2e/e2e_lib.sh"
export VN_BIN
VN_BIN="$(cd "$(dirname "$0")" && pwd)/wine_vninstall.sh"
export VN_EXE VN_RESTORE_PROBE WINEPREFIX

dots30=$(printf '\xc2\xb7%.0s' {1..30})

# ---------------------------------------------------------------- the walk

vn_start
vn_wait_for "Path to Wavecruiser: " 30
vn_settle
check "banner" "║$(printf '%28s' '')VANTORI INSTALLATION$(printf '%30s' '')║" "$(vn_row 2)"
check "MOD label and empty field" "    ║    Path to MOD files  : ${dots30}              ║" "$(vn_row 8)"
check "cursor on the MOD path field" "30 7" "$(vn_cursor)"
check "current field in yellow on black" "93 40" "$(vn_colour_at 8 31)"
check "frame in yellow on blue" "93 44" "$(vn_colour_at 1 1)"

# Alt-D empties the field, Alt-E every field after its question.
vn_type 'c:\old'
vn_keys M-d
vn_settle
check "Alt-D empties the field" "$dots30" "$(vn_cells 8 31 60)"
vn_type 'c:\old'
vn_keys Tab
vn_type 'c:\older'
vn_keys M-e
vn_wait_for "Erase all entries!"
vn_type y
vn_settle
check "Alt-E and Y empty both fields" "$dots30 $dots30" "$(vn_cells 8 31 60) $(vn_cells 10 31 60)"

# Typed as on the PC: upper case, no blanks; Left and Del edit. (Home and
# End are not tried here: wine's terminal input knows no ESC [ 1 ~ and
# ESC [ 4 ~, which tmux sends for them.)
vn_type 'xd:\mods'
vn_keys Left Left Left Left Left Left Left Left Delete
vn_keys Down
vn_type 'd:\wa ve'
vn_settle
check "typed path shown upper case" "D:\\MODS" "$(vn_cells 8 31 37)"
check "blank ignored" "D:\\WAVE" "$(vn_cells 10 31 37)"
vn_keys F10
vn_wait_for "(N)ormal or (W)ide?"
vn_settle
vn_type s
vn_settle
check "lower-case s refused" "W" "$(vn_cells 8 66 66)"
vn_type N
vn_keys Tab
vn_type N
vn_keys F10
vn_wait_for "(A)scending or (D)escending"
vn_settle
vn_type 2
vn_keys Tab
vn_type d
vn_keys F10
vn_wait_for "Current Settings"
vn_settle
check "MOD path value" "Path to MOD files:       D:\\MODS" "$(vn_cells 10 22 53)"
check "Wavecruiser value" "Path to Wavecruiser:     D:\\WAVE" "$(vn_cells 11 22 53)"
check "sort value" "Initial sort method:     DOS ORDER" "$(vn_cells 16 22 55)"
check "order value" "Initial sort order:      DESCENDING" "$(vn_cells 17 22 56)"
vn_keys F10
status=$(vn_wait_exit 20)
check "exit status" 0 "$status"
# The user's buffer comes back with the closing lines written into it, the
# shell going on below them; the program's screen is gone.
check "the closing lines written into the user's buffer" 1 \
  "$(vn_screen | grep -c 'A configuration file has successfully been created.')"
check "the shell goes on below the closing lines" 8 "$(vn_shell_row)"
check "the program's screen gone" 0 "$(vn_screen | grep -c 'VANTORI INSTALLATION')"
check "VN.CFG" "$(printf 'D:\\WAVE\r\nD:\\MODS\r\n0021\r\n_')" "$(vn_config; printf _)"
check "no other file" "VN.CFG" "$(ls "$VN_DIR/run")"
check "terminal modes restored" "$(cat "$VN_DIR/stty.before")" "$(cat "$VN_DIR/stty.after")"

# ---------------------------------------------------------------- Ctrl-C

vn_start
vn_wait_for "Path to Wavecruiser: " 30
vn_settle
vn_type 'd:\mods'
vn_keys C-c
check "Ctrl-C: exit status" 255 "$(vn_wait_exit 20)"
check "Ctrl-C: nothing written" "" "$(ls "$VN_DIR/run")"
check "Ctrl-C: terminal modes restored" "$(cat "$VN_DIR/stty.before")" "$(cat "$VN_DIR/stty.after")"

# ---------------------------------------------------------------- read-only VN.CFG

vn_start_read_only() {
  vn_start
  printf 'old\r\n' >"$VN_DIR/run/VN.CFG"
  chmod 444 "$VN_DIR/run/VN.CFG"
}
vn_start_read_only
vn_answer_screens 'd:\mods' 'd:\wave' '' '' '' ''
vn_keys F10
check "read-only VN.CFG: exit status" 5 "$(vn_wait_exit 20)"
check "read-only VN.CFG: the run-time error in sight" 1 \
  "$(vn_screen | grep -c 'Runtime error 005 at F')"
check "read-only VN.CFG: the reason" 1 \
  "$(vn_screen | grep -c 'vninstall: cannot write VN.CFG: it is read-only')"
check "read-only VN.CFG: kept" "$(printf 'old\r\n_')" "$(vn_config; printf _)"
check "read-only VN.CFG: no other file" "VN.CFG" "$(ls "$VN_DIR/run")"

# ---------------------------------------------------------------- the console given back

# console_restore_probe runs the program on its console and compares the
# console before and after: the user's buffer and its text, the modes, the
# cursor's shape.
probe_bin=$(mktemp /tmp/vn-wine-probe-XXXXXX)
printf '#!/bin/sh\nWINEDEBUG=-all exec wine "%s" "%s" "..\\probe.txt"\n' \
  "$VN_RESTORE_PROBE" "$(winepath -w "$VN_EXE" 2>/dev/null)" >"$probe_bin"
chmod +x "$probe_bin"
saved_bin=$VN_BIN
VN_BIN=$probe_bin
for way in Ctrl-C end; do
  vn_start
  vn_wait_for "Path to Wavecruiser: " 30
  vn_settle
  if [ "$way" = Ctrl-C ]; then
    vn_keys C-c
  else
    vn_answer_screens 'd:\mods' 'd:\wave' '' '' '' ''
    vn_keys F10
  fi
  vn_wait_exit 20 >/dev/null
  check "restore after $way: every check of the probe held" 0 "$(cat "$VN_DIR/status")"
  check "restore after $way: no check failed" "" "$(grep FAIL "$VN_DIR/probe.txt" || true)"
  check "restore after $way: the program's exit" "exit $([ "$way" = end ] && echo 0 || echo 255)" \
    "$(head -1 "$VN_DIR/probe.txt" | tr -d '\r')"
done
# Ctrl-Break, which no key of wine's terminal gives, as the console's own
# event through the control handler (wine makes no Ctrl-Break event: the
# probe sends its Ctrl-C event, which takes the same way).
printf '#!/bin/sh\nWINEDEBUG=-all exec wine "%s" "%s" "..\\probe.txt" break 6000\n' \
  "$VN_RESTORE_PROBE" "$(winepath -w "$VN_EXE" 2>/dev/null)" >"$probe_bin"
vn_start
vn_wait_for "Path to Wavecruiser: " 30
vn_type 'd:\mods'
check "Ctrl-Break: exit status" 0 "$(vn_wait_exit 30)"
check "Ctrl-Break: the program ended as with Ctrl-C" "exit 255" \
  "$(grep '^exit' "$VN_DIR/probe.txt" | tr -d '\r')"
check "Ctrl-Break: no check of the probe failed" "" "$(grep FAIL "$VN_DIR/probe.txt" || true)"
check "Ctrl-Break: nothing written" "" "$(ls "$VN_DIR/run")"
VN_BIN=$saved_bin
rm -f "$probe_bin"

# ---------------------------------------------------------------- a small window

VN_COLS=70 VN_ROWS=20 vn_start
check "70 x 20: exit status" 1 "$(vn_wait_exit 30)"
check "70 x 20: the reason" 1 \
  "$(vn_screen | grep -c 'vninstall: the console window must be at least 80 x 25; it is 70 x 20')"
check "70 x 20: terminal modes as before" "$(cat "$VN_DIR/stty.before")" \
  "$(cat "$VN_DIR/stty.after")"

# ---------------------------------------------------------------- plain lines

lines_bin=$(mktemp /tmp/vn-wine-lines-XXXXXX)
printf '#!/bin/sh\nexec "%s" --lines\n' "$VN_BIN" >"$lines_bin"
chmod +x "$lines_bin"
saved_bin=$VN_BIN
VN_BIN=$lines_bin
vn_start
vn_wait_for "Path to MOD files  : []" 30
vn_type 'd:\mods'
vn_keys Enter
vn_wait_for "Path to Wavecruiser: []"
vn_type 'd:\wave'
vn_keys Enter
vn_wait_for "(N)ormal or (W)ide? [W]"
vn_type q
vn_keys Enter
vn_wait_for "Not taken; allowed: one of N, S, W, n or w."
vn_type n
vn_keys Enter Enter Enter Enter
vn_wait_for "Are the current settings correct (Y/N)? [Y]"
vn_keys Enter
check "lines on the console: exit status" 0 "$(vn_wait_exit 20)"
check "lines on the console: VN.CFG" "$(printf 'D:\\WAVE\r\nD:\\MODS\r\n0140\r\n_')" \
  "$(vn_config; printf _)"

# Ctrl-C at a question: 255, nothing written. (Ctrl-Z Enter, the end of a
# console's input, cannot be tried here: wine's console in a terminal drops
# Ctrl-Z from the line it reads; wineconsole_test.sh tries it.)
vn_start
vn_wait_for "Path to MOD files  : []" 30
vn_type 'd:\mods'
vn_keys C-c
check "lines, Ctrl-C: exit status" 255 "$(vn_wait_exit 20)"
check "lines, Ctrl-C: nothing written" "" "$(ls "$VN_DIR/run")"
VN_BIN=$saved_bin
rm -f "$lines_bin"

# ---------------------------------------------------------------- answers through a pipe

answers_dir=$(mktemp -d /tmp/vn-wine-answers-XXXXXX)
(
  cd "$answers_dir"
  printf 'mod = d:\\mods\nwave = d:\\wave\nsort = 2\n' |
    WINEDEBUG=-all timeout -k 5 60 wine "$VN_EXE" --answers - >stdout 2>stderr
  echo $? >status  # 124: still running after 60 s
)
check "answers: exit status" 0 "$(cat "$answers_dir/status")"
check "answers: VN.CFG" "$(printf 'D:\\WAVE\r\nD:\\MODS\r\n1120\r\n_')" \
  "$(cat "$answers_dir/VN.CFG"; printf _)"
check "answers: the summary's first line" "Path to MOD files:       D:\\MODS" \
  "$(head -1 "$answers_dir/stdout")"
rm -rf "$answers_dir"

vn_finish
