#!/usr/bin/env bash
# The real program in real terminal emulators: xterm, st, urxvt, GNU screen
# inside xterm, lxterminal (VTE), mlterm, kitty, alacritty, konsole,
# qterminal, mosh inside xterm and xterm.js in Chromium on a virtual X display, started at
# 80 x 25, driven with real X key events and clicks (xdotool), through a
# whole walk of the four screens with editing keys, Alt-D, Alt-E, a click and
# F10. Checked by the exit status, the exact bytes of VN.CFG, the terminal's
# own answers about its modes, its cursor and the column the cursor is left
# in before and after the run, which must be the same, a cursor shown after
# the end, each screen's picture against the terminal's picture of a whole
# fresh draw of it, and, in GNU screen, the colour of what it erased.
source "$(dirname "$0")/e2e_lib.sh"

for tool in Xvfb xterm st urxvt screen script xdotool import; do
  if ! command -v "$tool" >/dev/null; then
    echo "needs $tool (apt-get install xvfb xterm stterm rxvt-unicode screen xdotool imagemagick)"
    [ "${CI:-}" = true ] && exit 1
    exit 77  # skipped: this machine has no X tools
  fi
done

# xterm.js in Chromium: the npm packages in a cache beside the program,
# installed at the first run where the registry answers; without them (or
# without node or chromium) that terminal is left out, except in CI.
TERMINALS=(xterm st urxvt screen)
# lxterminal (VTE), mlterm, kitty, alacritty, konsole, qterminal and mosh
# where installed (always in CI); kitty and alacritty draw with OpenGL, here Mesa's
# software renderer.
for terminal in lxterminal mlterm kitty alacritty konsole qterminal mosh; do
  if command -v "$terminal" >/dev/null; then
    TERMINALS+=("$terminal")
  elif [ "${CI:-}" = true ]; then
    echo "needs $terminal (apt-get install $terminal)"
    exit 1
  else
    echo "$terminal: left out (not installed)"
  fi
done
XTERMJS_CACHE="$(dirname "$VN_BIN")/xtermjs-cache"
XTERMJS_MODULES="$XTERMJS_CACHE/node_modules"
# The install has its own limit, well inside the test's 180 s: the
# terminals take about a minute after it (2 s where the registry answers).
XTERMJS_NPM_SECONDS=${XTERMJS_NPM_SECONDS:-60}
XTERMJS_WHY=""  # why xterm.js cannot be run here
xtermjs_ready() {
  local status=0
  if ! command -v node >/dev/null || ! command -v npm >/dev/null || ! command -v chromium >/dev/null; then
    XTERMJS_WHY="needs node, npm and chromium"
    return 1
  fi
  if [ ! -e "$XTERMJS_MODULES/node-pty/package.json" ] || [ ! -e "$XTERMJS_MODULES/ws/package.json" ] ||
    [ ! -e "$XTERMJS_MODULES/@xterm/xterm/lib/xterm.js" ]; then
    mkdir -p "$XTERMJS_CACHE"
    timeout -k 5 "$XTERMJS_NPM_SECONDS" npm install --prefix "$XTERMJS_CACHE" --no-audit --no-fund \
      @xterm/xterm node-pty ws >"$XTERMJS_CACHE/npm.log" 2>&1 || status=$?
    if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
      XTERMJS_WHY="npm install did not end within $XTERMJS_NPM_SECONDS s: the npm registry does not answer (see $XTERMJS_CACHE/npm.log)"
      return 1
    elif [ "$status" -ne 0 ]; then
      XTERMJS_WHY="npm install failed with exit $status (see $XTERMJS_CACHE/npm.log)"
      return 1
    fi
  fi
  if ! (cd "$XTERMJS_CACHE" && timeout 20 node -e 'require("./node_modules/node-pty")') >/dev/null 2>&1; then
    XTERMJS_WHY="node-pty does not load (see $XTERMJS_CACHE/npm.log)"
    return 1
  fi
}
if [ -n "${X_ONLY:-}" ]; then
  # X_ONLY="mlterm kitty": only those, while working on them.
  read -ra TERMINALS <<<"$X_ONLY"
elif xtermjs_ready; then
  TERMINALS+=(xtermjs)
elif [ "${CI:-}" = true ]; then
  echo "xterm.js: $XTERMJS_WHY"
  exit 1
else
  echo "xterm.js: left out ($XTERMJS_WHY)"
fi

