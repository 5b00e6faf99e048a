#!/usr/bin/env python3
"""The benchmark's link matrix: vninstall and dialog side by side on links
that a terminal meets, each program on a pty of 80 x 25 (TERM=xterm-256color)
with this harness as the terminal at the far end of a modelled link.

    link_matrix.py VNINSTALL -- DIALOG COMMAND...

The link model: the harness takes the program's output at the link's rate
(no limit for the raw pty), and each byte reaches the terminal half a round
trip later; keys and the terminal's answers to the device-attributes
question take the other half back. The terminal answers each question when
it reaches it (or never, only the first, or a second late, by row). Times are
at the terminal's end: a screen is complete when its marker has come and
nothing more comes for QUIET_MS; its time is that of its last byte.

Per row and program: the first complete screen (from the start), a field
move (vninstall Tab, dialog Down: from the key sent to the last byte of the
answer), a screen change (vninstall F10 from the paths to the display
screen; dialog's Enter, which ends it: from the key to its last byte) and
Ctrl-C (for both) 100 ms after the start, to a usable terminal (the program
gone and its last byte at the terminal).
Prints "row|program|figure|value" lines, or with --table a table of them
judged against the targets:

- first complete screen <= 1.1 x dialog's + 10 ms, and with no answers at
  all within 10 ms of the raw pty;
- F10 screen change <= 1.1 x (the round trip + its bytes at the rate), with
  2 ms for the program's own work;
- Ctrl-C to a usable terminal <= the round trip + 200 bytes (the restore) at
  the rate, with 2 ms for the program's own work; where the terminal's
  answers to what was asked before the Ctrl-C are still on their way, until
  they are back (a terminal that answers nothing: the end's bounded wait of
  a second), for none may reach the shell.

    link_matrix.py --table FIGURES [BEFORE]

FIGURES and BEFORE (the same of an earlier vninstall, shown beside) are
files of such lines. Standard library only.
"""
import heapq
import os
import select
import signal
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import pty_terminal  # noqa: E402  the e2e tests' pty harness

QUIET_MS = 300
QUIT_AFTER_MS = 100  # the Ctrl-C, after the start
END_REPLY_WAIT_MS = 1000  # the end's wait for answers from a terminal that gives none
F10 = pty_terminal.F10
ROWS = [  # name, bytes per second (0: no limit), round trip ms, answers, answers late ms
    ("raw pty", 0, 0, "all", 0),
    ("960 B/s", 960, 0, "all", 0),
    ("7,000 B/s", 7000, 0, "all", 0),
    ("20 ms at 1 MB/s", 1_000_000, 20, "all", 0),
    ("100 ms at 1 MB/s", 1_000_000, 100, "all", 0),
    ("300 ms at 1 MB/s", 1_000_000, 300, "all", 0),
    ("300 ms at 20 KB/s", 20_000, 300, "all", 0),
    ("no answers", 0, 0, "none", 0),
    ("only the first answer", 0, 0, "first", 0),
    ("answers 1 s late", 0, 0, "all", 1000),
]


