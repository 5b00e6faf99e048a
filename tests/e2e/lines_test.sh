#!/usr/bin/env bash
# vninstall --lines, and vninstall when TERM=dumb: the dialogue as plain
# lines, driven through a pipe and through a terminal (a tmux pane). Its
# output is lines of text only: every byte is checked.
source "$(dirname "$0")/e2e_lib.sh"

run="$VN_DIR/lines"
mkdir -p "$run"

# lines_run INPUT-FORMAT [VAR=value ...]: --lines with printf INPUT-FORMAT piped in.
lines_run() {
  local input=$1
  shift
  status=0
  (cd "$run" && printf "$input" | env "$@" "$VN_BIN" --lines >"$VN_DIR/out" 2>"$VN_DIR/err") ||
    status=$?
}
config() { cat "$run/VN.CFG"; printf _; }
# Every byte is a printable ASCII character or a line end (LF; CR too where a
# terminal's own line discipline adds it).
plain_bytes() {
  if LC_ALL=C grep -q "[^${2:-} -~]" "$1"; then echo no; else echo yes; fi
}

# A whole pass through a pipe.
rm -f "$run/VN.CFG"
lines_run 'd:\\mods\nd:\\wave\\\\\nn\nn\n2\nd\n\n'
check "pipe: exit 0" 0 "$status"
check "pipe: VN.CFG" "$(printf 'D:\\WAVE\r\nD:\\MODS\r\n0021\r\n_')" "$(config)"
check "pipe: nothing on standard error" "" "$(cat "$VN_DIR/err")"
check "pipe: the summary" "Initial sort method:     DOS ORDER" \
  "$(grep '^Initial sort method:' "$VN_DIR/out")"
check "pipe: the question with its answer" yes \
  "$(grep -qF 'Are the current settings correct (Y/N)? [Y] ' "$VN_DIR/out" && echo yes || echo no)"
check "pipe: instructions once each" 1 "$(grep -c 'Enter the path to your MOD files' "$VN_DIR/out")"
check "pipe: only printable characters and LF" yes "$(plain_bytes "$VN_DIR/out")"
check "pipe: no escape byte at all" 0 "$(tr -cd '\033' <"$VN_DIR/out" | wc -c)"
# TERM and NO_COLOR change nothing of the lines.
cp "$VN_DIR/out" "$VN_DIR/out.plain"
lines_run 'd:\\mods\nd:\\wave\\\\\nn\nn\n2\nd\n\n' TERM=xterm-256color COLORTERM=truecolor
check "pipe: the same bytes in a colour terminal's environment" "$(md5sum <"$VN_DIR/out.plain")" \
  "$(md5sum <"$VN_DIR/out")"

# A refused answer: one line saying what is allowed, then the question again.
lines_run 'A\nB\nx\nW\n\n\n\n\n'
check "refused: exit 0" 0 "$status"
check "refused: the line and the question again" \
  "Set default directory display to (N)ormal or (W)ide? [W] Not taken; allowed: one of N, S, W, n or w." \
  "$(grep 'Not taken' "$VN_DIR/out")"
check "refused: asked again" yes \
  "$(grep -qx 'Set default directory display to (N)ormal or (W)ide? \[W\] Set default directory display to (N)ormal or (Z)oomed? \[Z\] ' "$VN_DIR/out" && echo yes || echo no)"

# "N": a second pass from the starting answers.
lines_run 'C:\\OLD\nC:\\OLDER\nN\nN\n1\nD\nn\nA\nB\n\n\n\n\n\n'
check "N: exit 0" 0 "$status"
check "N: the second pass's answers" "$(printf 'B\r\nA\r\n1140\r\n_')" "$(config)"
check "N: the paths asked again, empty" 2 "$(grep -o 'Path to MOD files  : \[\]' "$VN_DIR/out" | wc -l)"
check "N: the letters back to their starting answers" 2 \
  "$(grep -o '(N)ormal or (W)ide? \[W\]' "$VN_DIR/out" | wc -l)"

# The end of the input before the settings are confirmed: exit 1, nothing written.
printf 'old' >"$run/VN.CFG"
lines_run 'A\nB\nN\nN\n2\nD\n'
check "end of input: exit 1" 1 "$status"
check "end of input: one line on standard error" \
  "vninstall: the input ended before the settings were confirmed; nothing written" \
  "$(cat "$VN_DIR/err")"
check "end of input: old VN.CFG kept" "old_" "$(config)"

# A character beyond ASCII is named as not taken.
lines_run 'D:\\M\xc3\x9cSIK\nD:\\MODS\nB\n\n\n\n\n\n'
check "beyond ASCII: exit 0" 0 "$status"
check "beyond ASCII: named" \
  'Path to MOD files  : [] Not taken: "Ü" is not taken here (nothing beyond ASCII is); allowed: up to 30 characters (blanks are left out).' \
  "$(grep 'Not taken' "$VN_DIR/out")"

# A byte-order mark before the first answer is no part of it.
rm -f "$run/VN.CFG"
lines_run '\xef\xbb\xbfD:\\MODS\r\nB\r\n\r\n\r\n\r\n\r\n\r\n'
check "a byte-order mark: exit 0" 0 "$status"
check "a byte-order mark: the answers after it" "$(printf 'B\r\nD:\\MODS\r\n1140\r\n_')" "$(config)"

