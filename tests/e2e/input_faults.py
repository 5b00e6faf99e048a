"""The fault suite's rows for the ways in without a screen (--answers,
--lines) whose input ends badly or never: a read that fails (EIO from a pty
whose other end has closed), a non-blocking standard input (EAGAIN), and
input that never ends a line (/dev/zero, an endless pipe). Each row says
what the program did, how long it took and the CPU it used. Standard
library only.
"""
import fcntl
import os
import pty
import select
import subprocess
import threading
import time
import tty

OLD = b"OLD CONTENT\r\n"
TWO_LINES = b"mod = D:\\MODS\nwave = D:\\WAVE\n"
BOUND = 5.0  # seconds a row may take before the program is taken to read for ever
CPU_BOUND = 0.2  # seconds of CPU for any of these runs: waiting must not spin


class Run:
    """The program started in `folder` with `stdin` (a file descriptor,
    closed here once the program has it), its output collected."""

    def __init__(self, program, folder, args, stdin):
        with open(os.path.join(folder, "VN.CFG"), "wb") as f:
            f.write(OLD)
        self.folder = folder
        self.started = time.monotonic()
        self.process = subprocess.Popen([program, *args], cwd=folder, stdin=stdin,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        os.close(stdin)
        self.out = []
        self.err = []
        self.readers = [threading.Thread(target=self._drain, args=(stream, into), daemon=True)
                        for stream, into in ((self.process.stdout, self.out),
                                             (self.process.stderr, self.err))]
        for reader in self.readers:
            reader.start()

    @staticmethod
    def _drain(stream, into):
        into.append(stream.read())

    def finish(self):
        """Waits up to BOUND; a program still running then is killed. Sets
        status (None: killed), seconds, cpu (user + system), errors, config."""
        deadline = self.started + BOUND
        pid = self.process.pid
        status = None
        while True:
            done, raw, usage = os.wait4(pid, os.WNOHANG)
            if done == pid:
                status = os.waitstatus_to_exitcode(raw)
                break
            if time.monotonic() > deadline:
                self.process.kill()
                _, raw, usage = os.wait4(pid, 0)
                break
            time.sleep(0.005)
        self.seconds = time.monotonic() - self.started
        self.process.returncode = status if status is not None else -9  # reaped above
        for reader in self.readers:
            reader.join()
        self.status = status
        self.cpu = usage.ru_utime + usage.ru_stime
        self.errors = b"".join(self.err).decode("utf-8", "replace").strip()
        with open(os.path.join(self.folder, "VN.CFG"), "rb") as f:
            self.config = f.read()
        return self

    def figures(self):
        ended = "still running after %.0f s, killed" % BOUND if self.status is None else \
            "exit %d" % self.status
        return "%s in %.2f s, %.0f ms CPU; %r; VN.CFG %s" % (
            ended, self.seconds, self.cpu * 1000, self.errors,
            "old" if self.config == OLD else repr(self.config))


def failing_pty(first_bytes):
    """The reading end of a pty that gives `first_bytes` and then EIO: they
    are written on the other end, which is then closed."""
    reading, writing = pty.openpty()
    tty.setraw(writing)  # the bytes as they are, LF not made CR LF
    os.write(writing, first_bytes)
    # The kernel hands the bytes over to the reading end on its own time: a
    # close before they are there (on a busy machine) drops them, and the
    # program would see the EIO first.
    select.select([reading], [], [], 5)
    os.close(writing)
    return reading


def non_blocking_pipe():
    reading, writing = os.pipe()
    flags = fcntl.fcntl(reading, fcntl.F_GETFL)
    fcntl.fcntl(reading, fcntl.F_SETFL, flags | os.O_NONBLOCK)
    return reading, writing


def in_pieces(writing, pieces, pause):
    """Writes each piece after `pause` seconds, then closes the pipe."""
    def feed():
        try:
            for piece in pieces:
                time.sleep(pause)
                os.write(writing, piece)
        except BrokenPipeError:
            pass  # the program has ended early: its row says so
        os.close(writing)
    feeder = threading.Thread(target=feed, daemon=True)
    feeder.start()
    return feeder


def read_errors(program, folder, row):
    run = Run(program, folder, ["--answers", "-"], failing_pty(TWO_LINES)).finish()
    want = "vninstall: standard input, line 3: cannot be read (Input/output error)"
    row("answers file: read error (EIO) after line 2",
        run.status == 2 and run.errors == want and run.config == OLD, run.figures())

    run = Run(program, folder, ["--lines"], failing_pty(b"D:\\MODS\n")).finish()
    want = "vninstall: the input cannot be read (Input/output error); nothing written"
    row("line dialogue: read error (EIO) after an answer",
        run.status == 1 and run.errors == want and run.config == OLD, run.figures())


def non_blocking_input(program, folder, row):
    """Standard input is a pipe in non-blocking mode and the lines come with
    pauses: the program waits for them (poll), it does not take "nothing yet"
    for the end, and it uses no CPU while it waits."""
    want = b"D:\\WAVE\r\nD:\\MODS\r\n0140\r\n"
    cases = (("answers file", ["--answers", "-"],
              [b"mod = D:\\MODS\n", b"wave = D:\\WAVE\n", b"width = N\n"]),
             ("line dialogue", ["--lines"],
              [b"D:\\MODS\n", b"D:\\WAVE\n", b"N\n", b"\n\n\n\n"]))
    for name, args, pieces in cases:
        reading, writing = non_blocking_pipe()
        run = Run(program, folder, args, reading)
        feeder = in_pieces(writing, pieces, 0.2)
        run.finish()
        feeder.join()
        row("%s: non-blocking standard input (EAGAIN), lines 0.2 s apart" % name,
            run.status == 0 and run.config == want and run.cpu < CPU_BOUND, run.figures())


def endless_pipe(writing, written):
    """Writes "a" without a line end until the pipe breaks; counts the bytes."""
    def feed():
        block = b"a" * 65536
        try:
            while True:
                written[0] += os.write(writing, block)
        except OSError:
            pass
        os.close(writing)
    feeder = threading.Thread(target=feed, daemon=True)
    feeder.start()
    return feeder


def endless_input(program, folder, row):
    """Input that never ends a line is refused at its limit, at once."""
    not_text = ("vninstall: /dev/zero, line 1: not a line of text (a control character or "
                "byte 0); allowed: lines of text, name = value")
    run = Run(program, folder, ["--answers", "/dev/zero"], os.open(os.devnull, os.O_RDONLY))
    run.finish()
    row("endless input: --answers /dev/zero",
        run.status == 2 and run.errors == not_text and run.config == OLD and run.cpu < CPU_BOUND,
        run.figures())

    run = Run(program, folder, ["--lines"], os.open("/dev/zero", os.O_RDONLY)).finish()
    want = ("vninstall: the input is not text: a line longer than 255 characters; "
            "nothing written")
    row("endless input: --lines < /dev/zero",
        run.status == 1 and run.errors == want and run.config == OLD and run.cpu < CPU_BOUND,
        run.figures())

    reading, writing = os.pipe()
    written = [0]
    run = Run(program, folder, ["--answers", "-"], reading)
    feeder = endless_pipe(writing, written)
    run.finish()
    feeder.join(BOUND)  # the pipe breaks when the program has ended
    want = "vninstall: standard input, line 1: longer than 255 characters; allowed: name = value"
    # What a pipe holds (64 KB) and one block more is all the writer can get in.
    row("endless input: a line of \"a\" that never ends, --answers -",
        run.status == 2 and run.errors == want and run.config == OLD and
        written[0] <= 2 * 65536, run.figures() + "; %d bytes taken by the pipe" % written[0])


def fault_rows(program, scratch, row):
    folder = os.path.join(scratch, "input")
    os.mkdir(folder)
    read_errors(program, folder, row)
    non_blocking_input(program, folder, row)
    endless_input(program, folder, row)
