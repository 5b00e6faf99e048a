#!/usr/bin/env bash
# The terminal around the program: refusal to start, monochrome, every way
# out restoring the terminal, resize and suspend.
source "$(dirname "$0")/e2e_lib.sh"

ESC=$'\e'
dots30=$(printf '\xc2\xb7%.0s' {1..30})

# Not a terminal, no TERM: one line, exit 1, nothing sent.
status=0
out=$("$VN_BIN" </dev/null 2>"$VN_DIR/err") || status=$?
check "stdin not a terminal: exit 1" 1 "$status"
check "stdin not a terminal: nothing on stdout" "" "$out"
check "stdin not a terminal: one line" 1 "$(wc -l <"$VN_DIR/err")"

# A 70 x 20 terminal is refused with the size it has.
VN_COLS=70 VN_ROWS=20 vn_start
status=$(vn_wait_exit)
check "small terminal: exit 1" 1 "$status"
check "small terminal: says what it needs and found" yes \
  "$(vn_screen | grep -q 'at least 80 x 25; it is 70 x 20' && echo yes || echo no)"
check "small terminal: modes untouched" "$(cat "$VN_DIR/stty.before")" "$(cat "$VN_DIR/stty.after")"

# --terminal-info in a pane: what the program found out, the terminal's
# answers among it, the modes untouched and no answer left for the shell.
info_bin=$(mktemp /tmp/vn-info-XXXXXX)
printf '#!/bin/sh\nexec "%s" --terminal-info\n' "$VN_BIN" >"$info_bin"
chmod +x "$info_bin"
VN_BIN=$info_bin vn_start
check "--terminal-info: exit 0" 0 "$(vn_wait_exit)"
for line in "TERM: tmux-256color" "size: 80 x 25" "colour erase: yes" "device attributes: ESC \[ ?" \
  "terminfo entry: " "mode 2004: "; do
  check "--terminal-info: $line" yes "$(vn_screen | grep -q "^$line" && echo yes || echo no)"
done
check "--terminal-info: modes untouched" "$(cat "$VN_DIR/stty.before")" "$(cat "$VN_DIR/stty.after")"
sleep 0.3
check "--terminal-info: no answer left for the shell" "" "$(cat "$VN_DIR/leftover")"
rm -f "$info_bin"
# Not a terminal: told without asking.
status=0
out=$(TERM=xterm-256color "$VN_BIN" --terminal-info </dev/null 2>&1) || status=$?
check "--terminal-info in a pipe: exit 0" 0 "$status"
check "--terminal-info in a pipe: nothing asked" yes \
  "$(grep -q '^answers: not asked' <<<"$out" && ! grep -q $'\e' <<<"$out" && echo yes || echo no)"

# A dumb terminal gets the questions as plain lines instead (lines_test.sh has the rest).
vn_start TERM=dumb
vn_wait_for "Path to MOD files  : []"
vn_keys C-c
check "TERM=dumb: line dialogue, Ctrl-C exit status" 255 "$(vn_wait_exit)"
check "TERM=dumb: nothing written" no "$([ -e "$VN_DIR/run/VN.CFG" ] && echo yes || echo no)"

