#!/usr/bin/env bash
# Shared helpers for the end-to-end tests: the real vninstall in a tmux pane
# of 80 x 25, keys sent as a terminal sends them, the screen read back.
# Usage: source this file with VN_BIN set to the program.
set -euo pipefail
export LC_ALL=C.UTF-8  # the screen is UTF-8; character counts below are characters

VN_SOCKET="vn-e2e-$$-$RANDOM"
VN_DIR=$(mktemp -d /tmp/vn-e2e-XXXXXX)
VN_FAILURES=0

vn_tmux() { tmux -L "$VN_SOCKET" -f /dev/null "$@"; }

vn_cleanup() {
  vn_tmux kill-server 2>/dev/null || true
  rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$VN_SOCKET"  # tmux leaves its socket behind
  chmod -R u+w "$VN_DIR" 2>/dev/null || true
  rm -rf "$VN_DIR"
}
trap vn_cleanup EXIT

# vn_start [VAR=value ...]: starts vninstall in a fresh pane in a fresh folder.
# The pane's shell records the terminal modes before and after and the exit status.
vn_start() {
  local cols=${VN_COLS:-80} rows=${VN_ROWS:-25}
  vn_tmux kill-server 2>/dev/null || true
  rm -rf "$VN_DIR" && mkdir -p "$VN_DIR/run"
  local envs="" assignment
  for assignment in "$@"; do envs+=" $(printf '%q' "$assignment")"; done
  cat >"$VN_DIR/pane.sh" <<SCRIPT
cd "$VN_DIR/run"
trap : INT  # Ctrl-C at a line question reaches the whole pane; the shell lives on to record
sleep 0.2  # time for the recording of the pane's output to start
stty -g > "$VN_DIR/stty.before"
env$envs "$VN_BIN"
echo \$? > "$VN_DIR/status"
stty -g > "$VN_DIR/stty.after"
printf 'shell'
stty -icanon min 0 time 2
cat -v > "$VN_DIR/leftover"
exec sleep 600
SCRIPT
  vn_tmux new-session -d -s vn -x "$cols" -y "$rows" \
    "sh $VN_DIR/pane.sh"
  vn_tmux set-option -g default-terminal tmux-256color >/dev/null
  vn_tmux pipe-pane -t vn -O "cat > $VN_DIR/output"
}

vn_keys() { vn_tmux send-keys -t vn "$@"; }
vn_type() { vn_tmux send-keys -t vn -l "$1"; }
vn_screen() { vn_tmux capture-pane -p -t vn; }
vn_screen_colours() { vn_tmux capture-pane -p -e -t vn; }
vn_row() { vn_screen | sed -n "${1}p"; }
# vn_cells ROW FIRST LAST: the characters of columns FIRST to LAST (from 1) of a row.
vn_cells() {
  local line
  line=$(vn_row "$1")
  printf '%s' "${line:$(($2 - 1)):$(($3 - $2 + 1))}"
}
vn_cursor() { vn_tmux display-message -p -t vn '#{cursor_x} #{cursor_y}'; }
# The pane's own process (the shell, or what it became by exec).
vn_pane_pid() { vn_tmux display-message -p -t vn '#{pane_pid}'; }
# The program's process: the only child of the pane's shell while it runs.
vn_pid() { pgrep -P "$(vn_pane_pid)" | head -1; }
# vn_alive PID: the process runs (a zombie has ended; nobody may reap it here).
vn_alive() {
  local state
  state=$(ps -o stat= -p "$1" 2>/dev/null || true)
  [ -n "$state" ] && [ "${state:0:1}" != Z ]
}
# Bytes the program has written to the terminal so far.
vn_output_bytes() { wc -c <"$VN_DIR/output"; }
# How many frames went out wrapped in synchronized update.
vn_sync_frames() { grep -o $'\e\[?2026h' "$VN_DIR/output" | wc -l; }
# vn_small_sync_frames BYTES: synchronized updates of fewer bytes than BYTES.
vn_small_sync_frames() {
  perl -0777 -ne 'my $n = 0; while (/\e\[\?2026h(.*?)\e\[\?2026l/gs) { $n++ if length($1) < '"$1"' } print "$n\n"' \
    "$VN_DIR/output"
}
vn_config() { cat "$VN_DIR/run/VN.CFG"; }