X_PIDS=()
# The pane's own process, which outlives its terminal under GNU screen and
# script: ended by its number.
x_end_pane() {
  [ -s "$VN_DIR/pane.pid" ] && kill "$(cat "$VN_DIR/pane.pid")" 2>/dev/null
  rm -f "$VN_DIR/pane.pid"
}
x_cleanup() {
  local pid i alive
  x_end_pane || true
  for pid in "${X_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  # A few seconds to end, then for good: a terminal (or the browser) that
  # does not end on SIGTERM must not hold the test until its timeout.
  for ((i = 0; i < 50; i++)); do
    alive=0
    for pid in "${X_PIDS[@]}"; do kill -0 "$pid" 2>/dev/null && alive=1; done
    ((alive)) || break
    sleep 0.1
  done
  for pid in "${X_PIDS[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  pkill -KILL -f -- "--user-data-dir=$VN_DIR/chrome" 2>/dev/null || true
  for pid in "${X_PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  # Chromium's helpers may still write into its profile for a moment.
  for ((i = 0; i < 50; i++)); do rm -rf "$VN_DIR/chrome" 2>/dev/null && break; sleep 0.1; done
  vn_cleanup
}
trap x_cleanup EXIT

# A display of its own: Xvfb picks a free number and says which.
x_display() {
  rm -f "$VN_DIR/display"
  Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp >"$VN_DIR/display" 2>>"$VN_DIR/xvfb.log" &
  XVFB_PID=$!
  X_PIDS+=($XVFB_PID)
  local i
  for ((i = 0; i < 200; i++)); do [ -s "$VN_DIR/display" ] && break; sleep 0.05; done
  export DISPLAY=":$(head -1 "$VN_DIR/display")"
  [ "$DISPLAY" != ":" ] || { echo "Xvfb did not start"; cat "$VN_DIR/xvfb.log"; exit 1; }
}
x_display

LOG="$VN_DIR/terminal.log"  # everything the terminal was sent, as it logs it

# The terminal's answers about the modes the program changes and its cursor.
cat >"$VN_DIR/query.sh" <<'QUERY'
saved=$(stty -g)
stty raw -echo
# First the cursor's column: a terminal that printed part of a sequence it
# did not take (urxvt once printed a backslash) has moved it.
printf '\033[6n'
position=""
while IFS= read -r -s -n 1 -t 5 ch; do
  position+=$ch
  [[ $position == *R ]] && break
