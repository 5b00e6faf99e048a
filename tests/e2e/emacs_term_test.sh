#!/usr/bin/env bash
# The real program in Emacs's ansi-term (TERM=eterm-color), Emacs itself in
# tmux, with the lines of docs/terminals.md that give F10 and Insert to the program:
# the whole walk (each screen finished by F10), the exact VN.CFG, and the closing screen as the program
# drew it (term.el takes CHA one column too far right; a program that moves
# by it leaves stale letters and a box with a side in the middle).
source "$(dirname "$0")/e2e_lib.sh"

if ! command -v emacs >/dev/null; then
  echo "needs emacs (apt-get install emacs-nox)"
  [ "${CI:-}" = true ] && exit 1
  exit 77
fi

mkdir -p "$VN_DIR/run"
# The lines of docs/terminals.md.
cat >"$VN_DIR/emacs.el" <<'EL'
(with-eval-after-load 'term
  (define-key term-raw-map [f10] (lambda () (interactive) (term-send-raw-string "\e[21~")))
  (define-key term-raw-map [insert] (lambda () (interactive) (term-send-raw-string "\e[2~"))))
EL
# 81 columns: Emacs keeps one for its line-continuation mark, the terminal is 80 wide.
vn_tmux new-session -d -s vn -x 81 -y 30 \
  "cd $VN_DIR/run && emacs -nw -Q -l $VN_DIR/emacs.el --eval '(ansi-term \"$VN_BIN\")'"

vn_wait_for "Path to Wavecruiser: " 20
vn_answer_screens 'D:\MODS' 'D:\WAVE' N "" 2 D
vn_keys F10
vn_wait_for "successfully been created"
vn_settle
check "ansi-term: VN.CFG" "$(printf 'D:\\WAVE\r\nD:\\MODS\r\n0121\r\n_')" \
  "$(cat "$VN_DIR/run/VN.CFG" 2>/dev/null; printf _)"
# The closing box as drawn: its sides in place, nothing left between.
blank="║$(printf '%59s' '')║"
for line in "$blank" "║    A configuration file has successfully been created.    ║" \
  "║              Run \"VN.EXE\" to enter VANTORI.               ║"; do
  check "ansi-term: the closing box has the row: $line" yes \
    "$(vn_screen | grep -qF -- "         $line" && echo yes || echo "no: $(vn_screen | grep -F '║' | head -5)")"
done
check "ansi-term: the closing box's rows are all whole" 5 "$(vn_screen | grep -cE '^ {9}║.{59}║$')"
vn_finish