# The row (from 1) where the shell's output after the program begins.
vn_shell_row() { vn_screen | grep -n '^shell' | tail -1 | cut -d: -f1; }
# The last row (from 1) that shows part of a box the program drew; 0 for none.
vn_last_box_row() {
  local row
  row=$(vn_screen | grep -n '[║═╔╗╚╝]' | tail -1 | cut -d: -f1)
  echo "${row:-0}"
}
# yes when the shell goes on at column 1 of a line below everything the
# program drew (and below the line LINE_TEXT, when given, such as a reason).
vn_shell_below_screen() {
  local shell box reason
  shell=$(vn_shell_row)
  box=$(vn_last_box_row)
  [ -n "$shell" ] && [ "$shell" -gt "$box" ] || { echo "no: shell row ${shell:-none}, box to row $box"; return; }
  if [ -n "${1:-}" ]; then
    reason=$(vn_screen | grep -nF -- "$1" | tail -1 | cut -d: -f1)
    [ -n "$reason" ] && [ "$reason" -gt "$box" ] && [ "$reason" -lt "$shell" ] ||
      { echo "no: '$1' on row ${reason:-none}, box to row $box, shell on row $shell"; return; }
  fi
  echo yes
}

# CPU time (utime + stime, clock ticks, read after the process name, which
# may hold blanks) and voluntary context switches (the wake-ups of a process
# that sleeps) of a process so far.
vn_cpu_ticks() { sed 's/.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }
# vn_status_field PID NAME: a field of /proc/PID/status.
vn_status_field() { awk -v key="$2:" '$1 == key { print $2 }' "/proc/$1/status"; }
vn_wakeups() { vn_status_field "$1" voluntary_ctxt_switches; }
# vn_idle PID SECONDS: "ticks wake-ups" the process used over that time.
vn_idle() {
  local t0 w0
  t0=$(vn_cpu_ticks "$1") w0=$(vn_wakeups "$1")
  sleep "$2"
  echo "$(($(vn_cpu_ticks "$1") - t0)) $(($(vn_wakeups "$1") - w0))"
}
# vn_sleeping PID: "yes" when the process used under 5 ticks of CPU and did
# not wake up in a second.
vn_sleeping() {
  local ticks wakeups
  read -r ticks wakeups < <(vn_idle "$1" 1)
  if ((ticks < 5 && wakeups == 0)); then echo yes; else echo "no: $ticks ticks, $wakeups wake-ups"; fi
}

# vn_colour_at ROW COL: "fg bg" of a cell as SGR numbers (39/49 for the
# defaults), read from capture-pane -e, which sends only changes, so the
# state is followed from the top of the screen.
vn_colour_at() {
  local want_row=$1 want_col=$2 fg=39 bg=49 row=0 line i ch params p
  while IFS= read -r line; do
    row=$((row + 1))
    local col=0
    i=0
    while ((i < ${#line})); do
      ch=${line:i:1}
      if [ "$ch" = $'\e' ] && [ "${line:i+1:1}" = "[" ]; then
        params=${line:i+2}
        params=${params%%m*}
        i=$((i + 3 + ${#params}))
        IFS=';' read -ra p <<<"${params:-0}"
        local k=0
        while ((k < ${#p[@]})); do
          case ${p[k]} in
            0 | "") fg=39 bg=49 ;;
            3[0-7] | 9[0-7] | 39) fg=${p[k]} ;;
            4[0-7] | 10[0-7] | 49) bg=${p[k]} ;;
            38) fg="38;${p[k + 1]};${p[k + 2]}"; k=$((k + 2)) ;;
            48) bg="48;${p[k + 1]};${p[k + 2]}"; k=$((k + 2)) ;;
          esac
          k=$((k + 1))
        done
        continue
      fi
      col=$((col + 1))
      if ((row == want_row && col == want_col)); then
        echo "$fg $bg"
        return 0
      fi
      i=$((i + 1))
    done
    ((row >= want_row)) && break
  done < <(vn_screen_colours)
  echo "none"
}

# vn_wait_for TEXT [seconds]: waits until TEXT is on the screen.
vn_wait_for() {
  local text=$1 limit=${2:-10} i
  for ((i = 0; i < limit * 20; i++)); do
    if vn_screen | grep -qF -- "$text"; then return 0; fi
    sleep 0.05
  done
  echo "timed out waiting for: $text" >&2
  vn_screen >&2
  return 1
}

# vn_wait_row ROW TEXT: waits until row ROW (from 1) holds TEXT.
vn_wait_row() {
  local row=$1 text=$2 i
  for ((i = 0; i < 200; i++)); do
    if vn_row "$row" | grep -qF -- "$text"; then return 0; fi
    sleep 0.05
  done
  echo "timed out waiting for row $row: $text" >&2
  vn_screen >&2
  return 1
}

# vn_wait_exit [seconds]: waits for the program's end and prints its exit status.
vn_wait_exit() {
  local limit=${1:-10} i
  for ((i = 0; i < limit * 20; i++)); do
    if [ -e "$VN_DIR/leftover" ] && [ -s "$VN_DIR/stty.after" ]; then
      sleep 0.3  # the read of leftover input takes 0.2 s
      cat "$VN_DIR/status"
      return 0
    fi
    sleep 0.05
  done
  echo "timed out waiting for the program to end" >&2
  vn_screen >&2
  return 1
}

# Waits until the screen and cursor have not changed for 300 ms (the program
# is waiting for a key; a mouse button's own 200 ms wait is covered).
vn_settle() {
  local before after i stable=0
  before=$(vn_screen_colours; vn_cursor)
  for ((i = 0; i < 200 && stable < 6; i++)); do
    sleep 0.05
    after=$(vn_screen_colours; vn_cursor)
    if [ "$after" = "$before" ]; then stable=$((stable + 1)); else stable=0; fi
    before=$after
  done
}

# vn_answer_screens MOD WAVE WIDTH LENGTH SORT ORDER: fills the three input
# screens (an empty letter keeps the starting answer) and waits for the summary.
vn_answer_screens() {
  vn_wait_for "Path to Wavecruiser: "
  vn_settle
  vn_type "$1"
  vn_keys Tab
  vn_type "$2"
  vn_keys F10
  vn_wait_for "(N)ormal or (W)ide?"
  vn_settle
  [ -n "$3" ] && vn_type "$3"
  vn_keys Tab
  [ -n "$4" ] && vn_type "$4"
  vn_keys F10
  vn_wait_for "(A)scending or (D)escending"
  vn_settle
  [ -n "$5" ] && vn_type "$5"
  vn_keys Tab
  [ -n "$6" ] && vn_type "$6"
  vn_keys F10
  vn_wait_for "Current Settings"
  vn_settle
}

check() {  # check DESCRIPTION EXPECTED ACTUAL
  if [ "$2" = "$3" ]; then
    echo "ok   - $1"
  else
    echo "FAIL - $1"
    echo "       expected: $(printf '%q' "$2")"
    echo "       actual:   $(printf '%q' "$3")"
    VN_FAILURES=$((VN_FAILURES + 1))
  fi
}

vn_finish() {
  if [ "$VN_FAILURES" -ne 0 ]; then
    echo "$VN_FAILURES check(s) failed"
    exit 1
  fi
}

# vn_wait_cursor "X Y": waits until the cursor stands there (0-based, as tmux counts).
vn_wait_cursor() {
  local i
  for ((i = 0; i < 200; i++)); do
    [ "$(vn_cursor)" = "$1" ] && return 0
    sleep 0.05
  done
  echo "timed out waiting for the cursor at $1 (it is at $(vn_cursor))" >&2
  return 1
}