done
modes=""
for mode in 7 1 25 66 1036 2004 1000 1002 1003 1006; do modes+="\033[?$mode\$p"; done
printf "$modes"'\033P$q q\033\\\033]12;?\033\\\033[c'
# Up to the device attributes' answer, the last to come (a colour may hold a "c").
answer=""
while IFS= read -r -s -n 1 -t 5 ch; do
  answer+=$ch
  [[ $answer =~ $'\e'\[\?[0-9\;]*c$ ]] && break
done
stty "$saved"
printf 'column %s ' "${position##*;}" >"$1"
printf '%s' "$answer" | cat -v >>"$1"
QUERY

# x_start TERMINAL: a fresh folder and the terminal running the program in it.
x_start() {
  local terminal=$1
  rm -rf "$VN_DIR/run" "$VN_DIR/status" "$VN_DIR/before" "$VN_DIR/after" "$VN_DIR/pid" "$LOG" "$LOG.in" \
    "$VN_DIR/tty"
  LOG_SEEN=0
  mkdir -p "$VN_DIR/run"
  cat >"$VN_DIR/pane.sh" <<PANE
echo \$\$ >"$VN_DIR/pane.pid"  # the pane's last sleep: GNU screen and script end with it
tty >"$VN_DIR/tty"  # the tests write to the terminal beside the program
cd "$VN_DIR/run"
# The user's own settings: a steady bar cursor in magenta, application cursor keys.
printf '\033[6 q\033]12;#ff00ff\033\\\\\033[?1h'
bash "$VN_DIR/query.sh" "$VN_DIR/before"
bash -c 'echo \$\$ >"\$1"; exec "\$2"' - "$VN_DIR/pid" "$VN_BIN"
echo \$? >"$VN_DIR/status.new"
bash "$VN_DIR/query.sh" "$VN_DIR/after"
mv "$VN_DIR/status.new" "$VN_DIR/status"
exec sleep 600
PANE
  case $terminal in
    xterm)
      LC_ALL=C.UTF-8 xterm -class VnXterm -geometry 80x25 -xrm '*metaSendsEscape: true' \
        -l -lf "$LOG" -e bash "$VN_DIR/pane.sh" 2>"$VN_DIR/terminal.err" &
      ;;
    st)
      LC_ALL=C.UTF-8 st -c VnSt -g 80x25 -o "$LOG" -e bash "$VN_DIR/pane.sh" \
        2>"$VN_DIR/terminal.err" &
      ;;
    urxvt)
      # urxvt keeps no log: what it is sent is logged on its way by script,
      # which hands everything on unchanged, answers too.
      LC_ALL=C.UTF-8 urxvt -name VnUrxvt -geometry 80x25 -fn 'xft:DejaVu Sans Mono:size=10' \
        -e script -q -f -O "$LOG" -c "bash $VN_DIR/pane.sh" 2>"$VN_DIR/terminal.err" &
      ;;
    lxterminal | mlterm | kitty | alacritty | konsole | qterminal)
      # These keep no log either: script logs on the way, as for urxvt.
      printf 'exec script -q -f -O "%s" -I "%s.in" -c "bash %s/pane.sh"\n' "$LOG" "$LOG" "$VN_DIR" \
        >"$VN_DIR/logged.sh"
      x_start_logged "$terminal" bash "$VN_DIR/logged.sh" 2>"$VN_DIR/terminal.err" &
      ;;
    xtermjs)
      # The page's server runs the pane in a pty and logs what it sends.
      rm -f "$VN_DIR/port"
      node "$(dirname "$0")/xtermjs_page.js" "$XTERMJS_MODULES" "$VN_DIR/port" "$LOG" \
        bash "$VN_DIR/pane.sh" >"$VN_DIR/node.log" 2>&1 &
      X_PIDS+=($!)
      local i
      for ((i = 0; i < 200; i++)); do [ -s "$VN_DIR/port" ] && break; sleep 0.05; done
      # A fresh profile each time: the last one's helpers may still be writing.
      chromium --no-sandbox --test-type --class=VnXtermjs --user-data-dir="$VN_DIR/chrome/$RANDOM" \
        --no-first-run --disable-gpu --window-size=900,600 \
        --app="http://127.0.0.1:$(cat "$VN_DIR/port")/" >"$VN_DIR/terminal.err" 2>&1 &
      ;;
    mosh)
      x_start_mosh
      ;;
    screen)
      # GNU screen as it comes (no .screenrc), inside xterm, which logs what
      # screen sends it.
      LC_ALL=C.UTF-8 xterm -class VnScreen -geometry 80x25 -xrm '*metaSendsEscape: true' \
        -l -lf "$LOG" -e env SCREENRC=/dev/null screen -q bash "$VN_DIR/pane.sh" \
        2>"$VN_DIR/terminal.err" &
      ;;
  esac
  X_PIDS+=($!)
  local by=--class
  local name="Vn${terminal^}"
  case $terminal in
    urxvt) by=--classname ;;                      # its class is always URxvt
    lxterminal) name=lxterminal by=--classname ;; # GTK's own: the program's name
    konsole | qterminal) name=$terminal by=--classname ;;
  esac
  x_find_window "$terminal" "$by" "$name" "${X_PIDS[-1]}"
  if [ -z "$WINDOW" ] && ! xdotool getdisplaygeometry >/dev/null 2>&1 && [ -z "${X_RESTARTED:-}" ]; then
    # The X server itself went away (it happened once in CI, between two
    # terminals): said loudly, a new one once, and this terminal again.
    echo "the X display went away before $terminal started; Xvfb's log:" >&2
    tail -20 "$VN_DIR/xvfb.log" >&2
    X_RESTARTED=1
    x_display
    x_start "$terminal"
    return
  fi
  if [ -z "$WINDOW" ] && [ -z "${X_START_AGAIN:-}" ] &&
    grep -qiE "XOpenDisplayFailed|cannot open display|can't open display|could not connect to display" \
      "$VN_DIR/terminal.err" 2>/dev/null; then
    # The terminal could not open the display the others use (alacritty did
    # once in CI, under the sanitizers' load), so the program never ran in
    # it: said, and started once more.
    echo "$terminal could not open the display; started once more" >&2
    X_START_AGAIN=1
    x_start "$terminal"
    local started=$?
    X_START_AGAIN=
    return $started
  fi
  [ -n "$WINDOW" ] || return 1
  x_start_sized "$terminal"
  if ! timeout "$X_WINDOW_SECONDS" xdotool windowfocus --sync "$WINDOW"; then
    echo "$terminal: its window did not take the focus within $X_WINDOW_SECONDS s" >&2
    return 1
  fi
}

