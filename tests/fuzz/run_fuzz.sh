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
out=build-fuzz
cxx=${FUZZ_CXX:-clang++}
flags=(-std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
  -Wall -Wextra -I.)

if ! command -v "$cxx" >/dev/null; then
  echo "run_fuzz: $cxx not found (the fuzz targets need clang with its libFuzzer runtime)" >&2
  exit 1
fi
mkdir -p "$out"

# Each target with exactly the sources it is linked from.
declare -A sources
sources[decoder_fuzz]="tests/fuzz/decoder_fuzz.cpp console/terminal_input.cpp"
sources[forms_fuzz]="tests/fuzz/forms_fuzz.cpp $(echo forms/*.cpp screen/*.cpp keyboard/*.cpp \
  text/*.cpp) console/pc_console.cpp console/headless_console.cpp"
targets=(decoder_fuzz forms_fuzz)

pids=()
for target in "${targets[@]}"; do
  # shellcheck disable=SC2086  # the source lists are meant to split
  "$cxx" "${flags[@]}" ${sources[$target]} -o "$out/$target" &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid"; done

failed=0
summary=()
for target in "${targets[@]}"; do
  name=${target%_fuzz}
  work="$out/corpus-$name"
  log="$out/$target.log"
  rm -rf "$work"
  cp -r "tests/fuzz/corpus/$name" "$work"
  status=0
  "$out/$target" -seed=1 -max_total_time="$seconds" -timeout=25 -print_final_stats=1 \
    -artifact_prefix="$out/$target-" "$work" >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *\([0-9]*\).*/\1/p' "$log" | tail -1)
  if [ "$status" -ne 0 ] || [ -z "$runs" ]; then
    failed=$((failed + 1))
    echo "run_fuzz: $target FAILED (exit $status); the end of $log:" >&2
    tail -40 "$log" >&2
    summary+=("$target: FAILED after ${runs:-?} executions")
  else
    summary+=("$target: $runs executions in ${seconds} s")
  fi
done

printf '%s\n' "${summary[@]}"
echo "fuzz: $((${#targets[@]} - failed)) passed, $failed failed"
[ "$failed" -eq 0 ]
