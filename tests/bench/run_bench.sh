#!/usr/bin/env bash
# Benchmarks: prints figures for the real vninstall in tmux and, in the same
# run and the same harness, for Debian's `dialog --form` with two fields of
# 30 characters. Figures and PASS/MISS against the targets are printed; the
# exit status says only whether the measuring worked.
#
#   bash tests/bench/run_bench.sh          (BENCH_STARTS=N: start runs, default 5)
#
# Bytes are what tmux's pipe-pane -O hands on from the pane (what the
# terminal gets), CPU time is utime + stime from /proc/PID/stat (and the
# exact run time from /proc/PID/schedstat), memory is VmHWM and wake-ups are
# voluntary_ctxt_switches from /proc/PID/status.
set -euo pipefail
export LC_ALL=C.UTF-8

root=$(cd "$(dirname "$0")/../.." && pwd)
build=$root/build-bench
starts=${BENCH_STARTS:-5}

# ---------------------------------------------------------------- tools and build

declare -A package_of=([tmux]=tmux [dialog]=dialog [valgrind]=valgrind
  [callgrind_control]=valgrind [perl]=perl [cmake]=cmake [python3]=python3)
missing=()
for tool in tmux dialog valgrind callgrind_control perl cmake python3; do
  command -v "$tool" >/dev/null 2>&1 || missing+=("${package_of[$tool]}")