# x_find_window TERMINAL BY NAME PID: sets WINDOW to the terminal's visible
# window, waiting at most X_WINDOW_SECONDS (2 s once its process, PID, has
# ended); without one, says which terminal and why.
X_WINDOW_SECONDS=${X_WINDOW_SECONDS:-20}
x_find_window() {
  local terminal=$1 by=$2 name=$3 pid=$4 i limit=$((X_WINDOW_SECONDS * 10)) why
  why="no window within $X_WINDOW_SECONDS s"
  for ((i = 0; i < limit; i++)); do
    WINDOW=$(xdotool search --onlyvisible "$by" "$name" 2>/dev/null | head -1) || WINDOW=""
    [ -n "$WINDOW" ] && return 0
    if ((limit > i + 20)) && ! kill -0 "$pid" 2>/dev/null; then
      limit=$((i + 20))
      why="its process ended without a window"
    fi
    sleep 0.1
  done
  echo "$terminal: $why; what it said:" >&2
  tail -20 "$VN_DIR/terminal.err" >&2 2>/dev/null || true
}

# x_start_sized TERMINAL: qterminal takes no size to start with; its window
# is brought to 80 x 25 cells, as the pane's terminal says (about 10 x 24
# pixels a cell), and the size it shows after a resize is let go (konsole
# shows its size too as it starts). A window not found the first time (the
# display busy under load) is looked for again.
x_start_sized() {
  [ "$1" = konsole ] && sleep 1.5
  [ "$1" = qterminal ] || return 0
  local tries=0
  while [ -z "$WINDOW" ] && ((tries++ < 5)); do
    sleep 0.5
    WINDOW=$(xdotool search --onlyvisible --classname qterminal 2>/dev/null | head -1) || WINDOW=""
  done
  [ -n "$WINDOW" ] || return 0
  local width=1000 height=720 i size rows cols
  for ((i = 0; i < 8; i++)); do
    xdotool windowsize --sync "$WINDOW" $width $height 2>/dev/null ||
      xdotool windowsize "$WINDOW" $width $height 2>/dev/null || true
    sleep 0.3
    size=$(stty -F "$(cat "$VN_DIR/tty" 2>/dev/null)" size 2>/dev/null) || continue
    rows=${size% *} cols=${size#* }
    ((rows == 25 && cols == 80)) && break
    width=$((width - (cols - 80) * 10)) height=$((height - (rows - 25) * 24))
  done
  sleep 1.5
}

# mosh inside xterm: mosh-server on this machine runs the pane, logged by
# script (what mosh-client sends xterm is mosh's own drawing), and ends with
# it; mosh-client shows it, predicting nothing.
x_start_mosh() {
  local connect
  connect=$(LC_ALL=C.UTF-8 mosh-server new -i 127.0.0.1 -p 60001:60999 -l LC_ALL=C.UTF-8 -- \
    script -q -f -O "$LOG" -I "$LOG.in" -c "bash $VN_DIR/pane.sh" 2>"$VN_DIR/mosh.err" |
    grep '^MOSH CONNECT')
  read -r _ _ MOSH_PORT MOSH_KEY <<<"$connect"
  X_PIDS+=($(grep -o 'pid = [0-9]*' "$VN_DIR/mosh.err" | grep -o '[0-9]*$'))
  LC_ALL=C.UTF-8 MOSH_KEY=$MOSH_KEY MOSH_PREDICTION_DISPLAY=never xterm -class VnMosh -geometry 80x25 \
    -xrm '*metaSendsEscape: true' -e mosh-client 127.0.0.1 "$MOSH_PORT" 2>"$VN_DIR/terminal.err" &
}

# x_start_logged TERMINAL COMMAND...: the terminals that run COMMAND logged by script.
x_start_logged() {
  local terminal=$1
  shift
  case $terminal in
    lxterminal)
      # F10 and Alt for the program, not for lxterminal's menus.
      mkdir -p "$VN_DIR/config/lxterminal"
      printf '[general]\ndisablef10=true\ndisablealt=true\n' >"$VN_DIR/config/lxterminal/lxterminal.conf"
      LC_ALL=C.UTF-8 XDG_CONFIG_HOME="$VN_DIR/config" exec lxterminal --no-remote --geometry=80x25 \
        -e "$*"
      ;;
    mlterm)
      LC_ALL=C.UTF-8 exec mlterm -N VnMlterm -g 80x25 -O none -k esc -e "$@"
      ;;
    kitty)
      LC_ALL=C.UTF-8 LIBGL_ALWAYS_SOFTWARE=1 exec kitty --config NONE --class VnKitty \
        -o initial_window_width=80c -o initial_window_height=25c -o remember_window_size=no "$@"
      ;;
    konsole)
      # konsole and qterminal (Qt) as root on the virtual display: xcb, no D-Bus.
      LC_ALL=C.UTF-8 QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME="$VN_DIR/config" exec konsole --nofork \
        --hide-menubar --hide-tabbar -p TerminalColumns=80 -p TerminalRows=25 -e "$@"
      ;;
    qterminal)
      # It starts small, until the test sizes its window: the pane waits for 80 x 25.
      printf '%s\n' 'for i in $(seq 200); do set -- $(stty size); ((${1:-0} >= 25 && ${2:-0} >= 80)) && break; sleep 0.05; done' \
        "exec $*" >"$VN_DIR/sized.sh"
      LC_ALL=C.UTF-8 QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME="$VN_DIR/config" exec qterminal \
        -e bash "$VN_DIR/sized.sh"
      ;;
    alacritty)
      LC_ALL=C.UTF-8 LIBGL_ALWAYS_SOFTWARE=1 exec alacritty --config-file /dev/null --class VnAlacritty \
        -o window.dimensions.columns=80 -o window.dimensions.lines=25 -e "$@"
      ;;
  esac
}

