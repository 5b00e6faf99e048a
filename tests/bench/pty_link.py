#!/usr/bin/env python3
"""The benchmark's raw-pty and slow-link runs: a program on a pty of 80 x 25
(TERM=xterm-256color), the harness as its terminal, reading everything as
fast as it comes or at a fixed rate (a slow link: 960 bytes per second is a
9600-baud serial line, 7000 about 56 kbit/s), and answering the device-
attributes question as a terminal does.

    pty_link.py vninstall PROGRAM RATE     (RATE in bytes per second; 0: no limit)
    pty_link.py dialog    RATE -- COMMAND...
    pty_link.py starts    N PROGRAM -- DIALOG COMMAND...

Prints "name value" lines: bytes and times (ms) of the first complete
screen, of one screen change and of the whole walk, and the time from Ctrl-C
(for both programs) to a usable terminal (the program gone and all its output
read). A screen is
complete when its marker has come and nothing more comes for QUIET_MS.
Standard library only.
"""
import os
import select
import signal
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import pty_terminal  # noqa: E402  the e2e tests' pty harness

QUIET_MS = 300
F10 = pty_terminal.F10


class Link:
    def __init__(self, argv, rate):
        self.rate = rate
        self.folder = tempfile.mkdtemp(prefix="vn-bench-pty-")
        self.start = time.monotonic()
        self.pid, self.master, _ = pty_terminal.spawn_on_pty(argv, self.folder)
        self.data = b""
        self.last_byte = self.start
        self.credit = 0.0
        self.credit_at = self.start
        self.gone = False
        self.status = None

    def ms(self, t):
        return round((t - self.start) * 1000, 1)

    def _read_once(self, timeout):
        """Reads what the rate allows; False when nothing came."""
        if self.gone:
            time.sleep(timeout)
            return False
        ready, _, _ = select.select([self.master], [], [], timeout)
        if not ready:
            return False
        want = 65536
        if self.rate:
            now = time.monotonic()
            self.credit = min(self.credit + (now - self.credit_at) * self.rate, self.rate * 0.01 + 1)
            self.credit_at = now
            want = int(self.credit)
            if want < 1:
                time.sleep(1.0 / self.rate)
                return True
        try:
            chunk = os.read(self.master, want)
        except OSError:
            chunk = b""
        if not chunk:
            self.gone = True
            return False
        if self.rate:
            self.credit -= len(chunk)
        scanned = len(self.data)
        self.data += chunk
        self.last_byte = time.monotonic()
        for _ in range(pty_terminal.questions_after(self.data, scanned)):
            os.write(self.master, pty_terminal.ATTRIBUTES_ANSWER)
        return True

    def settle(self, marker=b"", limit=120):
        """Reads until `marker` has come and then nothing for QUIET_MS;
        returns the time of the last byte."""
        deadline = time.monotonic() + limit
        quiet_since = None
        while time.monotonic() < deadline:
            got = self._read_once(0.01)
            now = time.monotonic()
            if got:
                quiet_since = None
                continue
            if marker and marker not in pty_terminal.without_questions(self.data):
                continue
            quiet_since = quiet_since or now
            if now - quiet_since >= QUIET_MS / 1000:
                return self.last_byte
        raise SystemExit("pty_link: no quiet screen with %r" % marker)

    def send(self, keys):
        os.write(self.master, keys)

    def finish(self, limit=120):
        """Reads until the program is gone and its output read; returns the
        time of the last byte, or of the exit where that came later (the
        shell takes the terminal back then)."""
        deadline = time.monotonic() + limit
        exited = None
        while time.monotonic() < deadline:
            if self.status is None:
                done, status = os.waitpid(self.pid, os.WNOHANG)
                if done:
                    self.status = os.waitstatus_to_exitcode(status)
                    exited = time.monotonic()
            if not self._read_once(0.01) and self.status is not None:
                ready, _, _ = select.select([self.master], [], [], 0)
                if not ready or self.gone:
                    return max(self.last_byte, exited or self.last_byte)
        os.kill(self.pid, signal.SIGKILL)
        raise SystemExit("pty_link: the program did not end")

    def close(self):
        os.close(self.master)
        for entry in os.listdir(self.folder):
            os.remove(os.path.join(self.folder, entry))
        os.rmdir(self.folder)


