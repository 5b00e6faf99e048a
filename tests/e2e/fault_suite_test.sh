#!/usr/bin/env bash
# The fault suite: kills around the write of VN.CFG, a full file system, the
# terminal hanging up, storms of resizes, random input and a large paste, a
# long session, input without a screen that fails, waits or never ends a line,
# runs writing VN.CFG at once, a planted link and a VN.CFG that is not a file,
# VN.CFG on FAT, and every system call of the write path failed in turn.
# Prints its table; fails when a row did not hold.
set -euo pipefail
exec python3 "$(dirname "$0")/fault_suite.py" "$VN_BIN"