# x_wait_for TEXT: waits until the terminal has been sent TEXT (since the
# last wait) and nothing more for 300 ms: the program is waiting for a key
# on that screen. The output link's device-attributes question may come in
# the middle of a word and draws nothing: it is left out of the search.
LOG_SEEN=0
x_wait_for() {
  local i size=-1 quiet=0 now
  for ((i = 0; i < 600; i++)); do
    if [ -e "$LOG" ] && tail -c +$((LOG_SEEN + 1)) "$LOG" | LC_ALL=C sed 's/\x1b\[0\?c//g' | grep -qaF -- "$1"; then
      now=$(wc -c <"$LOG")
      if [ "$now" = "$size" ]; then quiet=$((quiet + 1)); else quiet=0; fi
      size=$now
      if ((quiet >= 6)); then
        LOG_SEEN=$now
        return 0
      fi
    fi
    sleep 0.05
  done
  echo "${terminal:-}: timed out waiting for the terminal to be sent: $1" >&2
  tail -c 400 "$LOG" | od -c | tail -15 >&2
  return 1
}

x_wait_status() {
  local i
  for ((i = 0; i < 600; i++)); do
    [ -s "$VN_DIR/status" ] && { cat "$VN_DIR/status"; return 0; }
    sleep 0.05
  done
  echo "${terminal:-}: timed out waiting for the program to end" >&2
  return 1
}

x_keys() { xdotool key --clearmodifiers --delay 30 "$@"; }
x_type() { xdotool type --clearmodifiers --delay 30 -- "$1"; }
# A click as a hand makes it: the release 100 ms after the press.
x_click() {
  xdotool mousemove --window "$WINDOW" 200 150 mousedown 1
  sleep 0.1
  xdotool mouseup 1
}
# The program's process, as the pane wrote it down.
x_program_pid() { cat "$VN_DIR/pid"; }
# x_resize COLUMNS ROWS: the terminal's window to that many cells.
# Each --sync wait is bounded: a window that keeps its size would hold it for ever.
x_resize() {
  timeout 10 xdotool windowsize --sync --usehints "$WINDOW" "$1" "$2" 2>/dev/null ||
    xdotool windowsize --usehints "$WINDOW" "$1" "$2"
}
# The window too small for the screen (60 x 20), and back to 80 x 25. VTE,
# kitty and alacritty give no cell size to count in: three quarters of the
# window's pixels, and then its own size again.
x_shrink() {
  eval "$(xdotool getwindowgeometry --shell "$WINDOW")"
  X_FULL_SIZE="$WIDTH $HEIGHT"
  x_resize 60 20 2>/dev/null ||
    timeout 10 xdotool windowsize --sync "$WINDOW" $((WIDTH * 3 / 4)) $((HEIGHT * 3 / 4)) ||
    echo "$terminal: the window kept its size for 10 s" >&2
}
x_unshrink() {
  # shellcheck disable=SC2086 # two numbers
  x_resize 80 25 2>/dev/null ||
    timeout 10 xdotool windowsize --sync "$WINDOW" $X_FULL_SIZE ||
    echo "$terminal: the window kept its size for 10 s" >&2
}

# The fraction of the window's pixels in the terminal's own background
# (white: xterm's default), which no cell of the program's screen has.
x_white_fraction() {
  import -window "$WINDOW" "$VN_DIR/shot.png" 2>/dev/null
  convert "$VN_DIR/shot.png" -fill black +opaque white -fill white -opaque white \
    -colorspace gray -format '%[fx:mean]' info:
}

