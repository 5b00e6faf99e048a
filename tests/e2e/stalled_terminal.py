#!/usr/bin/env python3
"""A terminal that stops reading: vninstall on a pty of 80 x 25 whose other
end answers the program's questions until the first screen is up, then
takes no more output while keys that make a lot of it go in. Each way out
(SIGTERM, SIGHUP, SIGQUIT, SIGINT, Ctrl-C) must end the program soon, with
the exit status the README gives, the terminal's modes must be as before
and the restore must still be queued behind what the terminal got; no
VN.CFG is begun.

    python3 stalled_terminal.py VNINSTALL [HOLD_SECONDS]

Prints one line per case and a closing "N passed, N failed"; exit 1 on a
failure. Standard library only.
"""
import os
import select
import signal
import sys
import tempfile
import termios
import time

import pty_terminal

EXIT_BOUND = pty_terminal.EXIT_BOUND  # seconds from the signal to the exit
F10 = pty_terminal.F10


def read_answering(master, until_text, limit):
    """Reads like a terminal, answering the device-attributes question,
    until `until_text` has come."""
    seen = b""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        ready, _, _ = select.select([master], [], [], 0.05)
        if not ready:
            continue
        try:
            chunk = os.read(master, 65536)
        except OSError:
            break
        scanned = len(seen)
        seen += chunk
        for _ in range(pty_terminal.questions_after(seen, scanned)):
            os.write(master, pty_terminal.ATTRIBUTES_ANSWER)
        if until_text in pty_terminal.without_questions(seen):
            return seen
    return None


def reap(pid, limit):
    """The exit status within `limit` seconds, or None."""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            return os.waitstatus_to_exitcode(status)
        time.sleep(0.005)
    return None


def drain(master):
    got = b""
    while True:
        ready, _, _ = select.select([master], [], [], 0.2)
        if not ready:
            return got
        try:
            chunk = os.read(master, 65536)
        except OSError:
            return got
        if not chunk:
            return got
        got += chunk


def one_case(program, name, how, want, hold):
    folder = tempfile.mkdtemp(prefix="vn-stall-")
    pid, master, modes_before = pty_terminal.spawn_on_pty([program], folder)
    try:
        if read_answering(master, b"Path to MOD files", 10) is None:
            return False, "the first screen did not come"
        # From here the terminal reads nothing. Two screen changes and moves
        # between fields are more than the kernel holds for a pty.
        os.write(master, b"D:\\MODS\tD:\\WAVE" + F10 + b"\t" + F10 + b"\t" * 30)
        time.sleep(hold)
        if reap(pid, 0) is not None:
            return False, "ended before the signal"
        began = time.monotonic()
        if how == "ctrl-c":
            os.write(master, b"\x03")
        else:
            os.kill(pid, how)
        status = reap(pid, EXIT_BOUND)
        took = time.monotonic() - began
        if status is None:
            os.kill(pid, signal.SIGKILL)
            reap(pid, 5)
            return False, "still running %.1f s after it" % EXIT_BOUND
        after = drain(master)
        problems = []
        if status != want:
            problems.append("exit status %d, wanted %d" % (status, want))
        if b"\x1b[?2004l" not in after[-400:]:
            problems.append("no restore at the end of the output")
        if termios.tcgetattr(master) != modes_before:
            problems.append("the terminal's modes are not as before")
        if os.listdir(folder):
            problems.append("left files: %s" % os.listdir(folder))
        detail = "exit %d after %.3f s" % (status, took)
        return not problems, detail + ("; " + "; ".join(problems) if problems else "")
    finally:
        os.close(master)
        for entry in os.listdir(folder):
            os.remove(os.path.join(folder, entry))
        os.rmdir(folder)


def main():
    program = os.path.abspath(sys.argv[1])
    hold = float(sys.argv[2]) if len(sys.argv) > 2 else 1.0
    cases = [
        ("SIGTERM", signal.SIGTERM, 143),
        ("SIGHUP", signal.SIGHUP, 129),
        ("SIGQUIT", signal.SIGQUIT, 131),
        ("SIGINT", signal.SIGINT, 255),
        ("Ctrl-C", "ctrl-c", 255),
    ]
    passed = failed = 0
    for name, how, want in cases:
        ok, detail = one_case(program, name, how, want, hold)
        print("%s - output held %.1f s, then %s: %s" % ("ok  " if ok else "FAIL", hold, name, detail))
        passed += ok
        failed += not ok
    print("stalled terminal: %d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
