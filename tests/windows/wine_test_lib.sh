# What the Windows tier's own test scripts share; sourced, not run.
#
#   check DESCRIPTION EXPECTED ACTUAL   one line, ok or FAIL; failures counts them
#   need_tools TOOL...                  skip (exit 77) where one is missing, except in CI
#   start_x_display                     Xvfb of its own in $dir, DISPLAY set, a fresh
#                                       wine server that knows it; xvfb_pid for the clean-up

failures=0

check() {  # check DESCRIPTION EXPECTED ACTUAL
  if [ "$2" = "$3" ]; then
    echo "ok   - $1"
  else
    printf 'FAIL - %s\n       expected: %q\n       actual:   %q\n' "$1" "$2" "$3"
    failures=$((failures + 1))
  fi
}

need_tools() {
  local tool
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null; then
      echo "skip - $tool is missing"
      [ "${CI:-}" = true ] && exit 1
      exit 77
    fi
  done
}

# A display of its own: Xvfb picks a free number and says which.
start_x_display() {
  Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp >"$dir/display" 2>"$dir/xvfb.log" &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -s "$dir/display" ] && break; sleep 0.05; done
  export DISPLAY=":$(cat "$dir/display")"
  # A wine server that runs on from the terminal tests knows no display.
  wineserver -k 2>/dev/null || true
  timeout -k 5 30 wineserver -w 2>/dev/null || true
}