# x_cursor_pixels: how many pixels of the window the cursor changes, at its
# brightest over a few blinks: pictures with it against one where the
# terminal was told beside the program to hide it (and then to show it).
x_cursor_pixels() {
  local i most=0 now
  printf '\033[?25l' >"$(cat "$VN_DIR/tty")"
  sleep 0.3
  import -window "$WINDOW" "$VN_DIR/hidden.png" 2>/dev/null
  printf '\033[?25h' >"$(cat "$VN_DIR/tty")"
  for ((i = 0; i < 6; i++)); do
    sleep 0.2
    import -window "$WINDOW" "$VN_DIR/shown.png" 2>/dev/null
    now=$(compare -metric AE "$VN_DIR/hidden.png" "$VN_DIR/shown.png" null: 2>&1 || true)
    now=${now%% *}
    ((now > most)) && most=$now
  done
  echo "$most"
}
# The pixels of one cell of the window.
x_cell_pixels() {
  eval "$(xdotool getwindowgeometry --shell "$WINDOW")"
  echo $((WIDTH / 80 * (HEIGHT / 25)))
}

# x_wait_drawn: until the terminal has been sent more and then nothing for
# 300 ms (a multiplexer in the middle sends its own drawing), at most 5 s.
x_wait_drawn() {
  local i size before now quiet=0
  before=$(wc -c <"$LOG")
  size=$before
  for ((i = 0; i < 100; i++)); do
    sleep 0.05
    now=$(wc -c <"$LOG")
    if [ "$now" = "$size" ] && [ "$now" != "$before" ]; then quiet=$((quiet + 1)); else quiet=0; fi
    size=$now
    ((quiet >= 6)) && break
  done
  LOG_SEEN=$size
}

# x_picture WHAT: the terminal's picture of the screen as the walk drew it
# must be its picture of one whole fresh draw of the same screen (made by
# a resize signal, which clears the terminal and draws every cell again).
# The cursor is hidden beside the program for both pictures (it may blink);
# a fault such as a repeat that repeats nothing (its character and the REP
# cut apart) shifts a row and leaves cells unseen, far more than two blocks.
x_picture() {
  local tty differ
  tty=$(cat "$VN_DIR/tty")
  printf '\033[?25l' >"$tty"
  sleep 0.3
  import -window "$WINDOW" "$VN_DIR/walked.png" 2>/dev/null
  kill -WINCH "$(x_program_pid)"
  x_wait_drawn
  printf '\033[?25l' >"$tty"
  sleep 0.3
  import -window "$WINDOW" "$VN_DIR/fresh.png" 2>/dev/null
  printf '\033[?25h' >"$tty"
  # Without the right edge, where a scrollbar shows the clear's scrollback,
  # and in blocks of 10 x 10 pixels (about a cell), their colours averaged:
  # a glyph's edges drawn a little otherwise (xterm.js) are no difference, a
  # cell in another colour or a character moved is.
  local crop
  crop=$(identify -format '%[fx:w-20]x%h+0+0' "$VN_DIR/walked.png")
  convert "$VN_DIR/walked.png[$crop]" -scale 10% "$VN_DIR/walked.blocks.png"
  convert "$VN_DIR/fresh.png[$crop]" -scale 10% "$VN_DIR/fresh.blocks.png"
  differ=$(compare -metric AE -fuzz 10% "$VN_DIR/walked.blocks.png" "$VN_DIR/fresh.blocks.png" \
    null: 2>&1 || true)
  differ=${differ%% *}
  if [ -n "${X_PICTURES:-}" ]; then
    cp "$VN_DIR/walked.png" "$X_PICTURES/$terminal-${1// /_}-walked.png"
    cp "$VN_DIR/fresh.png" "$X_PICTURES/$terminal-${1// /_}-fresh.png"
  fi
  check "$terminal: $1: the picture is that of a whole fresh draw" yes \
    "$(awk -v n="$differ" 'BEGIN { print (n != "" && n <= 2) ? "yes" : "no: " n " blocks of 10 x 10 pixels differ" }')"
}

# x_right_click_unreleased TERMINAL: in qterminal a right click, whose
# release it never reports (nor motion): the keys that follow must be taken.
x_right_click_unreleased() {
  [ "$1" = qterminal ] || return 0
  xdotool mousemove --window "$WINDOW" 300 200 click 3
  sleep 0.3
  check "qterminal: the right press came without its release" yes \
    "$(grep -qaE $'\e\\[<2;[0-9]+;[0-9]+M' "$LOG.in" 2>/dev/null &&
      ! grep -qaE $'\e\\[<2;[0-9]+;[0-9]+m' "$LOG.in" && echo yes || echo no)"
}