class ModelledLink:
    def __init__(self, argv, rate, round_trip_ms, answers, late_ms):
        self.rate = rate
        self.half = round_trip_ms / 2000.0
        self.answers = answers
        self.late = late_ms / 1000.0
        self.folder = tempfile.mkdtemp(prefix="vn-bench-matrix-")
        self.start = time.monotonic()
        self.pid, self.master, _ = pty_terminal.spawn_on_pty(argv, self.folder)
        self.data = b""  # what has reached the terminal
        self.last_byte = self.start
        self.credit, self.credit_at = 0.0, self.start
        self.events = []  # (when, order, kind, bytes): arrivals and writes
        self.order = 0
        self.taken = b""  # what the link has taken from the program
        self.asked = 0
        self.gone = False
        self.status = None

    def ms(self, t):
        return round((t - self.start) * 1000, 1)

    def _at(self, when, kind, data):
        self.order += 1
        heapq.heappush(self.events, (when, self.order, kind, data))

    def send(self, keys):
        """The user types at the terminal: the keys reach the program half a
        round trip later."""
        self._at(time.monotonic() + self.half, "write", keys)

    def _take(self, now):
        want = 65536
        if self.rate:
            self.credit = min(self.credit + (now - self.credit_at) * self.rate,
                              self.rate * 0.01 + 1)
            self.credit_at = now
            want = int(self.credit)
            if want < 1:
                return
        try:
            chunk = os.read(self.master, want)
        except OSError:
            chunk = b""
        if not chunk:
            self.gone = True
            return
        if self.rate:
            self.credit -= len(chunk)
        self._at(now + self.half, "arrive", chunk)

    def _arrive(self, chunk, when):
        scanned = len(self.data)
        self.data += chunk
        self.last_byte = when
        for _ in range(pty_terminal.questions_after(self.data, scanned)):
            self.asked += 1
            if self.answers == "none" or (self.answers == "first" and self.asked > 1):
                continue
            self._at(when + self.late + self.half, "write", pty_terminal.ATTRIBUTES_ANSWER)

    def step(self, timeout):
        """Runs the link for at most `timeout` seconds; True when a byte
        reached the terminal."""
        now = time.monotonic()
        until = now + timeout
        arrived = False
        while True:
            while self.events and self.events[0][0] <= now:
                when, _, kind, data = heapq.heappop(self.events)
                if kind == "arrive":
                    self._arrive(data, when)
                    arrived = True
                else:
                    try:
                        os.write(self.master, data)
                    except OSError:
                        pass
            if arrived or now >= until:
                return arrived
            wait = until - now
            if self.events:
                wait = min(wait, max(self.events[0][0] - now, 0))
            if self.rate and self.credit < 1:
                wait = min(wait, max(1.0 / self.rate, 0.001))
            ready = []
            if not self.gone:
                ready, _, _ = select.select([self.master], [], [], wait)
            else:
                time.sleep(wait)
            now = time.monotonic()
            if ready:
                self._take(now)

    def settle(self, marker=b"", since=None, limit=120):
        """The time of the last byte once `marker` (or, with none, anything)
        has come after `since` and then nothing for QUIET_MS."""
        deadline = time.monotonic() + limit
        quiet_since = None
        while time.monotonic() < deadline:
            if self.step(0.005):
                quiet_since = None
                continue
            if marker and marker not in pty_terminal.without_questions(self.data[since or 0:]):
                continue
            if since is not None and len(self.data) <= since:
                continue
            now = time.monotonic()
            quiet_since = quiet_since or now
            if now - quiet_since >= QUIET_MS / 1000:
                return self.last_byte
        raise SystemExit("link_matrix: no quiet screen with %r" % marker)

    def finish(self, limit=60):
        """The time the terminal is usable again: the program gone (the shell
        takes the terminal back then) and its last byte at the terminal."""
        deadline = time.monotonic() + limit
        exited = None
        while time.monotonic() < deadline:
            if self.status is None:
                done, status = os.waitpid(self.pid, os.WNOHANG)
                if done:
                    self.status = os.waitstatus_to_exitcode(status)
                    exited = time.monotonic()
            self.step(0.001)
            if self.status is not None and (self.gone or not self.events):
                ready, _, _ = select.select([self.master], [], [], 0)
                if (not ready or self.gone) and not any(e[2] == "arrive" for e in self.events):
                    return max(self.last_byte, exited or self.last_byte)
        os.kill(self.pid, signal.SIGKILL)
        os.waitpid(self.pid, 0)
        raise SystemExit("link_matrix: the program did not end")

    def close(self):
        if self.status is None:
            try:
                os.kill(self.pid, signal.SIGKILL)
                os.waitpid(self.pid, 0)
            except (ProcessLookupError, ChildProcessError):
                pass
        os.close(self.master)
        for entry in os.listdir(self.folder):
            os.remove(os.path.join(self.folder, entry))
        os.rmdir(self.folder)