# A line longer than any answer is not text: the dialogue ends there, as at the end
# of the input, but saying why.
printf 'old' >"$run/VN.CFG"
lines_run "A\nB\n%0256d\nN\n\n\n\n\n"
check "a line of 256 characters: exit 1" 1 "$status"
check "a line of 256 characters: one line on standard error" \
  "vninstall: the input is not text: a line longer than 255 characters; nothing written" \
  "$(cat "$VN_DIR/err")"
check "a line of 256 characters: old VN.CFG kept" "old_" "$(config)"

# Answers that are never taken, for ever (`yes`): the dialogue ends after 1,000 of
# them in a row instead of asking for ever.
printf 'old' >"$run/VN.CFG"
status=0
(cd "$run" && timeout 10 sh -c 'yes x | "$0" --lines' "$VN_BIN" >"$VN_DIR/out" 2>"$VN_DIR/err") ||
  status=$?
check "yes x: exit 1" 1 "$status"
check "yes x: one line on standard error" \
  "vninstall: no usable answer in 1000 lines in a row; nothing written" "$(cat "$VN_DIR/err")"
check "yes x: old VN.CFG kept" "old_" "$(config)"

# Through a terminal: TERM=dumb without options, typed as a user types.
line_wait() { vn_wait_for "$1" && vn_settle; }
rm -f "$VN_DIR/run/VN.CFG"
vn_start TERM=dumb
line_wait "Path to MOD files  : []"
vn_type 'd:\mods'
vn_keys Enter
line_wait "Path to Wavecruiser: []"
vn_type 'd:\wave'
vn_keys Enter
line_wait "(N)ormal or (W)ide? [W]"
vn_type 'q'
vn_keys Enter
line_wait "Not taken; allowed: one of N, S, W, n or w."
check "pty: a refused answer, then the question again" \
  "Set default directory display to (N)ormal or (W)ide? [W]" "$(vn_screen | grep -v '^$' | tail -1)"
vn_type n
vn_keys Enter
line_wait "(N)ormal or (Z)oomed? [Z]"
vn_keys Enter
line_wait "(1-5) [4]"
vn_keys Enter
line_wait "order? [A]"
vn_keys Enter
line_wait "(Y/N)? [Y]"
check "pty: the summary" "Initial display width:   NORMAL" "$(vn_screen | grep '^Initial display width:')"
vn_keys Enter
check "pty: exit 0" 0 "$(vn_wait_exit)"
check "pty: VN.CFG" "$(printf 'D:\\WAVE\r\nD:\\MODS\r\n0140\r\n_')" "$(vn_config; printf _)"
check "pty: only printable characters and line ends" yes "$(plain_bytes "$VN_DIR/output" $'\r')"
check "pty: the terminal's modes untouched" "$(cat "$VN_DIR/stty.before")" "$(cat "$VN_DIR/stty.after")"

# "n" on the summary in the terminal: the second pass starts from empty paths
# and the starting letters; Ctrl-C in it writes nothing.
vn_start TERM=dumb
while IFS='|' read -r question answer; do
  line_wait "$question"
  vn_type "$answer"
  vn_keys Enter
done <<'ANSWERS'
Path to MOD files  : []|c:\old
Path to Wavecruiser: []|c:\older
(N)ormal or (W)ide? [W]|N
(N)ormal or (Z)oomed? [Z]|N
(1-5) [4]|2
order? [A]|D
ANSWERS
line_wait "(Y/N)? [Y]"
vn_type n
vn_keys Enter
vn_wait_for "Path to MOD files  : []" && vn_settle
check "pty: n starts a second pass" 2 "$(vn_tmux capture-pane -p -S - -t vn | grep -c 'Path to MOD files  : \[\]')"
vn_keys Enter
line_wait "Path to Wavecruiser: []"
vn_keys C-c
check "pty: Ctrl-C in the second pass: exit 255" 255 "$(vn_wait_exit)"
check "pty: Ctrl-C: nothing written" no "$([ -e "$VN_DIR/run/VN.CFG" ] && echo yes || echo no)"

# Ctrl-C at a question, and the end of input (Ctrl-D), with --lines in a
# terminal that could show the screen: the exit codes of the README, nothing written.
# (vn_start empties $VN_DIR, so the wrapper lives beside it.)
wrapper=$(mktemp /tmp/vn-with-lines-XXXXXX)
trap 'rm -f "$wrapper"; vn_cleanup' EXIT
printf '#!/bin/sh\nexec %q --lines\n' "$VN_BIN" >"$wrapper"
chmod +x "$wrapper"
program=$VN_BIN
VN_BIN=$wrapper
for case in "C-c 255" "C-d 1"; do
  read -r key code <<<"$case"
  vn_start
  line_wait "Path to MOD files  : []"
  vn_type 'D:\MODS'
  vn_keys Enter
  line_wait "Path to Wavecruiser: []"
  vn_keys "$key"
  check "--lines in a terminal, $key: exit $code" "$code" "$(vn_wait_exit)"
  check "--lines in a terminal, $key: nothing written" no \
    "$([ -e "$VN_DIR/run/VN.CFG" ] && echo yes || echo no)"
  check "--lines in a terminal, $key: no escape sequence" yes "$(plain_bytes "$VN_DIR/output" $'\r')"
done
VN_BIN=$program

vn_finish