def out(name, value):
    print(name, value)


VN_MARKER = b"Path to Wavecruiser"


def vninstall(program, rate):
    tag = "r%d" % rate
    link = Link([program], rate)
    first = link.settle(VN_MARKER)
    out(tag + ".first_ms", link.ms(first))
    out(tag + ".first_bytes", len(link.data))
    link.send(b"d:\\mods\td:\\wave")
    link.settle()
    before = len(link.data)
    mark = time.monotonic()
    link.send(F10)
    changed = link.settle(b"(W)ide?")
    out(tag + ".change_bytes", len(link.data) - before)
    out(tag + ".change_ms", round((changed - mark) * 1000, 1))
    link.send(b"N\tN" + F10)
    link.settle(b"(D)escending")
    link.send(b"2\td" + F10)
    link.settle(b"Current")
    link.send(F10)
    done = link.finish()
    out(tag + ".walk_ms", link.ms(done))
    out(tag + ".walk_bytes", len(link.data))
    out(tag + ".walk_status", link.status)
    link.close()
    interrupted(tag, [program], VN_MARKER, b"\x03")


def interrupted(tag, argv, marker, key):
    """The way out (`key`) while the first screen is still on its way (at a
    rate), or once it is there: the time until the terminal is usable again."""
    link = Link(argv, int(tag[1:]))
    if link.rate:
        wait_until = time.monotonic() + 0.5
        while time.monotonic() < wait_until:
            link._read_once(0.01)
    else:
        link.settle(marker)
    mark = time.monotonic()
    link.send(key)
    done = link.finish()
    out(tag + ".quit_ms", round((done - mark) * 1000, 1))
    link.close()


DIALOG_MARKER = b"Wave path:"


def dialog(argv, rate):
    tag = "r%d" % rate
    link = Link(argv, rate)
    first = link.settle(DIALOG_MARKER)
    out(tag + ".first_ms", link.ms(first))
    out(tag + ".first_bytes", len(link.data))
    link.send(b"d:\\mods\x1bOBd:\\wave")  # Down in the keypad mode dialog sets
    link.settle()
    link.send(b"\r")
    done = link.finish()
    out(tag + ".walk_ms", link.ms(done))
    out(tag + ".walk_bytes", len(link.data))
    out(tag + ".walk_status", link.status)
    link.close()
    interrupted(tag, argv, DIALOG_MARKER, b"\x03")  # SIGINT, through the line discipline


def starts(n, program, dialog_argv):
    """Start to first complete screen, the two in turn, no rate limit."""
    vn, dl = [], []
    for _ in range(n):
        link = Link([program], 0)
        vn.append(link.ms(link.settle(VN_MARKER)))
        os.kill(link.pid, signal.SIGKILL)
        os.waitpid(link.pid, 0)
        link.close()
        link = Link(dialog_argv, 0)
        dl.append(link.ms(link.settle(DIALOG_MARKER)))
        os.kill(link.pid, signal.SIGKILL)
        os.waitpid(link.pid, 0)
        link.close()
    vn.sort()
    dl.sort()
    out("raw.vn_start_ms", vn[len(vn) // 2])
    out("raw.dialog_start_ms", dl[len(dl) // 2])


def main():
    mode = sys.argv[1]
    if mode == "vninstall":
        vninstall(os.path.abspath(sys.argv[2]), int(sys.argv[3]))
    elif mode == "dialog":
        split = sys.argv.index("--")
        dialog(sys.argv[split + 1:], int(sys.argv[2]))
    elif mode == "starts":
        split = sys.argv.index("--")
        starts(int(sys.argv[2]), os.path.abspath(sys.argv[3]), sys.argv[split + 1:])


if __name__ == "__main__":
    main()