# x_cursor_after_end: "yes" when the terminal shows a cursor after the end:
# the pictures as the end left it (over a few blinks) against one with the
# cursor hidden beside the program (konsole once hid it at the mode restore).
x_cursor_after_end() {
  local i most=0 now tty
  tty=$(cat "$VN_DIR/tty")
  for ((i = 0; i < 5; i++)); do
    import -window "$WINDOW" "$VN_DIR/left$i.png" 2>/dev/null
    sleep 0.2
  done
  printf '\033[?25l' >"$tty"
  sleep 0.3
  import -window "$WINDOW" "$VN_DIR/hidden.png" 2>/dev/null
  printf '\033[?25h' >"$tty"
  for ((i = 0; i < 5; i++)); do
    now=$(compare -metric AE "$VN_DIR/left$i.png" "$VN_DIR/hidden.png" null: 2>&1 || true)
    now=${now%% *}
    ((now > most)) && most=$now
  done
  # The user's own cursor comes back, here a thin bar: a few pixels tall.
  awk -v n="$most" 'BEGIN { print (n >= 10) ? "yes" : "no: " n " pixels changed by it" }'
}

for terminal in "${TERMINALS[@]}"; do
  if ! x_start "$terminal"; then
    check "$terminal: started, with a window" yes no
    x_end_pane || true
    kill "${X_PIDS[-1]}" 2>/dev/null || true
    continue
  fi
  x_wait_for "Wavecruiser"
  x_picture "the first screen"
  if [ "$terminal" = mlterm ]; then
    # In insert mode on the black field, a cursor mlterm draws: at least
    # half a cell changed by it (its underline is drawn unseen).
    check "mlterm: a cursor drawn on the field" yes \
      "$(awk -v n="$(x_cursor_pixels)" -v cell="$(x_cell_pixels)" \
        'BEGIN { print (n >= cell / 2) ? "yes" : "no: " n " pixels of a cell of " cell }')"
  fi
  if [ "$terminal" = xtermjs ]; then
    # A held left button moves on between the fields (Alt-E below puts the
    # first one back).
    xdotool mousemove --window "$WINDOW" 200 150 mousedown 1
    sleep 0.5
    xdotool mouseup 1
  fi
  if [ "$terminal" = screen ] || [ "$terminal" = xterm ]; then
    # Erased areas in the screen's own colours: GNU screen does not erase
    # in colour (its terminfo entry has no bce), so blanks must be written.
    check "$terminal: nothing in the terminal's own background" yes \
      "$(awk -v f="$(x_white_fraction)" 'BEGIN { print (f < 0.1) ? "yes" : "no: " f }')"
  fi
  # Alt-E answered y empties both fields and goes back to the first.
  x_type 'junk'
  x_keys Tab
  x_type 'more'
  x_keys alt+e
  x_wait_for "sure?"
  x_type 'y'
  # The MOD path: Backspace, Home, Delete, Insert (overwrite), End.
  x_type 'xe:\modz'
  x_keys BackSpace
  x_type 's'
  x_keys Home Delete Insert
  x_type 'D'
  x_keys Insert End
  x_type 'é'  # refused: an accented letter is no command
  # The Wavecruiser path: Alt-D empties what was typed first.
  x_keys Tab
  x_type 'zz'
  x_keys alt+d
  x_type 'd:\wave'
  x_click  # the left button: on to the next field
  if [ "$terminal" = xtermjs ]; then
    # A right click as a hand makes it, the pointer moving a little while
    # the button is down: the browser's menu opens and takes the release,
    # and xterm.js reports only motion with no button once the pointer
    # moves after it; the right button must not stay held (it beeps while
    # held, and takes no key).
    xdotool mousemove --window "$WINDOW" 300 200 mousedown 3
    sleep 0.1
    xdotool mousemove --window "$WINDOW" 310 205
    sleep 0.1
    xdotool mouseup 3
    sleep 0.3
    check "xtermjs: the browser took the right button's release" yes \
      "$(grep -qaE $'\e\\[<2;[0-9]+;[0-9]+M' "$LOG.in" &&
        ! grep -qaE $'\e\\[<2;[0-9]+;[0-9]+m' "$LOG.in" && echo yes || echo no)"
    xdotool key Escape  # closes the browser's menu
    sleep 0.2
    xdotool mousemove --window "$WINDOW" 320 210
    sleep 0.3
    check "xtermjs: after a right click the program sleeps" yes "$(vn_sleeping "$(x_program_pid)")"
  else
    # Both buttons held give no code: the program sleeps meanwhile (not
    # in qterminal, which reports no second press while one is held).
    xdotool mousedown 1 mousedown 3
    sleep 0.3
    [ "$terminal" = qterminal ] ||
      check "$terminal: both buttons held, the program sleeps" yes "$(vn_sleeping "$(x_program_pid)")"
    xdotool mouseup 3 mouseup 1
    # While the window is too small, keys do not reach the hidden form.
    x_shrink
    x_wait_for "at least 80 x 25"
    x_type 'qq'
    x_keys BackSpace alt+d
    x_unshrink
    x_wait_for "Wavecruiser"
  fi
  x_right_click_unreleased "$terminal"
  # Alt-E answered n changes nothing.
  x_keys alt+e
  x_wait_for "sure?"
  x_type 'n'
  x_keys F10
  # Display: N for the width; the length keeps its Z.
  x_wait_for "(W)ide?"
  x_picture "the display screen"
  x_type 'n'
  x_keys Tab F10
  x_wait_for "(D)escending"
  x_picture "the sort screen"
  x_type '2'
  x_keys Tab
  x_type 'd'
  x_keys F10
  x_wait_for "Current"
  x_picture "the summary"
  x_keys F10
  check "$terminal: exit status" 0 "$(x_wait_status)"
  check "$terminal: VN.CFG" "$(printf 'D:\\WAVE\r\nD:\\MODS\r\n0121\r\n_')" \
    "$(cat "$VN_DIR/run/VN.CFG"; printf _)"
  check "$terminal: the terminal's modes and cursor as before" "$(cat "$VN_DIR/before")" \
    "$(cat "$VN_DIR/after")"
  case $terminal in
    lxterminal | mlterm | kitty)
      # The comparison means something: they tell their modes, and the
      # user's application cursor keys (VTE once lost them) are among them.
      check "$terminal: application cursor keys were the user's setting" yes \
        "$(grep -qF '[?1;1$y' "$VN_DIR/before" && echo yes || echo "no: $(cat "$VN_DIR/before")")"
      ;;
  esac
  if [ "$terminal" = xterm ]; then
    # The comparison means something: xterm answered, with its own settings.
    check "xterm: Meta sends Escape was the user's setting" yes \
      "$(grep -qF '[?1036;1$y' "$VN_DIR/before" && echo yes || echo "no: $(cat "$VN_DIR/before")")"
    check "xterm: the user's cursor style was reported" yes \
      "$(grep -qF 'P1$r6 q' "$VN_DIR/before" && echo yes || echo no)"
  fi
  check "$terminal: the cursor left at column 1" yes \
    "$(grep -q '^column 1R' "$VN_DIR/after" && echo yes || echo "no: $(cat "$VN_DIR/after")")"
  check "$terminal: a cursor shown after the end" yes "$(x_cursor_after_end)"
  case $terminal in
    xterm | st)
      # st answers none of the mode questions: for it the comparison is of the cursor colour.
      check "$terminal: the user's cursor colour was reported" yes \
        "$(grep -qF 'rgb:ffff/0000/ffff' "$VN_DIR/before" && echo yes || echo no)"
      ;;
    urxvt)
      # urxvt does not tell its cursor colour: the program leaves it alone.
      check "urxvt: the cursor's colour left alone" yes \
        "$(grep -qaP '\e\](112|12;(?!#ff00ff|\?))' "$LOG" && echo no || echo yes)"
      ;;
  esac
  x_end_pane || true
  kill "${X_PIDS[-1]}" 2>/dev/null || true
done

if [[ " ${TERMINALS[*]} " == *" xtermjs "* ]]; then
  # Ctrl-C in xterm.js: exit 255, the modes as before.
  x_start xtermjs || { check "xtermjs: started again, with a window" yes no; vn_finish; }
  x_wait_for "Wavecruiser"
  x_keys ctrl+c
  check "xtermjs: Ctrl-C exit status" 255 "$(x_wait_status)"
  check "xtermjs: after Ctrl-C the modes and cursor as before" "$(cat "$VN_DIR/before")" \
    "$(cat "$VN_DIR/after")"
  check "xtermjs: the terminal told the modes" yes \
    "$(grep -qF '[?2004;2$y' "$VN_DIR/before" && echo yes || echo "no: $(cat "$VN_DIR/before")")"
  x_end_pane || true
  kill "${X_PIDS[-1]}" "${X_PIDS[-2]}" 2>/dev/null || true
fi

vn_finish
