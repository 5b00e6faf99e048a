#!/usr/bin/env bash
# A terminal that takes no output: every way out still ends the program at
# once, with its exit status, and the restore queued (a pty harness, since
# tmux always reads).
set -euo pipefail
exec python3 "$(dirname "$0")/stalled_terminal.py" "${VN_BIN:?VN_BIN is the program to test}" 1.0
