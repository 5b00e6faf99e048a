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
  wineboot -i >/dev/null 2>&1
  wineserver -w
  echo "wineboot: $(( ($(date +%s%N) - start) / 1000000 )) ms"
fi

ctest --test-dir "$build" --output-on-failure -j"$jobs"

export VN_EXE="$PWD/$build/vninstall.exe"
export VN_RESTORE_PROBE="$PWD/$build/tests/console_restore_probe.exe"
export VN_CONSOLE_PEEK="$PWD/$build/tests/console_peek.exe"
bash tests/windows/wine_e2e_test.sh
bash tests/windows/wine_faults_test.sh
status=0
bash tests/windows/wineconsole_mouse_test.sh || status=$?
[ "$status" -eq 0 ] || [ "$status" -eq 77 ] || exit "$status"
bash tests/windows/wineconsole_test.sh || status=$?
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