def measure(argv, marker, move_key, change_key, change_marker, quit_key, link_args):
    figures = {}
    link = ModelledLink(argv, *link_args)
    figures["first_ms"] = link.ms(link.settle(marker))
    figures["first_bytes"] = len(link.data)
    mark, since = time.monotonic(), len(link.data)
    link.send(move_key)
    figures["move_ms"] = round((link.settle(b"", since) - mark) * 1000, 1)
    figures["move_bytes"] = len(link.data) - since
    if change_marker:
        link.send(b"d:\\mods\td:\\wave")
        link.settle(b"", len(link.data))
    mark, since = time.monotonic(), len(link.data)
    link.send(change_key)
    if change_marker:
        end = link.settle(change_marker, since)
    else:
        end = link.finish()
    figures["change_ms"] = round((end - mark) * 1000, 1)
    figures["change_bytes"] = len(link.data) - since
    link.close()
    link = ModelledLink(argv, *link_args)
    link.step(QUIT_AFTER_MS / 1000)
    while time.monotonic() - link.start < QUIT_AFTER_MS / 1000:
        link.step(0.01)
    mark = time.monotonic()
    link.send(quit_key)
    figures["quit_ms"] = round((link.finish() - mark) * 1000, 1)
    link.close()
    return figures


def load(path):
    figures = {}
    with open(path) as f:
        for line in f:
            parts = line.strip().split("|")
            if len(parts) == 4:
                figures[(parts[0], parts[1], parts[2])] = float(parts[3])
    return figures


def table(path, before_path=None):
    now = load(path)
    before = load(before_path) if before_path else {}
    print("| link | figure | dialog | %svninstall | target | result |"
          % ("before | " if before else ""))
    print("|---|---|---:|%s---:|---|---|" % ("---:|" if before else ""))
    misses = 0
    for name, rate, round_trip, answers, late in ROWS:
        if (name, "vninstall", "first_ms") not in now:
            continue

        def at_rate(count):
            return 1000.0 * count / rate if rate else 0.0

        def got(who, key, figures=now):
            return figures.get((name, who, key))

        raw_first = now.get(("raw pty", "vninstall", "first_ms"))
        first_limit = 1.1 * got("dialog", "first_ms") + 10
        if name == "no answers" and raw_first is not None:
            first_limit = min(first_limit, raw_first + 10)
        change_limit = 1.1 * (round_trip + at_rate(got("vninstall", "change_bytes"))) + 2
        # The end waits for the answers to what was asked before the Ctrl-C,
        # so that none reaches the shell: with answers late, until they are
        # back; with none, for the bounded wait (a second from the Ctrl-C).
        quit_limit = round_trip + at_rate(200)
        if late:
            quit_limit = max(quit_limit, late + round_trip - QUIT_AFTER_MS)
        if answers == "none":
            quit_limit = max(quit_limit, END_REPLY_WAIT_MS)
        quit_limit += 2
        for key, label, limit in (("first_ms", "first complete screen, ms", first_limit),
                                  ("move_ms", "field move, ms", None),
                                  ("change_ms", "F10 screen change, ms", change_limit),
                                  ("quit_ms", "Ctrl-C to usable, ms", quit_limit)):
            value = got("vninstall", key)
            verdict = ""
            if limit is not None:
                verdict = "PASS" if value <= limit else "MISS"
                misses += verdict == "MISS"
            old = got("vninstall", key, before)
            print("| %s | %s | %s | %s%s | %s | %s |" % (
                name, label, "%g" % got("dialog", key),
                ("%g | " % old if old is not None else "| ") if before else "",
                "%g" % value, "<= %.0f" % limit if limit is not None else "", verdict))
    print()
    print("Both programs quit on Ctrl-C; dialog's screen change is its Enter, which ends it.")
    print("%d figures miss their targets" % misses)


def main():
    if sys.argv[1] == "--table":
        table(sys.argv[2], sys.argv[3] if len(sys.argv) > 3 else None)
        return
    split = sys.argv.index("--")
    program = os.path.abspath(sys.argv[1])
    dialog = sys.argv[split + 1:]
    only = os.environ.get("MATRIX_ROWS")  # names, separated by ";"
    for name, rate, round_trip, answers, late in ROWS:
        if only and name not in only.split(";"):
            continue
        args = (rate, round_trip, answers, late)
        vn = measure([program], b"Path to Wavecruiser", b"\t", F10, b"(W)ide?", b"\x03", args)
        dl = measure(dialog, b"Wave path:", b"\x1bOB", b"\r", None, b"\x03", args)
        for who, figures in (("vninstall", vn), ("dialog", dl)):
            for key, value in figures.items():
                print("%s|%s|%s|%s" % (name, who, key, value), flush=True)


if __name__ == "__main__":
    main()
