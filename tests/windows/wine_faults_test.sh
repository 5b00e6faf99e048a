#!/usr/bin/env bash
# The fault suite's Windows rows, under wine: names beyond ASCII from the
# command line and a folder named beyond ASCII, runs at once in one folder,
# and runs killed during the write while a reader reads VN.CFG. What must
# hold: every run that is not killed succeeds (or waits its turn), VN.CFG is
# always one whole file, and nothing is left beside it. VN_EXE names the
# program, WINEPREFIX a wine folder made beforehand (run_wine_tests.sh).
# VN_RACE_ROUNDS (50) and VN_KILLS (50) set how many.
set -uo pipefail
export WINEDEBUG=-all
rounds=${VN_RACE_ROUNDS:-50}
kills=${VN_KILLS:-50}
dir=$(mktemp -d /tmp/vn-wine-faults-XXXXXX)
trap 'rm -rf "$dir"' EXIT
source "$(dirname "$0")/wine_test_lib.sh"


answers_a=$'mod = d:\\mods\r\nwave = d:\\wave\r\n'
config_a=$'D:\\WAVE\r\nD:\\MODS\r\n1140\r\n'
answers_b=$'mod = e:\\songs\nwave = e:\\wc\nsort = 2\n'
config_b=$'E:\\WC\r\nE:\\SONGS\r\n1120\r\n'

# Runs vninstall.exe in the folder $1 with the rest as its arguments;
# leaves status, stdout and stderr in the folder.
run_in() {
  local folder=$1
  shift
  (cd "$folder" && wine "$VN_EXE" "$@" </dev/null >stdout 2>stderr; echo $? >status)
}

# Nothing but VN.CFG (and what the test put there) beside it.
leftovers() { (cd "$1" && ls -A | grep -F '.vninstall-' | tr '\n' ' '); }

# ------------------------------------------------ names beyond ASCII

for name in 'é.txt' '答え.txt' 'Ünïcödé ファイル.txt'; do
  mkdir -p "$dir/names"
  printf '%s' "$answers_a" >"$dir/names/$name"
  rm -f "$dir/names/VN.CFG"
  run_in "$dir/names" --answers "$name"
  check "--answers $name: exit status" 0 "$(cat "$dir/names/status")"
  check "--answers $name: VN.CFG" "$config_a" "$(cat "$dir/names/VN.CFG" 2>/dev/null)"$'\n'
done
# From a .bat, which cmd reads in the console's (OEM) code page: there
# byte 82 is "é".
printf '%s' "$answers_a" >"$dir/names/é.txt"
rm -f "$dir/names/VN.CFG"
printf '@"%s" --answers \x82.txt\r\n@exit /b %%ERRORLEVEL%%\r\n' \
  "$(winepath -w "$VN_EXE" 2>/dev/null)" >"$dir/names/answers.bat"
(cd "$dir/names" && wine cmd /c answers.bat </dev/null >stdout 2>stderr; echo $? >status)
check "--answers é.txt from a .bat: exit status" 0 "$(cat "$dir/names/status")"
check "--answers é.txt from a .bat: VN.CFG" "$config_a" "$(cat "$dir/names/VN.CFG" 2>/dev/null)"$'\n'
run_in "$dir/names" --answers '無い.txt'
check "a missing answers file named beyond ASCII: exit status" 2 "$(cat "$dir/names/status")"
check "a missing answers file named beyond ASCII: the name and the reason" \
  "vninstall: cannot read the answers file 無い.txt: No such file or directory" \
  "$(cat "$dir/names/stderr")"
mkdir "$dir/names/答え.d"
run_in "$dir/names" --answers '答え.d'
check "a folder given as the answers file: the reason" \
  "vninstall: cannot read the answers file 答え.d: Is a directory" "$(cat "$dir/names/stderr")"

# ------------------------------------------------ a folder beyond ASCII

