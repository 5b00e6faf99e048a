#!/usr/bin/env bash
# The Windows build, tested under wine: cross-builds vninstall.exe and the
# unit tests with mingw-w64 (posix) into build-win/, runs the unit tests
# under wine, the end-to-end tests in tmux (and the mouse in wineconsole on
# a virtual X display), and makes the zip with cpack. Without the
# cross-compiler, wine or tmux it is skipped (exit 77), except in CI.
set -euo pipefail
cd "$(dirname "$0")/../.."
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8

missing=()
command -v x86_64-w64-mingw32-g++-posix >/dev/null || missing+=(g++-mingw-w64-x86-64-posix)
command -v wine >/dev/null || missing+=(wine)
command -v tmux >/dev/null || missing+=(tmux)
[ -d /usr/src/googletest ] || missing+=(googletest)
if [ ${#missing[@]} -gt 0 ]; then
  echo "skip - the Windows tier needs: ${missing[*]}"
  [ "${CI:-}" = true ] && exit 1
  exit 77
fi

build=build-win
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-posix.cmake -DVN_TESTS=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$jobs"

# A wine folder of the build's own; its first start (wineboot) is the slow part.
export WINEPREFIX="$PWD/$build/wineprefix" WINEDEBUG=-all
if [ ! -e "$WINEPREFIX/system.reg" ]; then
  start=$(date +%s%N)
  # Bounded: a wine that cannot start must say so, not hold the run.
  timeout -k 5 300 wineboot -i >/dev/null 2>&1 || { echo "FAIL - wineboot -i did not finish within 300 s"; exit 1; }
  timeout -k 5 60 wineserver -w || { echo "FAIL - the wine server did not end within 60 s of wineboot"; exit 1; }
  echo "wineboot: $(( ($(date +%s%N) - start) / 1000000 )) ms"
fi

# Each test under wine at most 120 s (ctest's own default is 1,500 s).
ctest --test-dir "$build" --output-on-failure -j"$jobs" --timeout 120

# run_bounded SECONDS SCRIPT: one script of this tier, for at most SECONDS
# (they run outside ctest and its limits): a wine that hangs is named and
# its processes ended (this prefix's only), not waited for.
run_bounded() {
  local limit=$1 script=$2 status=0
  timeout -k 10 "$limit" bash "$script" || status=$?
  if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
    echo "FAIL - $script did not end within $limit s"
    timeout 30 wineserver -k 2>/dev/null || true
  fi
  return "$status"
}

export VN_EXE="$PWD/$build/vninstall.exe"
export VN_RESTORE_PROBE="$PWD/$build/tests/console_restore_probe.exe"
export VN_CONSOLE_PEEK="$PWD/$build/tests/console_peek.exe"
export VN_PSEUDO_HOST="$PWD/$build/tests/pseudo_console_host.exe"
run_bounded 300 tests/windows/wine_e2e_test.sh
run_bounded 300 tests/windows/wine_faults_test.sh
status=0
run_bounded 300 tests/windows/pseudo_console_test.sh || status=$?
[ "$status" -eq 0 ] || [ "$status" -eq 77 ] || exit "$status"
status=0
run_bounded 120 tests/windows/wineconsole_mouse_test.sh || status=$?
[ "$status" -eq 0 ] || [ "$status" -eq 77 ] || exit "$status"
run_bounded 300 tests/windows/wineconsole_test.sh || status=$?
[ "$status" -eq 0 ] || [ "$status" -eq 77 ] || exit "$status"

(cd "$build" && rm -f vninstall-*-win64.zip && cpack -G ZIP >/dev/null)
zip=$(ls "$build"/vninstall-*-win64.zip)
listing=$(unzip -Z1 "$zip" | sort | tr '\n' ' ')
name=$(basename "$zip" .zip)
expected="$name/README.txt $name/vninstall-manual.txt $name/vninstall.exe "
if [ "$listing" != "$expected" ]; then
  echo "FAIL - $zip holds: $listing (expected: $expected)"
  exit 1
fi
echo "ok   - $zip: the program, the README and the manual as text"

# The texts as Notepad shows them: CR LF on every line, nothing but ASCII
# (a UTF-8 text would need its byte-order mark), no Linux README.
for text in README.txt vninstall-manual.txt; do
  fault=$(unzip -p "$zip" "$name/$text" | python3 -c '
import sys
data = sys.stdin.buffer.read()
lines = data.split(b"\n")
if lines[-1] == b"":
    lines.pop()
if not lines or any(not line.endswith(b"\r") for line in lines):
    print("a line without CR LF")
elif any(byte >= 0x80 for byte in data) and not data.startswith(b"\xef\xbb\xbf"):
    print("UTF-8 without a byte-order mark")
elif b"cmake" in data or b"ctest" in data:
    print("build instructions")
')
  if [ -n "$fault" ]; then
    echo "FAIL - $text in the zip: $fault"
    exit 1
  fi
  echo "ok   - $text in the zip: CR LF, as Notepad shows it"
done
readme=$(unzip -p "$zip" "$name/README.txt" | tr -d '\r')
for topic in "How to start it" "Keys" "--answers answers.txt" "Exit codes" "%ERRORLEVEL%" \
  "Press any key to close this window."; do
  if ! grep -qF -- "$topic" <<<"$readme"; then
    echo "FAIL - README.txt in the zip does not tell: $topic"
    exit 1
  fi
done
echo "ok   - README.txt in the zip: what it does, how to start it, keys, answers, exit codes"
manual=$(unzip -p "$zip" "$name/vninstall-manual.txt" | tr -d '\r')
if ! grep -q '^WINDOWS' <<<"$manual"; then
  echo "FAIL - the manual in the zip has no section on Windows"
  exit 1
fi
echo "ok   - the manual in the zip tells what differs on Windows"

# The version resource that Explorer's Properties show, and the manifest.
version=$(strings -el "$build/vninstall.exe" | grep -A1 -x ProductVersion | tail -1)
expected_version=$(WINEDEBUG=-all wine "$build/vninstall.exe" --version </dev/null | tr -d '\r')
if [ "vninstall $version" != "$expected_version" ]; then
  echo "FAIL - the version resource says '$version'; the program: '$expected_version'"
  exit 1
fi
if ! grep -qa 'longPathAware' "$build/vninstall.exe"; then
  echo "FAIL - vninstall.exe has no manifest"
  exit 1
fi
echo "ok   - vninstall.exe: version resource $version and its manifest"
