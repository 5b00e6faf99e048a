#!/usr/bin/env bash
# vninstall.exe under wine, as the end-to-end library starts a program:
# VN_EXE names the program, WINEPREFIX the prepared wine folder.
WINEDEBUG=-all exec wine "$VN_EXE" "$@"