folder="$dir/Müsik 音楽 ✓"
mkdir -p "$folder"
printf '%s' "$answers_b" >"$folder/a.txt"
run_in "$folder" --answers a.txt
check "a folder named beyond ASCII: exit status" 0 "$(cat "$folder/status")"
check "a folder named beyond ASCII: VN.CFG" "$config_b" "$(cat "$folder/VN.CFG")"$'\n'
check "a folder named beyond ASCII: nothing left beside it" "" "$(leftovers "$folder")"

# ------------------------------------------------ runs at once

race="$dir/race"
mkdir -p "$race"
printf '%s' "$answers_a" >"$race/a.txt"
failed=0 broken=0 reasons=
for ((round = 0; round < rounds; round++)); do
  for i in 1 2 3 4; do
    (cd "$race" && wine "$VN_EXE" --answers a.txt </dev/null >/dev/null 2>"err$i"; echo $? >"rc$i") &
  done
  wait
  for i in 1 2 3 4; do
    if [ "$(cat "$race/rc$i")" != 0 ]; then
      failed=$((failed + 1))
      reasons+="$(cat "$race/rc$i") $(cat "$race/err$i"); "
    fi
  done
  [ "$(cat "$race/VN.CFG")"$'\n' = "$config_a" ] || broken=$((broken + 1))
done
check "4 runs at once x $rounds: every run succeeded" "0 failed" "$failed failed${reasons:+: $reasons}"
check "4 runs at once x $rounds: VN.CFG whole after each round" 0 "$broken"
check "4 runs at once: nothing left beside VN.CFG" "" "$(leftovers "$race")"

# ------------------------------------------------ kills during the write, with a reader

# Two answers files by turns; the reader, in a loop of its own, takes any
# VN.CFG that is not one of the two whole contents for a fault.
kill_dir="$dir/kills"
mkdir -p "$kill_dir"
printf '%s' "$answers_a" >"$kill_dir/a.txt"
printf '%s' "$answers_b" >"$kill_dir/b.txt"
printf '%s' "$config_a" >"$kill_dir/VN.CFG"
(
  seen=0 wrong=0
  while [ ! -e "$dir/stop-reader" ]; do
    content=$(cat "$kill_dir/VN.CFG" 2>/dev/null; printf _)
    if [ "$content" != "${config_a}_" ] && [ "$content" != "${config_b}_" ]; then
      wrong=$((wrong + 1))
      printf '%q\n' "$content" >>"$dir/reader-wrong"
    fi
    seen=$((seen + 1))
  done
  echo "$seen $wrong" >"$dir/reader"
) &
reader=$!
# A kill at any moment of a run's life, the write at its end among them.
start=$(date +%s%N)
run_in "$kill_dir" --answers a.txt
life_ms=$(( ($(date +%s%N) - start) / 1000000 + 20 ))
killed=0 finished=0 other=
for ((n = 0; n < kills; n++)); do
  file=a.txt
  ((n % 2)) && file=b.txt
  (cd "$kill_dir" && exec wine "$VN_EXE" --answers "$file" </dev/null >/dev/null 2>&1) &
  run=$!
  sleep "$((RANDOM % life_ms / 1000)).$(printf '%03d' $((RANDOM % life_ms % 1000)))"
  if kill -KILL "$run" 2>/dev/null; then
    wait "$run" 2>/dev/null
    status=$?
  else
    wait "$run"
    status=$?
  fi
  case $status in
    0) finished=$((finished + 1)) ;;
    137) killed=$((killed + 1)) ;;
    *) other+="$status " ;;
  esac
done
touch "$dir/stop-reader"
wait "$reader"
read -r seen wrong <"$dir/reader"
echo "     $kills runs of about $life_ms ms: $killed killed, $finished finished; the reader read VN.CFG $seen times"
check "kills: every run ended by the kill or finished" "" "$other"
check "kills: the reader never saw VN.CFG other than whole" 0 "$wrong"
run_in "$kill_dir" --answers b.txt
check "kills: the next run succeeds" 0 "$(cat "$kill_dir/status")"
check "kills: VN.CFG is its content" "$config_b" "$(cat "$kill_dir/VN.CFG")"$'\n'
check "kills: nothing of the killed runs left beside VN.CFG" "" "$(leftovers "$kill_dir")"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
