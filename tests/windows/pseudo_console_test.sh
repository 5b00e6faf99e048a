#!/usr/bin/env bash
# The pseudo console tier: pseudo_console_test.py drives vninstall.exe in a
# pseudo console made by pseudo_console_host.exe under wine and reads what
# it sends with pyte. VN_EXE names the program, VN_PSEUDO_HOST the host,
# WINEPREFIX the wine folder. Without pyte (python3-pyte) it is skipped
# (exit 77), except in CI.
set -uo pipefail
python=
for candidate in python3 /usr/bin/python3; do
  if "$candidate" -c 'import pyte' 2>/dev/null; then
    python=$candidate
    break
  fi
done
if [ -z "$python" ]; then
  echo "skip - the pseudo console tier needs pyte (python3-pyte)"
  [ "${CI:-}" = true ] && exit 1
  exit 77
fi
exec "$python" "$(dirname "$0")/pseudo_console_test.py" "$VN_PSEUDO_HOST" "$VN_EXE"
