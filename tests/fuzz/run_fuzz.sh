#!/usr/bin/env bash
# Builds the libFuzzer targets into build-fuzz/ and runs each for a bounded
# time (seconds, default 10) with a fixed seed over a copy of its corpus, so
# that the corpus kept in tests/fuzz/corpus/ does not grow. Exits non-zero
# when a target crashes or an invariant check fails; the input that did it is
# left in build-fuzz/ as crash-*, and the target's log beside it.
#
# Usage: bash tests/fuzz/run_fuzz.sh [seconds]
set -euo pipefail
cd "$(dirname "$0")/../.."

seconds=${1:-10}
if ! [[ $seconds =~ ^[1-9][0-9]*$ ]]; then
  echo "run_fuzz: the time is a whole number of seconds, at least 1" >&2
  exit 2
fi
out=build-fuzz
cxx=${FUZZ_CXX:-clang++}
targets=(decoder_fuzz forms_fuzz terminfo_fuzz)

if ! command -v "$cxx" >/dev/null; then
  echo "run_fuzz: $cxx not found (the fuzz targets need clang with its libFuzzer runtime)" >&2
  exit 1
fi
cmake -S . -B "$out" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVN_FUZZ=ON \
  -DVN_TESTS=OFF >/dev/null
cmake --build "$out" -j"$(nproc)" --target "${targets[@]}" >/dev/null

failed=0
summary=()
for target in "${targets[@]}"; do
  name=${target%_fuzz}
  work="$out/corpus-$name"
  log="$out/$target.log"
  rm -rf "$work"
  cp -r "tests/fuzz/corpus/$name" "$work"
  max_len=1024
  if [ "$name" = terminfo ]; then
    # The machine's own entries too, where it has them: a few kilobytes
    # each, with extended parts of every terminal's making.
    max_len=8192
    for term in xterm-256color tmux-256color screen-256color linux kitty alacritty; do
      for folder in /usr/share/terminfo /lib/terminfo /etc/terminfo; do
        [ -f "$folder/${term:0:1}/$term" ] && cp "$folder/${term:0:1}/$term" "$work/system-$term" && break
      done
    done
  fi
  status=0
  # No allocation stacks and a small quarantine: much faster runs, and a crash
  # input replayed by hand gives the stacks. Leaks are the sanitizer test
  # build's to find.
  ASAN_OPTIONS=malloc_context_size=0:quarantine_size_mb=16 \
    "$out/$target" -seed=1 -max_total_time="$seconds" -timeout=25 -print_final_stats=1 \
    -detect_leaks=0 -max_len="$max_len" -artifact_prefix="$out/$target-" "$work" >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *\([0-9]*\).*/\1/p' "$log" | tail -1)
  if [ "$status" -ne 0 ] || [ -z "$runs" ]; then
    failed=$((failed + 1))
    echo "run_fuzz: $target FAILED (exit $status); the end of $log:" >&2
    tail -40 "$log" >&2
    summary+=("$target: FAILED after ${runs:-?} executions")
  else
    summary+=("$target: $runs executions in ${seconds} s ($((runs / seconds)) a second)")
  fi
done

printf '%s\n' "${summary[@]}"
echo "fuzz: $((${#targets[@]} - failed)) passed, $failed failed"
[ "$failed" -eq 0 ]
