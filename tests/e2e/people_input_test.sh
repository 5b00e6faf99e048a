#!/usr/bin/env bash
# Input with the timings people give it: a click whose release comes in a
# later read, held buttons, a movement and a letter in one read, typed and
# pasted accented letters, keys while the window is too small.
source "$(dirname "$0")/e2e_lib.sh"

ESC=$'\e'
dot=$'\xc2\xb7'
field() { vn_cells "$1" 31 60; }
dots() { local n=$1 s=""; while ((n-- > 0)); do s+=$dot; done; printf '%s' "$s"; }
press() { vn_type "${ESC}[<$1;40;9M"; }
release() { vn_type "${ESC}[<$1;40;9m"; }
bells() { tr -cd '\a' <"$VN_DIR/output" | wc -c; }
# new_bells BEFORE: the beeps since the count BEFORE, once there is one and no
# more has come for 300 ms (at most 10 s).
new_bells() {
  local now last=-1 stable=0 i
  for ((i = 0; i < 200 && stable < 6; i++)); do
    sleep 0.05
    now=$(($(bells) - $1))
    if ((now > 0 && now == last)); then stable=$((stable + 1)); else stable=0; fi
    last=$now
  done
  echo "$now"
}

start_on_path_screen() {
  vn_start
  vn_wait_for "Path to Wavecruiser: "
  vn_settle
  pid=$(vn_pid)
}

# A click: the press, and 100 ms later the release in a write of its own.
start_on_path_screen
press 0
sleep 0.1
release 0
vn_wait_cursor "30 9"
vn_settle
check "a click moves on once" "30 9" "$(vn_cursor)"
check "after a click the program sleeps" yes "$(vn_sleeping "$pid")"
check "after a click the fields stay where they are" "30 9" "$(vn_cursor)"
vn_type 'Q'
vn_wait_cursor "31 9"
check "after a click keys are taken" "Q$(dots 29)" "$(field 10)"

# The right button beeps once per press, and the beeping stops with the release.
press 2
sleep 0.1
release 2
vn_settle
before=$(vn_output_bytes)
sleep 0.5
check "after a right click nothing more is sent" "$before" "$(vn_output_bytes)"
check "after a right click the program sleeps" yes "$(vn_sleeping "$pid")"
check "a right click moves nowhere" "31 9" "$(vn_cursor)"

# A held left button moves on every 200 ms until it is let go.
press 0
moves=0 last=$(vn_cursor)
for _ in {1..15}; do
  sleep 0.05
  now=$(vn_cursor)
  [ "$now" != "$last" ] && moves=$((moves + 1))
  last=$now
done
release 0
check "a held left button moves on more than once" yes \
  "$([ "$moves" -ge 2 ] && echo yes || echo "no ($moves moves)")"
vn_settle
at=$(vn_cursor)
check "after a held button the program sleeps" yes "$(vn_sleeping "$pid")"
check "after a held button the fields stay where they are" "$at" "$(vn_cursor)"

# Both buttons held give no code: the program waits without spinning.
press 0
press 2
sleep 0.3
check "both buttons held: the program sleeps" yes "$(vn_sleeping "$pid")"
release 0
release 2
vn_keys C-c
check "Ctrl-C after the clicks: exit status" 255 "$(vn_wait_exit)"

# A movement and a letter in one read: the move first, then the letter in
# the field moved to.
start_on_path_screen
vn_type "${ESC}[<35;40;10M"
vn_settle
vn_type "${ESC}[<35;40;13Mz"
vn_wait_cursor "31 9"
check "the movement was taken first" "$(dots 30)" "$(field 8)"
check "the letter went into the field below" "Z$(dots 29)" "$(field 10)"
# From rest, one row up is enough: the movement counts from where the
# pointer was reported last, in the call before.
vn_type "${ESC}[<35;40;12M"
vn_wait_cursor "30 7"
check "from rest one row up moves up" "30 7" "$(vn_cursor)"
vn_keys C-c
vn_wait_exit >/dev/null

# Accented letters, typed or pasted, are refused: none moves, erases, asks
# or finishes (as code page bytes they would be mouse and extended keys).
start_on_path_screen
vn_type 'AB'
for letter in 'é' 'á' 'Æ' '─' 'ü' 'ä'; do vn_type "$letter"; done
vn_type "${ESC}[200~cé ü${ESC}[201~"
vn_keys Tab
vn_wait_cursor "30 9"
check "accented letters: only the plain ones typed" "ABC$(dots 27)" "$(field 8)"
check "accented letters: no question asked" "" "$(vn_cells 24 21 59 | tr -d ' ║')"
check "accented letters: still the path screen" yes \
  "$(vn_screen | grep -qF 'Path to Wavecruiser: ' && echo yes || echo no)"
vn_keys C-c
vn_wait_exit >/dev/null

# While the window is too small the form is hidden: keys and clicks do nothing to it.
start_on_path_screen
vn_type 'AB'
vn_type "${ESC}[<35;40;9M"  # where the pointer is before the form goes
vn_wait_cursor "32 7"
vn_tmux resize-window -t vn -x 60 -y 20
vn_wait_for "at least 80 x 25"
vn_type 'xyz'
vn_keys Tab BSpace M-d
press 0
release 0
sleep 0.3
# A paste is refused with one beep, not one for each of its characters.
long=$(printf 'p%.0s' {1..200})
bells_before=$(bells)
vn_type "${ESC}[200~${long}${ESC}[201~"
check "a bracketed paste while too small: one beep" 1 "$(new_bells "$bells_before")"
bells_before=$(bells)
vn_type "$long"
check "a burst of 200 characters while too small: one beep" 1 "$(new_bells "$bells_before")"
bells_before=$(bells)
vn_type "${ESC}[200~${long}"
sleep 0.1
vn_type "${long}${ESC}[201~"
check "a paste in two reads while too small: one beep" 1 "$(new_bells "$bells_before")"
bells_before=$(bells)
vn_type 'xyz'
check "typed keys while too small: a beep each" 3 "$(new_bells "$bells_before")"
vn_type "${ESC}[<35;40;20M"  # the pointer moved far down unseen
vn_tmux resize-window -t vn -x 80 -y 25
vn_wait_for "Path to Wavecruiser: "
vn_settle
check "keys while too small: the field kept its text" "AB$(dots 28)" "$(field 8)"
check "keys while too small: the cursor kept its place" "32 7" "$(vn_cursor)"
# Where the pointer went unseen is no movement once the form is back.
vn_type "${ESC}[<35;40;20M"
vn_settle
check "a movement while too small: nothing moves afterwards" "32 7" "$(vn_cursor)"

# A button held while the window goes too small is let go: nothing moves
# unseen, and nothing moves once the form is back.
press 0
vn_tmux resize-window -t vn -x 60 -y 20
vn_wait_for "at least 80 x 25"
vn_tmux resize-window -t vn -x 80 -y 25
vn_wait_for "Path to Wavecruiser: "
vn_settle
at=$(vn_cursor)
check "a button held while too small: the program sleeps" yes "$(vn_sleeping "$pid")"
check "a button held while too small: nothing moves afterwards" "$at" "$(vn_cursor)"
release 0
vn_keys C-c
check "Ctrl-C while too small still ends" 255 "$(vn_wait_exit)"

vn_finish
