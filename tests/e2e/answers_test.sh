#!/usr/bin/env bash
# vninstall --answers: the real program with no terminal at all. Good files
# give the VN.CFG bytes that the same answers typed into the forms give (the
# files of config_test.sh and walk_test.sh); bad files give exit code 2, one
# line on standard error and no file, an old VN.CFG kept byte for byte.
source "$(dirname "$0")/e2e_lib.sh"

run="$VN_DIR/answers"
mkdir -p "$run"

# answers_run FORMAT [ARG]: the answers file made by printf FORMAT, run in $run with
# no terminal; sets status, out, err.
answers_run() {
  printf "$1" >"$run/answers.txt"
  status=0
  (cd "$run" && "$VN_BIN" --answers "${2:-answers.txt}" </dev/null >"$VN_DIR/out" 2>"$VN_DIR/err") ||
    status=$?
  out=$(cat "$VN_DIR/out")
  err=$(cat "$VN_DIR/err")
}

config() { cat "$run/VN.CFG"; printf _; }

# name | answers file | VN.CFG as the forms write it for the same answers
while IFS='|' read -r name file expected; do
  rm -f "$run/VN.CFG"
  answers_run "$file"
  check "$name: exit 0" 0 "$status"
  check "$name: VN.CFG" "$(printf "$expected"; printf _)" "$(config)"
  check "$name: nothing on standard error" "" "$err"
done <<'TABLE'
starting answers (config_test)|mod = D:\\MODS\nwave = D:\\WAVE\n|D:\\WAVE\r\nD:\\MODS\r\n1140\r\n
S everywhere (config_test)|mod=D:\\MODS\nwave=D:\\WAVE\nwidth=S\nlength=S\nsort=S\norder=S|D:\\WAVE\r\nD:\\MODS\r\n11S1\r\n
backslashes only (config_test)|# paths\n\nmod = \\\\\\\n  wave = D:\\WAVE\\\\\n|D:\\WAVE\r\n\r\n1140\r\n
a UTF-8 byte-order mark at the start|\xef\xbb\xbfmod = D:\\MODS\r\nwave = D:\\WAVE\r\n|D:\\WAVE\r\nD:\\MODS\r\n1140\r\n
the walk's answers (walk_test)|mod = d:\\mods\r\nwave = d:\\wa ve\r\nwidth = N\r\nlength = N\r\nsort = 2\r\norder = d\r\n|D:\\WAVE\r\nD:\\MODS\r\n0021\r\n
TABLE

answers_run 'mod = d:\\mods\nwave = d:\\wave\nwidth = n\nsort = 5\n'
check "summary: six lines on standard output" "$(printf '%s\n' \
  'Path to MOD files:       D:\MODS' \
  'Path to Wavecruiser:     D:\WAVE' \
  'Initial display width:   NORMAL' \
  'Initial display length:  ZOOMED' \
  'Initial sort method:     SIZE ORDER' \
  'Initial sort order:      ASCENDING')" "$out"

# Standard input.
rm -f "$run/VN.CFG"
status=0
(cd "$run" && printf 'mod = A\nwave = B\n' | "$VN_BIN" --answers - >/dev/null 2>&1) || status=$?
check "standard input: exit 0" 0 "$status"
check "standard input: VN.CFG" "$(printf 'B\r\nA\r\n1140\r\n_')" "$(config)"

# name | answers file | the line on standard error
while IFS='|' read -r name file message; do
  printf 'old\r\nconfiguration' >"$run/VN.CFG"
  answers_run "$file"
  check "$name: exit 2" 2 "$status"
  check "$name: the message" "$message" "$err"
  check "$name: nothing on standard output" "" "$out"
  check "$name: old VN.CFG kept" "$(printf 'old\r\nconfiguration_')" "$(config)"
done <<'TABLE'
unknown name|mod = A\nwave = B\ncolour = blue\n|vninstall: answers.txt, line 3: colour: unknown name; allowed: mod, wave, width, length, sort, order
refused letter|mod = A\nwave = B\nwidth = s\n|vninstall: answers.txt, line 3: width: "s" is refused; allowed: one of N, S, W, n or w
path over 30|mod = ABCDEFGHIJKLMNOPQRSTUVWXYZ12345\nwave = B\n|vninstall: answers.txt, line 1: mod: "ABCDEFGHIJKLMNOPQRSTUVWXYZ12345" is too long; allowed: up to 30 characters (blanks are left out)
missing path|wave = B\n|vninstall: answers.txt, line 2: mod: missing (end of file); allowed: up to 30 characters (blanks are left out)
not name = value|mod A\n|vninstall: answers.txt, line 1: "mod A" is not name = value; allowed: name = value, with a name of mod, wave, width, length, sort, order
not text|mod = A\nwave = B\n\001\002\n|vninstall: answers.txt, line 3: not a line of text (a control character or byte 0); allowed: lines of text, name = value
a path beyond ASCII|mod = D:\\M\xc3\x9cSIK\nwave = B\n|vninstall: answers.txt, line 1: mod: "D:\MÜSIK" is refused: "Ü" is not taken there (nothing beyond ASCII is); allowed: up to 30 characters (blanks are left out)
a C1 control (CSI) in a value|mod = D:\\\xc2\x9b2JMODS\nwave = B\n|vninstall: answers.txt, line 1: mod: "D:\\xc2\x9b2JMODS" is refused: "\xc2\x9b" is not taken there (nothing beyond ASCII is); allowed: up to 30 characters (blanks are left out)
a C1 control as one byte in a name|\x9b2Jmod = A\n|vninstall: answers.txt, line 1: \x9b2Jmod: unknown name; allowed: mod, wave, width, length, sort, order
a line of 256 characters|#%0255d\nmod = A\n|vninstall: answers.txt, line 1: longer than 255 characters; allowed: name = value
TABLE