# NO_COLOR: the monochrome display, no colour SGR at all.
vn_start NO_COLOR=1
vn_wait_for "Path to Wavecruiser: "
vn_settle
colours=$(vn_screen_colours)
check "NO_COLOR: no colour codes" no \
  "$(grep -qE "${ESC}\[(3[0-7]|4[0-7]|9[0-7]|10[0-7])m" <<<"$colours" && echo yes || echo no)"
check "NO_COLOR: fields still shown" "${dots30}" "$(vn_cells 8 31 60)"
vn_keys C-c
check "NO_COLOR: Ctrl-C exit status" 255 "$(vn_wait_exit)"

# A locale that is not UTF-8: ASCII stand-ins for the boxes and the dots.
vn_start LC_ALL=C
vn_wait_for "Path to Wavecruiser: "
vn_settle
check "ASCII locale: banner frame" "+$(printf '=%.0s' {1..78})+" "$(vn_row 1)"
check "ASCII locale: empty field" "$(printf '.%.0s' {1..30})" "$(vn_cells 8 31 60)"
vn_keys C-c
vn_wait_exit >/dev/null

# Ctrl-C: "^C", exit 255, the terminal's modes as before, mouse reporting off.
vn_start
vn_wait_for "Path to Wavecruiser: "
vn_settle
vn_type 'abc'
vn_keys C-c
check "Ctrl-C: exit status" 255 "$(vn_wait_exit)"
check "Ctrl-C: terminal modes restored" "$(cat "$VN_DIR/stty.before")" "$(cat "$VN_DIR/stty.after")"
check "Ctrl-C: ^C written" yes "$(vn_screen | grep -qF '^C' && echo yes || echo no)"
check "Ctrl-C: mouse reporting off" 0 "$(vn_tmux display-message -p -t vn '#{mouse_any_flag}')"
check "Ctrl-C: cursor visible" 1 "$(vn_tmux display-message -p -t vn '#{cursor_flag}')"
check "Ctrl-C: no VN.CFG" no "$([ -e "$VN_DIR/run/VN.CFG" ] && echo yes || echo no)"

# Signals from outside end with 128 + the signal's number.
for sig in TERM:143 HUP:129 QUIT:131 INT:255; do
  name=${sig%%:*} code=${sig##*:}
  vn_start
  vn_wait_for "Path to Wavecruiser: "
  vn_settle
  kill -"$name" "$(vn_pid)"
  check "SIG$name: exit status" "$code" "$(vn_wait_exit)"
  check "SIG$name: terminal modes restored" "$(cat "$VN_DIR/stty.before")" "$(cat "$VN_DIR/stty.after")"
  check "SIG$name: the shell goes on below the screen" yes "$(vn_shell_below_screen)"
done

# A resize repaints the whole screen; too small shows a notice; nothing is lost.
vn_start
vn_wait_for "Path to Wavecruiser: "
vn_settle
vn_type 'D:\MODS'
vn_settle
vn_tmux resize-window -t vn -x 60 -y 20
vn_wait_for "at least 80 x 25"
vn_tmux resize-window -t vn -x 80 -y 25
vn_wait_for "Path to Wavecruiser: "
vn_settle
check "resize: screen whole again" "    ║    Path to MOD files  : D:\\MODS$(printf '\xc2\xb7%.0s' {1..23})              ║" \
  "$(vn_row 8)"
check "resize: banner back" "╔$(printf '═%.0s' {1..78})╗" "$(vn_row 1)"
vn_keys C-c
vn_wait_exit >/dev/null

# Ctrl-Z suspends with the terminal given back; fg repaints the whole screen.
vn_tmux kill-server 2>/dev/null || true
rm -rf "$VN_DIR" && mkdir -p "$VN_DIR/run"
cat >"$VN_DIR/rc" <<RC
PS1='\$ '
cd "$VN_DIR/run"
RC
vn_tmux new-session -d -s vn -x 80 -y 25 "bash --noprofile --rcfile $VN_DIR/rc -i"
sleep 0.3
# The program runs under a small shell of its own, which stops along with it.
cat >"$VN_DIR/job.sh" <<JOB
stty -g > "$VN_DIR/stty.before"
"$VN_BIN"
echo \$? > "$VN_DIR/status"
stty -g > "$VN_DIR/stty.after"
: > "$VN_DIR/leftover"
JOB
vn_tmux send-keys -t vn "sh $VN_DIR/job.sh" Enter
vn_wait_for "Path to Wavecruiser: "
vn_settle
vn_type 'D:\MODS'
vn_settle
vn_keys C-z
vn_wait_for "Stopped"
stopped_row=$(vn_screen | grep -n 'Stopped' | tail -1 | cut -d: -f1)
check "suspend: the shell's message below the screen" yes \
  "$([ "$stopped_row" -gt "$(vn_last_box_row)" ] && echo yes || echo "no: row $stopped_row")"
check "suspend: mouse reporting off" 0 "$(vn_tmux display-message -p -t vn '#{mouse_any_flag}')"
check "suspend: cursor visible" 1 "$(vn_tmux display-message -p -t vn '#{cursor_flag}')"
vn_tmux send-keys -t vn "clear; fg" Enter
vn_wait_for "Path to Wavecruiser: "
vn_settle
check "resume: screen repainted whole" "╔$(printf '═%.0s' {1..78})╗" "$(vn_row 1)"
check "resume: typed text kept" "D:\\MODS" "$(vn_cells 8 31 37)"
vn_keys C-c
check "resume: Ctrl-C still ends" 255 "$(vn_wait_exit)"
check "resume: modes restored at the end" "$(cat "$VN_DIR/stty.before")" "$(cat "$VN_DIR/stty.after")"

# The terminal closing under the program: it ends within a second.
vn_start
vn_wait_for "Path to Wavecruiser: "
vn_settle
pid=$(vn_pid)
vn_tmux kill-server
for ((i = 0; i < 20; i++)); do vn_alive "$pid" || break; sleep 0.05; done
check "terminal gone: program ended within a second" no "$(vn_alive "$pid" && echo yes || echo no)"

vn_finish