done
perl -MTime::HiRes -e 1 2>/dev/null || missing+=(perl)
if ((${#missing[@]})); then
  packages=$(printf '%s\n' "${missing[@]}" | sort -u | tr '\n' ' ')
  echo "run_bench: this needs ${packages% }; install with: apt-get install ${packages% }" >&2
  exit 2
fi

echo "Building a Release vninstall in $build ..."
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVN_BENCH=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target vninstall wipe_bytes >/dev/null
VN=$build/vninstall
WIPE=$build/tests/wipe_bytes

# ---------------------------------------------------------------- the harness

# The end-to-end tests' tmux plumbing: a server of its own (vn_tmux), the pane
# "vn", its screen and cursor, and the clean-up of server and folder at exit.
source "$root/tests/e2e/e2e_lib.sh"
WORK=$VN_DIR
STEP_LIMIT=10  # seconds a key may take to show; more under valgrind

# Reads the pane's output as pipe-pane hands it on: the bytes into raw, and
# for each chunk its arrival time and the byte count so far into log.
cat >"$WORK/logger.pl" <<'PERL'
use strict;
use warnings;
use Time::HiRes qw(time);
my $dir = shift;
open(my $raw, '>:raw', "$dir/raw") or die;
open(my $log, '>', "$dir/log") or die;
$log->autoflush(1);
open(my $ready, '>', "$dir/ready") or die;
close($ready);
my $total = 0;
while (1) {
  my $got = sysread(STDIN, my $buffer, 65536);
  last if !$got;
  my $now = time;
  syswrite($raw, $buffer);
  $total += $got;
  printf $log "%.6f %d\n", $now, $total;
}
PERL

now_us() { echo "${EPOCHREALTIME/./}"; }

# b_start MODE DIR COMMAND...: a fresh 80 x 25 pane that runs COMMAND once
# pipe-pane listens. MODE exec: the pane's process becomes the program (its
# pid is the pane's), DIR/start holds the time of the exec. MODE child: the
# pane's shell waits for it and writes DIR/end, DIR/times and DIR/status.
b_start() {
  local mode=$1 dir=$2 command
  shift 2
  command=$(printf '%q ' "$@")
  vn_tmux kill-server 2>/dev/null || true
  rm -rf "$dir" && mkdir -p "$dir/run"
  {
    echo 'cd "$1/run"'
    echo "tmux -L $VN_SOCKET -f /dev/null wait-for go"
    echo 'export TERM=tmux-256color'
    echo 'printf "%s\n" "$EPOCHREALTIME" >"$1/start"'
    if [ "$mode" = exec ]; then
      echo "exec $command"
    else
      echo "$command"
      echo 'status=$?'
      echo 'printf "%s\n" "$EPOCHREALTIME" >"$1/end"'
      echo 'times >"$1/times"'
      echo 'echo "$status" >"$1/status"'
      echo 'exec sleep 600'
    fi
  } >"$dir/pane.sh"
  vn_tmux new-session -d -s vn -x 80 -y 25 "bash $dir/pane.sh $dir"
  vn_tmux set-option -g remain-on-exit on >/dev/null
  vn_tmux pipe-pane -O -t vn "exec perl $WORK/logger.pl $dir"
  local i
  for ((i = 0; i < 500; i++)); do
    [ -e "$dir/ready" ] && break
    sleep 0.01
  done
  [ -e "$dir/ready" ] || { echo "run_bench: pipe-pane did not start" >&2; exit 1; }
  vn_tmux wait-for -S go
}

b_bytes() { stat -c %s "$1/raw" 2>/dev/null || echo 0; }

# b_quiet DIR MS [LIMIT]: waits until the terminal got nothing for MS ms.
b_quiet() {
  local dir=$1 quiet_us=$(($2 * 1000)) limit_us=$((${3:-30} * 1000000)) began last now since
  began=$(now_us)
  last=$(b_bytes "$dir")
  since=$began
  while true; do
    sleep 0.01
    now=$(b_bytes "$dir")
    if [ "$now" != "$last" ]; then
      last=$now
      since=$(now_us)
    elif (($(now_us) - since >= quiet_us)); then
      return 0
    fi
    if (($(now_us) - began > limit_us)); then
      echo "run_bench: the output did not settle" >&2
      exit 1
    fi
  done
}

# b_step DIR KEYS...: one key step: sends it, waits until the cursor has
# moved (the program has drawn the step) and the output is quiet, so no
# two steps ever reach the program together.
b_step() {
  local dir=$1 before began
  shift
  before=$(vn_cursor)
  began=$(now_us)
  vn_keys "$@"
  while [ "$(vn_cursor)" = "$before" ]; do
    if (($(now_us) - began > STEP_LIMIT * 1000000)); then
      echo "run_bench: the key step '$*' did not move the cursor" >&2
      vn_screen >&2
      exit 1
    fi
    sleep 0.002
  done
  b_quiet "$dir" 50
}

# b_type DIR TEXT: one key step per character.
b_type() {
  local dir=$1 text=$2 i
  for ((i = 0; i < ${#text}; i++)); do b_step "$dir" -l "${text:i:1}"; done
}

# b_moves DIR N: N moves between the two fields, down and up in turn.
b_moves() {
  local dir=$1 n=$2 i
  for ((i = 0; i < n; i++)); do
    if ((i % 2 == 0)); then b_step "$dir" Down; else b_step "$dir" Up; fi
  done
}

# First complete screen: the screen shows MARKER and the output has been
# quiet for 300 ms; its end is the arrival of the last chunk before that.
# Prints "milliseconds bytes milliseconds-to-the-first-byte".
b_first_screen() {
  local dir=$1 marker=$2 limit=${3:-20}
  vn_wait_for "$marker" "$limit"
  b_quiet "$dir" 300
  awk -v start="$(cat "$dir/start")" 'NR == 1 { first = ($1 - start) * 1000 }
    END { printf "%.2f %d %.2f\n", ($1 - start) * 1000, $2, first }' "$dir/log"
}

# /proc readings of a running program.
cpu_ns() { awk '{ print $1 }' "/proc/$1/schedstat" 2>/dev/null || echo -1; }

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 }
  END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.2f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", a / b }'; }

declare -A R  # results: R[program.figure]

TICK_MS=$(awk -v hz="$(getconf CLK_TCK)" 'BEGIN { print 1000 / hz }')
TYPED='c:\vantori\mods\set1'  # 20 characters, no blanks (vninstall drops blanks)
MOVES=20
DIALOG=(dialog --form "Where are the files?" 10 60 2
  "MOD path:" 1 1 "" 1 20 30 30 "Wave path:" 2 1 "" 2 20 30 30)
VN_MARKER="Path to Wavecruiser: "
DIALOG_MARKER="Wave path:"

# ---------------------------------------------------------------- side by side

# The full run of one program: first screen, typing, moves, idle, memory.
full_run() {
  local name=$1 marker=$2 dir=$WORK/$1 first pid b0 b1 t0 t5 t10 n0 n5 n10 v0 v10
  shift 2
  b_start exec "$dir" "$@"
  first=$(b_first_screen "$dir" "$marker")
  read -r _ "R[$name.first_bytes]" _ <<<"$first"
  pid=$(vn_pane_pid)

  b0=$(b_bytes "$dir")
  b_type "$dir" "$TYPED"
  b1=$(b_bytes "$dir")
  R[$name.char_bytes]=$(ratio $((b1 - b0)) ${#TYPED})

  b_moves "$dir" "$MOVES"
  R[$name.move_bytes]=$(ratio $(($(b_bytes "$dir") - b1)) "$MOVES")

  t0=$(vn_cpu_ticks "$pid") n0=$(cpu_ns "$pid") v0=$(vn_status_field "$pid" voluntary_ctxt_switches)
  sleep 5
  t5=$(vn_cpu_ticks "$pid") n5=$(cpu_ns "$pid")
  sleep 5
  t10=$(vn_cpu_ticks "$pid") n10=$(cpu_ns "$pid") v10=$(vn_status_field "$pid" voluntary_ctxt_switches)
  R[$name.idle5_stat]=$(awk -v t=$((t5 - t0)) -v ms="$TICK_MS" 'BEGIN { print t * ms }')
  R[$name.idle10_stat]=$(awk -v t=$((t10 - t0)) -v ms="$TICK_MS" 'BEGIN { print t * ms }')
  if [ "$n0" != -1 ]; then
    R[$name.idle5_exact]=$(awk -v n=$((n5 - n0)) 'BEGIN { printf "%.3f", n / 1e6 }')
    R[$name.idle10_exact]=$(awk -v n=$((n10 - n0)) 'BEGIN { printf "%.3f", n / 1e6 }')
  fi
  R[$name.idle10_wakeups]=$((v10 - v0))
  R[$name.hwm_kb]=$(vn_status_field "$pid" VmHWM)
  R[$name.anon_kb]=$(vn_status_field "$pid" RssAnon)
  vn_tmux kill-server 2>/dev/null || true
}

echo "Measuring (about a minute) ..."
full_run vninstall "$VN_MARKER" "$VN"
full_run dialog "$DIALOG_MARKER" "${DIALOG[@]}"

# Start to first screen, the two programs in turn so that both see the
# same load.
vn_starts=() vn_first_bytes=() dialog_starts=() dialog_first_bytes=()
for ((run = 0; run < starts; run++)); do
  b_start exec "$WORK/start" "$VN"
  read -r ms _ first_byte < <(b_first_screen "$WORK/start" "$VN_MARKER")
  vn_starts+=("$ms") vn_first_bytes+=("$first_byte")
  b_start exec "$WORK/start" "${DIALOG[@]}"
  read -r ms _ first_byte < <(b_first_screen "$WORK/start" "$DIALOG_MARKER")
  dialog_starts+=("$ms") dialog_first_bytes+=("$first_byte")
done
vn_tmux kill-server 2>/dev/null || true
R[vninstall.start_ms]=$(median "${vn_starts[@]}")
R[dialog.start_ms]=$(median "${dialog_starts[@]}")
R[vninstall.first_byte_ms]=$(median "${vn_first_bytes[@]}")
R[dialog.first_byte_ms]=$(median "${dialog_first_bytes[@]}")

# ---------------------------------------------------------------- vninstall alone

# Instructions, counted by callgrind, so the same on a busy machine.
# callgrind_run DIR MARKER CHARS MOVES END_KEY COMMAND...: runs COMMAND under
# callgrind, has the count so far dumped once the first screen is complete,
# makes CHARS typed characters and MOVES moves, ends it with END_KEY and
# prints "instructions to the first screen" and "instructions in all".
callgrind_run() {
  local dir=$1 marker=$2 chars=$3 moves=$4 end_key=$5 out i first rest
  shift 5
  out=$dir/callgrind.out
  STEP_LIMIT=120
  b_start exec "$dir" valgrind -q --tool=callgrind "--callgrind-out-file=$out" "$@"
  vn_wait_for "$marker" 120
  b_quiet "$dir" 300 120
  callgrind_control --dump=first-screen "$(vn_pane_pid)" >/dev/null 2>&1
  for ((i = 0; i < 1200; i++)); do  # the dump is complete with its totals line
    grep -q '^totals:' "$out.1" 2>/dev/null && break
    sleep 0.1
  done
  b_type "$dir" "${TYPED:0:chars}"
  b_moves "$dir" "$moves"
  vn_keys "$end_key"
  for ((i = 0; i < 1200; i++)); do
    [ "$(vn_tmux display-message -p -t vn '#{pane_dead}')" = 1 ] && break
    sleep 0.1
  done
  vn_tmux kill-server 2>/dev/null || true
  STEP_LIMIT=10
  first=$(awk '$1 == "totals:" { print $2 }' "$out.1")
  rest=$(awk '$1 == "totals:" { print $2 }' "$out")
  if [ -z "$first" ] || [ -z "$rest" ]; then
    echo "run_bench: callgrind left no totals in $dir" >&2
    exit 1
  fi
  echo "$first $((first + rest))"
}

echo "Counting instructions under callgrind ..."
read -r ir_first ir_base < <(callgrind_run "$WORK/cg1" "$VN_MARKER" 4 2 C-c "$VN")
read -r _ ir_chars < <(callgrind_run "$WORK/cg2" "$VN_MARKER" 20 2 C-c "$VN")
read -r _ ir_moves < <(callgrind_run "$WORK/cg3" "$VN_MARKER" 4 18 C-c "$VN")
read -r ir_dialog_first _ < <(callgrind_run "$WORK/cg4" "$DIALOG_MARKER" 0 0 Escape "${DIALOG[@]}")
R[vninstall.first_ir]=$ir_first
R[dialog.first_ir]=$ir_dialog_first
R[vninstall.char_ir]=$(((ir_chars - ir_base) / 16))
R[vninstall.move_ir]=$(((ir_moves - ir_base) / 16))

# The wipe: its 80 frames through Render_Frame on the headless console.
while read -r key value; do R[wipe.$key]=$value; done < <("$WIPE")
if [ -z "${R[wipe.wipe_bytes]:-}" ]; then
  echo "run_bench: $WIPE gave no figures" >&2
  exit 1
fi

# A scripted walk through all four screens, as a user types (each screen's
# keys at once, as soon as the screen is there).
echo "Walking through the four screens ..."
walk=$WORK/walk
b_start child "$walk" "$VN"
vn_wait_for "$VN_MARKER"
vn_keys -l 'd:\mods'
vn_keys Tab
vn_keys -l 'd:\wave'
b_quiet "$walk" 100
before_change=$(b_bytes "$walk")
vn_keys F10
vn_wait_for "(N)ormal or (W)ide?"
b_quiet "$walk" 100
R[vninstall.change_bytes]=$(($(b_bytes "$walk") - before_change))
vn_keys -l N
vn_keys Tab
vn_keys -l N
vn_keys F10
vn_wait_for "(A)scending or (D)escending"
vn_keys -l 2
vn_keys Tab
vn_keys -l d
vn_keys F10
vn_wait_for "Current Settings"
vn_keys F10
for ((i = 0; i < 1000; i++)); do
  [ -s "$walk/status" ] && break
  sleep 0.01
done
b_quiet "$walk" 100
walk_status=$(cat "$walk/status" 2>/dev/null || echo none)
walk_config=$(od -An -c "$walk/run/VN.CFG" 2>/dev/null | tr -s ' \n' ' ' || true)
R[walk.bytes]=$(b_bytes "$walk")
R[walk.wall_ms]=$(awk -v a="$(cat "$walk/start")" -v b="$(cat "$walk/end")" \
  'BEGIN { printf "%.0f", (b - a) * 1000 }')
# The second line of `times`: the children's user and system time.
R[walk.cpu_ms]=$(sed -n 2p "$walk/times" | awk '{
  total = 0
  for (i = 1; i <= 2; i++) { split($i, p, "m"); sub("s", "", p[2]); total += p[1] * 60 + p[2] }
  printf "%.0f", total * 1000 }')
vn_tmux kill-server 2>/dev/null || true
expected_config=$(printf 'D:\\WAVE\r\nD:\\MODS\r\n0021\r\n' | od -An -c | tr -s ' \n' ' ')
walk_ok=PASS
[ "$walk_status" = 0 ] && [ "$walk_config" = "$expected_config" ] || walk_ok=MISS

# ---------------------------------------------------------------- raw pty and slow links

# The programs on a pty of 80 x 25 (TERM=xterm-256color) with the harness as
# the terminal: reading everything, or 7,000 or 960 bytes a second.
echo "On a raw pty and slow links (about 30 seconds) ..."
LINK=$root/tests/bench/pty_link.py
while read -r key value; do R[$key]=$value; done < <(python3 "$LINK" starts "$starts" "$VN" -- "${DIALOG[@]}")
for rate in 0 7000 960; do
  python3 "$LINK" vninstall "$VN" "$rate" >"$WORK/vn.$rate" &
  python3 "$LINK" dialog "$rate" -- "${DIALOG[@]}" >"$WORK/dialog.$rate" &
done
wait
for rate in 0 7000 960; do
  while read -r key value; do R[vn.$key]=$value; done <"$WORK/vn.$rate"
  while read -r key value; do R[dl.$key]=$value; done <"$WORK/dialog.$rate"
  if [ -z "${R[vn.r$rate.walk_ms]:-}" ] || [ -z "${R[dl.r$rate.walk_ms]:-}" ]; then
    echo "run_bench: the pty harness gave no figures at rate $rate" >&2
    exit 1
  fi
done

# ---------------------------------------------------------------- the table

verdict() { awk "BEGIN { exit !($1) }" && echo PASS || echo MISS; }
idle5() {  # the exact figure where the kernel has it, else utime + stime
  echo "${R[$1.idle5_exact]:-${R[$1.idle5_stat]}}"
}

row() { printf '%-44s %12s %12s  %-24s %s\n' "$@" | sed 's/ *$//'; }
echo
echo "vninstall and dialog --form, tmux $(tmux -V | cut -d' ' -f2) pane of 80 x 25," \
  "TERM=tmux-256color, $LC_ALL, $(nproc) cores"
echo
row "Figure" "vninstall" "dialog" "Target" "Result"
row "start to first complete screen, ms" "${R[vninstall.start_ms]}" "${R[dialog.start_ms]}" \
  "faster than dialog" \
  "$(verdict "${R[vninstall.start_ms]} < ${R[dialog.start_ms]}")"
row "  (median of $starts starts each)" "" "" "" ""
row "start to the first byte, ms" "${R[vninstall.first_byte_ms]}" \
  "${R[dialog.first_byte_ms]}" "" ""
row "bytes for the first screen" "${R[vninstall.first_bytes]}" "${R[dialog.first_bytes]}" "" ""
row "bytes per typed character" "${R[vninstall.char_bytes]}" "${R[dialog.char_bytes]}" \
  "<= dialog and <= 32" \
  "$(verdict "${R[vninstall.char_bytes]} <= ${R[dialog.char_bytes]} && ${R[vninstall.char_bytes]} <= 32")"
row "bytes per move between fields" "${R[vninstall.move_bytes]}" "${R[dialog.move_bytes]}" "" ""
row "CPU while waiting 5 s for a key, ms" "$(idle5 vninstall)" "$(idle5 dialog)" "< 10 ms" \
  "$(verdict "$(idle5 vninstall) < 10")"
row "  utime + stime of /proc/PID/stat, ms" "${R[vninstall.idle5_stat]}" \
  "${R[dialog.idle5_stat]}" "" ""
row "peak memory (VmHWM), kB" "${R[vninstall.hwm_kb]}" "${R[dialog.hwm_kb]}" "below dialog" \
  "$(verdict "${R[vninstall.hwm_kb]} < ${R[dialog.hwm_kb]}")"
row "  of it private (RssAnon at the end), kB" "${R[vninstall.anon_kb]}" \
  "${R[dialog.anon_kb]}" "" ""
row "instructions to the first screen" "${R[vninstall.first_ir]}" "${R[dialog.first_ir]}" \
  "<= 2.0 M (callgrind)" "$(verdict "${R[vninstall.first_ir]} <= 2000000")"
row "CPU in 10 s idle, ms" "${R[vninstall.idle10_exact]:-${R[vninstall.idle10_stat]}}" \
  "${R[dialog.idle10_exact]:-${R[dialog.idle10_stat]}}" "" ""
row "wake-ups in 10 s idle (voluntary switches)" "${R[vninstall.idle10_wakeups]}" \
  "${R[dialog.idle10_wakeups]}" "" ""
echo
row "vninstall alone" "" "" "" ""
row "instructions per typed character" "${R[vninstall.char_ir]}" "" "callgrind, 16 steps" ""
row "instructions per move between fields" "${R[vninstall.move_ir]}" "" "callgrind, 16 steps" ""
row "bytes of the 80 frames of one wipe" "${R[wipe.wipe_bytes]}" "" "onto the cleared screen" ""
row "  largest of the 80 frames" "${R[wipe.wipe_largest_frame]}" "" "" ""
row "  onto an unknown screen (first screen)" "${R[wipe.wipe_fresh_bytes]}" "" "" ""
row "bytes of a screen change on the terminal" "${R[vninstall.change_bytes]}" "" \
  "paths -> display" ""
row "  (the old screen cleared, the wipe, the new form)" "" "" "" ""
row "bytes of a scripted walk, all four screens" "${R[walk.bytes]}" "" "" ""
row "wall time of the walk, ms" "${R[walk.wall_ms]}" "" "harness waits included" ""
row "CPU time of the walk, ms" "${R[walk.cpu_ms]}" "" "" ""
row "walk ended with exit 0 and VN.CFG" "$walk_status" "" "exit 0, 24 bytes" "$walk_ok"

echo
echo "On a pty of 80 x 25, TERM=xterm-256color, the harness as the terminal; 'quit' is"
echo "Ctrl-C for both programs, to the program gone and all its output read"
echo
row "Figure" "vninstall" "dialog" "Target" "Result"
row "start to first complete screen, ms" "${R[raw.vn_start_ms]}" "${R[raw.dialog_start_ms]}" \
  "faster than dialog" "$(verdict "${R[raw.vn_start_ms]} < ${R[raw.dialog_start_ms]}")"
row "  (median of $starts starts each)" "" "" "" ""
# rate_row LABEL KEY [TARGET_RATE TARGET LIMIT]: a figure of this rate for
# both programs; at TARGET_RATE it is judged against vninstall's LIMIT.
rate_row() {
  local vn=${R[vn.r$rate.$2]} dl=${R[dl.r$rate.$2]-} target="" result=""
  if [ "${3-}" = "$rate" ]; then
    target=$4
    result=$(verdict "$vn <= $5")
  fi
  row "$1" "$vn" "$dl" "$target" "$result"
}
for rate in 0 7000 960; do
  label=$([ "$rate" = 0 ] && echo "reading everything" || echo "at $rate bytes/s")
  row "$label" "" "" "" ""
  rate_row "  bytes of the first screen" first_bytes 0 "<= 5,500" 5500
  rate_row "  first complete screen, ms" first_ms 960 "<= 3,000" 3000
  rate_row "  bytes of one screen change" change_bytes 0 "<= 5,000" 5000
  rate_row "  time of one screen change, ms" change_ms
  rate_row "  bytes of one whole pass" walk_bytes
  row "  start to the end of the walk, ms" "${R[vn.r$rate.walk_ms]}" "${R[dl.r$rate.walk_ms]}" \
    "harness waits included" ""
  rate_row "  quit to a usable terminal, ms" quit_ms 960 "<= 1,000" 1000
  row "  exit status of the walk" "${R[vn.r$rate.walk_status]}" "${R[dl.r$rate.walk_status]}" "" ""
done

# ---------------------------------------------------------------- the link matrix

# Both programs at the far end of modelled links (tests/bench/link_matrix.py):
# rates, round trips (both directions delayed, answers too) and terminals that
# answer nothing, only once or a second late. VN_BEFORE=PATH: an earlier
# vninstall measured too, shown beside.
echo
echo "The link matrix (about 3 minutes; pty of 80 x 25, TERM=xterm-256color) ..."
MATRIX=$root/tests/bench/link_matrix.py
python3 "$MATRIX" "$VN" -- "${DIALOG[@]}" >"$WORK/matrix"
if [ -n "${VN_BEFORE:-}" ]; then
  python3 "$MATRIX" "$VN_BEFORE" -- "${DIALOG[@]}" >"$WORK/matrix.before"
  python3 "$MATRIX" --table "$WORK/matrix" "$WORK/matrix.before"
else
  python3 "$MATRIX" --table "$WORK/matrix"
fi

# System calls per key, where strace is there to count them.
if command -v strace >/dev/null 2>&1; then
  echo
  while read -r key value; do R[sys.$key]=$value; done \
    < <(python3 "$root/tests/bench/syscalls_per_key.py" "$VN")
  row "system calls per typed key (strace -f)" "${R[sys.key.calls]}" "" "<= 4" \
    "$(verdict "${R[sys.key.calls]} <= 4")"
  row "  of them" "${R[sys.key.kinds]}" "" "" ""
  row "system calls per move between fields" "${R[sys.move.calls]}" "" "<= 4" \
    "$(verdict "${R[sys.move.calls]} <= 4")"
else
  echo "system calls per key: not counted (no strace; apt-get install strace)"
fi

# The real-network tier (tests/bench/real_network.py): ssh, and mosh where
# installed, through two network namespaces joined by vde_switch and
# wirefilter; it says why where it cannot run (not root, a tool missing).
echo
echo "The real-network tier (ssh through network namespaces) ..."
python3 "$root/tests/bench/real_network.py" "$VN"