# A file with byte 0 (printf cannot pass it through a variable).
printf 'old' >"$run/VN.CFG"
printf 'mod = A\nwave = B\0\n' >"$run/binary.txt"
status=0
(cd "$run" && "$VN_BIN" --answers binary.txt </dev/null >/dev/null 2>"$VN_DIR/err") || status=$?
check "byte 0: exit 2" 2 "$status"
check "byte 0: the message" "vninstall: binary.txt, line 2: not a line of text (a control character or byte 0); allowed: lines of text, name = value" "$(cat "$VN_DIR/err")"
check "byte 0: old VN.CFG kept" "old_" "$(config)"

answers_run "" nowhere.txt
check "missing file: exit 2" 2 "$status"
check "missing file: the message" "vninstall: cannot read the answers file nowhere.txt: No such file or directory" "$err"

# A file name with a terminal sequence in it is named, the sequence shown escaped.
answers_run "" $'\e]0;owned\a\e[2J.txt'
check "a file name with escape sequences: exit 2" 2 "$status"
check "a file name with escape sequences: shown escaped" \
  'vninstall: cannot read the answers file \x1b]0;owned\x07\x1b[2J.txt: No such file or directory' "$err"

mkdir -p "$run/folder.txt"
answers_run "" folder.txt
check "a folder: exit 2" 2 "$status"
check "a folder: the message" "vninstall: cannot read the answers file folder.txt: Is a directory" "$err"

# A read-only folder: the file layer's error number, as with the forms.
if [ "$(id -u)" != 0 ]; then
  rm -f "$run/VN.CFG"
  printf 'mod = A\nwave = B\n' >"$run/answers.txt"
  chmod a-w "$run"
  status=0
  (cd "$run" && "$VN_BIN" --answers answers.txt </dev/null >"$VN_DIR/out" 2>"$VN_DIR/err") || status=$?
  chmod u+w "$run"
  check "read-only folder: exit 5" 5 "$status"
  check "read-only folder: the report on standard output" yes \
    "$(grep -q '^Runtime error 005 at ' "$VN_DIR/out" && echo yes || echo no)"
fi

# Options.
status=0
"$VN_BIN" --bogus </dev/null >"$VN_DIR/out" 2>"$VN_DIR/err" || status=$?
check "unknown option: exit 2" 2 "$status"
check "unknown option: named" "vninstall: unknown option --bogus" "$(head -1 "$VN_DIR/err")"
check "unknown option: the usage on standard error" yes \
  "$(grep -q '^Usage: vninstall' "$VN_DIR/err" && echo yes || echo no)"
check "unknown option: nothing on standard output" "" "$(cat "$VN_DIR/out")"
status=0
"$VN_BIN" $'--\e[31mred\xc2\x9b' </dev/null >/dev/null 2>"$VN_DIR/err" || status=$?
check "option with escape sequences: exit 2" 2 "$status"
check "option with escape sequences: shown escaped" 'vninstall: unknown option --\x1b[31mred\xc2\x9b' \
  "$(head -1 "$VN_DIR/err")"
check "option with escape sequences: no escape byte on standard error" 0 "$(tr -cd '\033' <"$VN_DIR/err" | wc -c)"
status=0
"$VN_BIN" --lines extra </dev/null >/dev/null 2>&1 || status=$?
check "extra argument: exit 2" 2 "$status"
status=0
help=$("$VN_BIN" --help </dev/null) || status=$?
check "--help: exit 0" 0 "$status"
check "--help: usage, options and exit codes" yes \
  "$(grep -q '^Usage: vninstall' <<<"$help" && grep -q -- '--answers FILE' <<<"$help" &&
    grep -q -- '--lines' <<<"$help" && grep -q '^Exit codes' <<<"$help" && echo yes || echo no)"
# Every exit code that the README's table and the manual page (as built, beside the
# program) give is in --help: each entry there begins the text or follows "; " and is
# followed by its meaning.
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
codes_in_help=$(tr '\n' ' ' <<<"$help" | sed -n 's/.*Exit codes: /; /p')
readme_codes=$(awk '/^## Exit codes/ { on = 1; next } /^## / { on = 0 }
  on && /^\| [0-9]/ { split($0, cell, "|"); sub(/^ +/, "", cell[2]); sub(/ +$/, "", cell[2]); print cell[2] }' \
  "$source_dir/README.md")
manual_codes=$(awk '/^\.SH EXIT STATUS/ { on = 1; next } /^\.SH/ { on = 0 }
  on && previous == ".TP" && /^\.B / { sub(/^\.B /, ""); print } { previous = $0 }' \
  "$(dirname "$VN_BIN")/vninstall.1")
check "the README gives the exit codes" 8 "$(grep -c . <<<"$readme_codes")"
check "the manual gives the exit codes" "$readme_codes" "$manual_codes"
while IFS= read -r code; do
  check "--help lists exit code $code" yes "$([[ $codes_in_help == *"; $code "[a-zA-Z]* ]] && echo yes || echo no)"
done <<<"$readme_codes"

check "--version" yes "$("$VN_BIN" --version </dev/null | grep -qE '^vninstall [0-9]+\.[0-9]+\.[0-9]+$' && echo yes || echo no)"

vn_finish
