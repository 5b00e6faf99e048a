#!/usr/bin/env bash
# Builds the program and every test, runs them, then runs them again in a
# build with AddressSanitizer and UndefinedBehaviorSanitizer. A tier that
# fails does not keep the later ones from running: the end names each that
# failed.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
failed=()

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVN_TESTS=ON >/dev/null
cmake --build build -j"$jobs"
# A test without a limit of its own gets 300 s (ctest's default is 1,500 s).
ctest --test-dir build --output-on-failure -j"$jobs" --timeout 300 || failed+=("the tests")

# The Windows build under wine (skipped, exit 77, where mingw-w64 or wine is
# missing, except in CI).
status=0
bash tests/windows/run_wine_tests.sh || status=$?
[ "$status" -eq 0 ] || [ "$status" -eq 77 ] || failed+=("the Windows tier (exit $status)")

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DVN_SANITIZE=ON -DVN_TESTS=ON >/dev/null
cmake --build build-sanitize -j"$jobs"
ctest --test-dir build-sanitize --output-on-failure -j"$jobs" --timeout 300 ||
  failed+=("the tests under the sanitizers")
bash tests/fuzz/run_fuzz.sh 10 || failed+=("the fuzzing run")

if [ ${#failed[@]} -gt 0 ]; then
  printf 'run_all: failed: %s\n' "${failed[@]}" >&2
  exit 1
fi
echo "run_all: every tier passed"
