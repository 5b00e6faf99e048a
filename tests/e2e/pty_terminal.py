"""vninstall on a pty of its own, with the harness as its terminal: it reads
what the program sends (or stops reading, to hold the output), answers the
device-attributes question as a terminal does, types, resizes and hangs up.
And the fault suite's rows that need such a terminal. Standard library only.
"""
import fcntl
import os
import random
import re
import select
import shutil
import signal
import struct
import subprocess
import termios
import threading
import time

EXIT_BOUND = 2.0  # seconds from a fault to the end: generous, so it never flakes
SEND_BOUND = 10.0  # seconds a program may take no typed input before it is a fault
# A build with AddressSanitizer keeps freed memory aside and its peak says
# nothing of the program's: the figures are shown, the bounds not applied.
SANITIZED = os.environ.get("VN_SANITIZED") == "1"
F10 = b"\x1b[21~"
TAB = b"\t"
ATTRIBUTES_QUESTION = re.compile(rb"\x1b\[0?c")
ATTRIBUTES_ANSWER = b"\x1b[?62;22c"
TIOCGPTN = 0x80045430  # the number of a pty's other end (Linux)


def questions_after(data, scanned):
    """The device-attributes questions in `data` that end after its first
    `scanned` bytes (those were looked at before): a question cut across two
    reads counts once, when its end has come."""
    start = max(0, scanned - 3)  # a question is at most 4 bytes long
    return sum(1 for m in ATTRIBUTES_QUESTION.finditer(data, start) if m.end() > scanned)


def without_questions(data):
    """`data` as the screen shows it: the program's output link asks its
    device-attributes question between any two units of output, in the
    middle of a word too, and the terminal draws nothing for it."""
    return ATTRIBUTES_QUESTION.sub(b"", bytes(data))


def spawn_on_pty(argv, folder):
    """Starts `argv` (searched on PATH) in `folder` on a new pty of 80 x 25 as
    its controlling terminal, TERM=xterm-256color in a UTF-8 locale; gives
    (pid, master, the pty's modes before the program)."""
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    modes = termios.tcgetattr(slave)
    pid = os.fork()
    if pid == 0:
        os.close(master)
        # As a shell starts a program in the foreground: a harness run in the
        # background has Ctrl-C's signals ignored, and the program would
        # inherit that.
        for sig in (signal.SIGINT, signal.SIGQUIT):
            signal.signal(sig, signal.SIG_DFL)
        os.setsid()
        fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
        for fd in (0, 1, 2):
            os.dup2(slave, fd)
        os.close(slave)
        os.chdir(folder)
        env = dict(os.environ, TERM="xterm-256color", LC_ALL="C.UTF-8")
        env.pop("COLORTERM", None)
        os.execvpe(argv[0], list(argv), env)
    os.close(slave)
    return pid, master, modes


class Terminal:
    def __init__(self, program, folder, args=()):
        pid, self.master, self.before = spawn_on_pty([program, *args], folder)
        os.set_blocking(self.master, False)  # so that send() can give up on a program that reads nothing
        self.pid = pid
        self.output = bytearray()
        self.lock = threading.Lock()
        # Held around each use of the master by number: once hang_up has
        # closed it, the number may be a file the harness opened (VN.CFG,
        # read back), which the reader would read empty before it.
        self.master_lock = threading.Lock()
        self.reading = threading.Event()
        self.reading.set()
        self.answering = True  # the device-attributes question gets its answer
        self.closed = False
        self.status = None
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        scanned = 0
        while not self.closed:
            if not self.reading.wait(0.05):
                continue
            try:
                ready, _, _ = select.select([self.master], [], [], 0.05)
                if not ready:
                    continue
                with self.master_lock:
                    if self.closed:
                        return
                    chunk = os.read(self.master, 65536)
            except BlockingIOError:
                continue
            except OSError:
                return
            if not chunk:
                return
            with self.lock:
                self.output += chunk
                questions = questions_after(self.output, scanned)
                scanned = len(self.output)
            for _ in range(questions):
                if self.answering:
                    self.send(ATTRIBUTES_ANSWER)

    def send(self, data):
        """Types `data`; a program that takes none of it for SEND_BOUND
        seconds (the pty's input is full) is a fault, said so."""
        view = memoryview(data)
        deadline = time.monotonic() + SEND_BOUND
        while view:
            try:
                with self.master_lock:
                    if self.closed:
                        return
                    written = os.write(self.master, view)
            except BlockingIOError:
                if time.monotonic() > deadline:
                    raise RuntimeError("the program read no input for %.0f s" % SEND_BOUND)
                time.sleep(0.001)
                continue
            except OSError:
                return
            view = view[written:]
            deadline = time.monotonic() + SEND_BOUND

    def resize(self, cols, rows):
        fcntl.ioctl(self.master, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))

    def mark(self):
        with self.lock:
            return len(self.output)

    def wait_for(self, text, since=0, limit=10.0):
        """True once `text` has come after `since` and the output has been
        quiet for 200 ms."""
        deadline = time.monotonic() + limit
        size, quiet = -1, 0
        while time.monotonic() < deadline:
            with self.lock:
                found = text in without_questions(self.output[since:])
                now = len(self.output)
            if found:
                quiet = quiet + 1 if now == size else 0
                if quiet >= 4:
                    return True
            size = now
            time.sleep(0.05)
        return False

    def wait_quiet(self, quiet=0.5, limit=20.0):
        """Waits until nothing has come for `quiet` seconds: the program has
        done what it was given, however busy the machine is."""
        deadline = time.monotonic() + limit
        size, since = self.mark(), time.monotonic()
        while time.monotonic() < deadline:
            time.sleep(0.05)
            now = self.mark()
            if now != size:
                size, since = now, time.monotonic()
            elif time.monotonic() - since >= quiet:
                return True
        return False

    def hold_output(self):
        self.reading.clear()

    def hang_up(self):
        with self.master_lock:
            self.closed = True
            os.close(self.master)

    def wait_exit(self, limit=EXIT_BOUND):
        """(exit code or 128 + signal, seconds), or (None, limit)."""
        start = time.monotonic()
        while time.monotonic() - start < limit:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                code = os.WEXITSTATUS(status) if os.WIFEXITED(status) else 128 + os.WTERMSIG(status)
                return code, time.monotonic() - start
            time.sleep(0.005)
        return None, limit

    def end(self):
        if self.status is None:
            try:
                os.kill(self.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.wait_exit(5)
        if not self.closed:
            self.hang_up()


def peak_memory_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return -1


def cpu_ticks_and_wakeups(pid, seconds):
    def sample():
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        ticks = int(fields[11]) + int(fields[12])
        with open("/proc/%d/status" % pid) as f:
            wakeups = next(int(l.split()[1]) for l in f if l.startswith("voluntary_ctxt_switches"))
        return ticks, wakeups

    t0, w0 = sample()
    time.sleep(seconds)
    t1, w1 = sample()
    return t1 - t0, w1 - w0


def on_path_screen(program, folder):
    terminal = Terminal(program, folder)
    if not terminal.wait_for(b"Wavecruiser"):
        terminal.end()
        raise RuntimeError("the path screen did not come")
    return terminal


def answer_all_screens(terminal, since):
    """Types a whole pass; true once the summary shows."""
    terminal.send(b"D:\\MODS" + TAB + b"D:\\WAVE" + F10)
    if not terminal.wait_for(b"(W)ide?", since):
        return False
    terminal.send(F10)
    if not terminal.wait_for(b"(D)escending", since):
        return False
    terminal.send(F10)
    return terminal.wait_for(b"Current", since)


# ---------------------------------------------------------------- the rows


def hang_ups(program, scratch, row):
    """The pty closed while a form waits, while output is held, and during
    the write of VN.CFG."""
    for case in ("a form waits", "output is held", "VN.CFG is written"):
        folder = tempfile_folder(scratch, "hangup")
        with open(os.path.join(folder, "VN.CFG"), "wb") as f:
            f.write(b"OLD\r\n")
        terminal = on_path_screen(program, folder)
        if case == "output is held":
            terminal.hold_output()
            for i in range(60):  # every resize repaints the whole screen
                terminal.resize(80 + i % 2, 25)
                time.sleep(0.002)
        if case == "VN.CFG is written":
            if not answer_all_screens(terminal, terminal.mark()):
                row("pty closed while " + case, False, "the summary did not come")
                terminal.end()
                continue
            terminal.send(F10)
        terminal.hang_up()
        code, seconds = terminal.wait_exit()
        terminal.status = code
        with open(os.path.join(folder, "VN.CFG"), "rb") as f:
            content = f.read()
        whole = content in (b"OLD\r\n", b"D:\\WAVE\r\nD:\\MODS\r\n1140\r\n")
        row("pty closed while " + case, code is not None and whole,
            "ended with %s after %.0f ms; VN.CFG %s" % (code, seconds * 1000,
                                                        "whole" if whole else "HALF DONE"))
        terminal.end()


def tempfile_folder(scratch, name):
    folder = os.path.join(scratch, "%s-%d" % (name, len(os.listdir(scratch))))
    os.mkdir(folder)
    return folder


def still_answers(terminal):
    """True when a typed key still reaches the program: Ctrl-C ends it with 255."""
    terminal.send(b"\x03")
    code, _ = terminal.wait_exit(5.0)
    terminal.status = code
    return code == 255


def storms(program, scratch, row):
    """A resize storm, a burst of random input, a 1 MB paste: memory at the
    start and the end, idle CPU after, and the program still answering."""
    rng = random.Random(2)

    def resize_storm(terminal):
        sizes = [(1, 1), (0, 0), (500, 200), (79, 24), (80, 25)]
        start = time.monotonic()
        for i in range(1000):
            cols, rows = sizes[i % 5] if i % 7 == 0 else (rng.randint(0, 300), rng.randint(0, 120))
            terminal.resize(cols, rows)
        terminal.resize(80, 25)
        return "1000 resizes in %.2f s" % (time.monotonic() - start)

    def random_bytes(terminal):
        data = bytes(b for b in rng.randbytes(200_000) if b not in (0x03, 0x1A))
        terminal.send(data)
        terminal.send(b"\x1b[201~")  # an open paste ends
        terminal.send(b"\x1b[<0;1;1m\x1b[<2;1;1m\x1b[M#!!")  # and held buttons are let go
        return "%d random bytes" % len(data)

    def paste(terminal):
        terminal.send(b"\x1b[200~" + b"a" * 1_000_000 + b"\x1b[201~")
        ended = time.monotonic()
        mark = terminal.mark()
        terminal.send(TAB + b"Z")
        answered = terminal.wait_for(b"Z", mark, limit=30.0)
        return "1 MB pasted; the next key taken %s" % (
            "after %.2f s" % (time.monotonic() - ended - 0.2) if answered else "NEVER")

    for name, fault in (("resize storm", resize_storm), ("random input", random_bytes),
                        ("1 MB paste", paste)):
        terminal = on_path_screen(program, tempfile_folder(scratch, "storm"))
        memory_before = peak_memory_kb(terminal.pid)
        figures = fault(terminal)
        terminal.wait_quiet()
        ticks, wakeups = cpu_ticks_and_wakeups(terminal.pid, 1.0)
        memory_after = peak_memory_kb(terminal.pid)
        answering = still_answers(terminal)
        idle = ticks < 5 and wakeups <= 5
        memory_flat = SANITIZED or memory_after - memory_before < 4096
        held = answering and idle and memory_flat and "NEVER" not in figures
        row(name, held, "%s; peak memory %d -> %d kB; then %d ticks, %d wake-ups in 1 s; %s"
            % (figures, memory_before, memory_after, ticks, wakeups,
               "still answering" if answering else "NOT ANSWERING"))
        terminal.end()


def break_after_resizes(program, scratch, row, runs=20):
    """Ctrl-C at once after a storm of resizes, again and again: the redraws
    read the terminal's input themselves (for its answers), and the Ctrl-C
    among it must still end the program at once. A fault that shows in one
    run of four is missed by 20 runs about three times in a thousand."""
    rng = random.Random(3)
    sizes = [(1, 1), (0, 0), (500, 200), (79, 24), (80, 25)]
    missed, slowest = 0, 0.0
    for _ in range(runs):
        terminal = on_path_screen(program, tempfile_folder(scratch, "resize-break"))
        for i in range(1000):
            cols, rows = sizes[i % 5] if i % 7 == 0 else (rng.randint(0, 300), rng.randint(0, 120))
            terminal.resize(cols, rows)
        terminal.resize(80, 25)
        terminal.send(b"\x03")
        code, seconds = terminal.wait_exit()
        terminal.status = code
        if code != 255:
            missed += 1
        else:
            slowest = max(slowest, seconds)
        terminal.end()
    row("Ctrl-C right after a resize storm", missed == 0,
        "%d runs of 1000 resizes, then Ctrl-C at once: %d missed (no exit 255 within %.0f s); "
        "slowest end %.0f ms" % (runs, missed, EXIT_BOUND, slowest * 1000))


def break_while_held(program, scratch, row):
    """Ctrl-C and SIGINT while a mouse button is held: the program repeats
    the button's code and takes no key, and must still end at once."""
    results = []
    held = True
    for name, how in (("Ctrl-C", "ctrl-c"), ("SIGINT", signal.SIGINT)):
        for press in (b"\x1b[<0;40;13M", b"\x1b[<2;40;13M"):  # left, right
            terminal = on_path_screen(program, tempfile_folder(scratch, "held-break"))
            terminal.send(press)
            time.sleep(0.5)  # a few repeats
            if how == "ctrl-c":
                terminal.send(b"\x03")
            else:
                os.kill(terminal.pid, how)
            code, seconds = terminal.wait_exit()
            terminal.status = code
            held = held and code == 255
            results.append("%s %s: %s" % (name, "left" if press[3:4] == b"0" else "right",
                                          "exit %d after %.0f ms" % (code, seconds * 1000)
                                          if code is not None else "NO EXIT within %.0f s" % seconds))
            terminal.end()
    row("Ctrl-C / SIGINT with a button held", held, "; ".join(results))


def slow_line_break(program, folder, rate, late=0.0, break_after=0.1):
    """The program on a terminal that takes `rate` bytes a second (0: as fast
    as it comes) and answers each device-attributes question `late` seconds
    after it read it, with the terminal kept open beside it as a shell keeps
    it; Ctrl-C `break_after` seconds after the start, the terminal goes on
    reading and answering for a second after the exit. Gives (exit code,
    seconds from the Ctrl-C to the exit, all it read, what the shell would
    read: the input left on the terminal)."""
    pid, master, _ = spawn_on_pty([program], folder)
    number = struct.unpack("I", fcntl.ioctl(master, TIOCGPTN, b"\0" * 4))[0]
    shell = os.open("/dev/pts/%d" % number, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    got, scanned, credit = bytearray(), 0, 0.0
    answers = []  # when each answer is due
    start = last = time.monotonic()
    broke, code, ended = None, None, None
    while time.monotonic() - start < 10 and (ended is None or time.monotonic() - ended < 1.0):
        now = time.monotonic()
        if rate:
            credit, last = min(credit + (now - last) * rate, rate * 0.01 + 1), now
        else:
            credit = 65536
        if broke is None and now - start >= break_after:
            os.write(master, b"\x03")
            broke = now
        while answers and answers[0] <= now:
            answers.pop(0)
            os.write(master, ATTRIBUTES_ANSWER)
        ready, _, _ = select.select([master], [], [], 0.001)
        if ready and credit >= 1:
            try:
                chunk = os.read(master, int(credit))
            except OSError:
                chunk = b""
            credit -= len(chunk)
            got += chunk
            answers += [time.monotonic() + late] * questions_after(got, scanned)
            scanned = len(got)
        if code is None:
            done, status = os.waitpid(pid, os.WNOHANG)
            if done == pid:
                code, ended = os.waitstatus_to_exitcode(status), time.monotonic()
    if code is None:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
    # What waits for the shell, a line not yet ended too.
    modes = termios.tcgetattr(shell)
    modes[3] &= ~termios.ICANON
    termios.tcsetattr(shell, termios.TCSANOW, modes)
    try:
        left = os.read(shell, 4096)
    except BlockingIOError:
        left = b""
    os.close(shell)
    os.close(master)
    return code, (ended - broke) if ended and broke else None, bytes(got), left


def break_on_slow_lines(program, scratch, row):
    """Ctrl-C while the first screen is on its way over a slow line: the
    program ends soon, and no reply of the terminal to its questions is left
    for the shell (the terminal would echo it, or the shell take it as keys)."""
    held, results = True, []
    for rate in (960, 7000):
        code, seconds, got, left = slow_line_break(program, tempfile_folder(scratch, "slow-break"),
                                                   rate)
        after = got[got.rfind(b"\x1b[?2004l"):] if b"\x1b[?2004l" in got else b""
        echoed = after.count(b"^[[?")
        fine = code == 255 and seconds is not None and seconds < EXIT_BOUND and echoed == 0
        fine = fine and not left
        fine = fine and b"\x1b[?2004l" in got
        held = held and fine
        results.append("%d B/s: %s, %d replies echoed after the restore, %d bytes left for the "
                       "shell" % (rate, "ended after %.0f ms" % (seconds * 1000)
                                  if seconds is not None else "NO END", echoed, len(left)))
    row("Ctrl-C on a slow line", held, "; ".join(results))


def ends_after_confirming(program, scratch, row, runs=30):
    """The terminal hung up (or SIGTERM) 0-4 ms after the summary is answered
    Y and F10, again and again: the end comes at every point of the write
    and of the closing screen. Whatever the moment, the exit code tells
    whether VN.CFG was replaced: 0 exactly when it holds the new content,
    which is otherwise the old one, whole."""
    rng = random.Random(4)
    old, new = b"OLD\r\n", b"D:\\WAVE\r\nD:\\MODS\r\n1140\r\n"
    tally, wrong = {}, []
    for run in range(runs):
        folder = tempfile_folder(scratch, "confirm-end")
        config = os.path.join(folder, "VN.CFG")
        with open(config, "wb") as f:
            f.write(old)
        terminal = on_path_screen(program, folder)
        if not answer_all_screens(terminal, terminal.mark()):
            wrong.append("run %d: the summary did not come" % run)
            terminal.end()
            continue
        how = "hang-up" if run % 4 else "SIGTERM"
        terminal.send(b"Y" + F10)
        time.sleep(rng.uniform(0, 0.004))
        if how == "hang-up":
            terminal.hang_up()
        else:
            os.kill(terminal.pid, signal.SIGTERM)
        code, _ = terminal.wait_exit()
        terminal.status = code
        with open(config, "rb") as f:
            content = f.read()
        state = "new" if content == new else "old" if content == old else "OTHER"
        key = "%s: %s, exit %s" % (how, state, code)
        tally[key] = tally.get(key, 0) + 1
        if state == "OTHER" or code is None or (code == 0) != (state == "new"):
            wrong.append("run %d: %s%s" % (run, key, " %r" % content if state == "OTHER" else ""))
        terminal.end()
    row("hang-up or SIGTERM 0-4 ms after Y and F10", not wrong,
        "%d runs: %s%s" % (runs, ", ".join("%d x %s" % (n, k) for k, n in sorted(tally.items())),
                           "; WRONG: " + "; ".join(wrong[:5]) if wrong else ""))


class PieceRepliesTerminal(Terminal):
    """A terminal whose replies come one byte every `gap` seconds (a slow way
    back, a terminal that writes its replies byte by byte). What it sends
    goes in order, as a terminal sends it: a key typed while it replies
    comes after the reply. Counts the replies and the time the keys take."""

    def __init__(self, program, folder, gap):
        import queue
        self.gap = gap
        self.outgoing = queue.Queue()
        self.replies = 0
        self.keys_seconds = 0.0
        threading.Thread(target=self._send_in_order, daemon=True).start()
        super().__init__(program, folder)

    def _send_in_order(self):
        while True:
            data, reply = self.outgoing.get()
            started = time.monotonic()
            for piece in ([bytes([b]) for b in data] if reply else [data]):
                Terminal.send(self, piece)
                time.sleep(self.gap)
            if not reply:
                self.keys_seconds += time.monotonic() - started

    def send(self, data):
        reply = data == ATTRIBUTES_ANSWER
        self.replies += reply
        self.outgoing.put((data, reply))


def replies_in_pieces(program, scratch, row, gap=0.06):
    """A whole walk on a terminal whose every reply comes in pieces, 60 ms a
    byte (0.54 s a reply), each key and answer one piece 60 ms after the
    other. Each question the program asks costs that terminal a reply's
    time before the next key can come, so the program must not ask more
    than it needs: the walk ends, VN.CFG exact, within the keys' own time,
    3 s for the start's replies and 1.5 s (two replies and some) for each
    of the four screen changes. Before: 34 replies, 19 s."""
    folder = tempfile_folder(scratch, "piece-replies")
    terminal = PieceRepliesTerminal(program, folder, gap)
    came = terminal.wait_for(b"Wavecruiser", limit=20.0)
    start = time.monotonic()
    screens = 0
    if came:
        for keys, text in ((["D:\\MODS", TAB, "D:\\WAVE", F10], b"(W)ide?"),
                           ([F10], b"(D)escending"), ([F10], b"Current"), (["Y", F10], None)):
            mark = terminal.mark()
            for key in keys:
                terminal.send(key.encode() if isinstance(key, str) else key)
            if text is not None and not terminal.wait_for(text, mark, limit=40.0):
                break
            screens += 1
    code, _ = terminal.wait_exit(40.0 if screens == 4 else 0.1)
    walk = time.monotonic() - start
    terminal.status = code
    bound = terminal.keys_seconds + 3.0 + 4 * 1.5
    config = os.path.join(folder, "VN.CFG")
    exact = os.path.exists(config) and open(config, "rb").read() == \
        b"D:\\WAVE\r\nD:\\MODS\r\n1140\r\n"
    row("replies in pieces, 60 ms a byte", code == 0 and exact and walk <= bound,
        "walk %.2f s (bound %.1f s: the keys' own %.2f s, 3 s, 1.5 s a screen), %d replies, "
        "exit %s, VN.CFG %s" % (walk, bound, terminal.keys_seconds, terminal.replies, code,
                                "exact" if exact else "WRONG OR MISSING"))
    terminal.end()


def plain_paste_while_small(program, scratch, row):
    """1 MB pasted without brackets while the window is too small: the paste
    is refused as one action, with one beep (not one for each read of it),
    and the key typed after it, once the window is large again, is taken."""
    terminal = on_path_screen(program, tempfile_folder(scratch, "small-paste"))
    terminal.resize(60, 20)
    terminal.wait_quiet(0.3)
    mark = terminal.mark()
    terminal.send(b"a" * 1_000_000)
    terminal.wait_quiet(0.5)
    with terminal.lock:
        beeps = without_questions(terminal.output[mark:]).count(b"\a")
    terminal.resize(80, 25)
    terminal.wait_quiet(0.3)
    mark = terminal.mark()
    terminal.send(b"Z")
    taken = terminal.wait_for(b"Z", mark)
    row("1 MB pasted without brackets into a window too small", beeps == 1 and taken,
        "%d beep%s; the next key %s" % (beeps, "" if beeps == 1 else "s",
                                        "taken" if taken else "NOT TAKEN"))
    terminal.end()


def strace_missing():
    """None where strace can inject faults here, else why not."""
    if shutil.which("strace") is None:
        return "strace is not installed"
    probe = subprocess.run(["strace", "-qq", "-o", "/dev/null", "-e", "inject=getpid:error=EIO",
                            "true"], capture_output=True, text=True)
    if probe.returncode != 0:
        return "strace cannot trace here (%s)" % (probe.stderr.strip().splitlines() or ["?"])[-1]
    return None


def read_errors(program, scratch, row):
    """A read of the terminal that fails (strace injects the error into the
    reads of the program's own terminal, from the fourth on: while the path
    screen waits for keys). A hang-up (EIO) ends as it does, silently; any
    other error ends with exit 1, the terminal restored, and one line after
    the restore saying why."""
    name = "a terminal read that fails"
    why_not = strace_missing()
    if why_not:
        row(name, None, "left out: " + why_not)
        return
    held, results = True, []
    for error, reason in (("ENOMEM", "Cannot allocate memory"), ("EACCES", "Permission denied"),
                          ("EBADF", "Bad file descriptor"), ("EIO", None)):
        folder = tempfile_folder(scratch, "read-error")
        inject = ('exec strace -f -qq -o /dev/null -P "$(tty)" -e trace=read '
                  '-e inject=read:error=%s:when=4+ "$0"' % error)
        terminal = Terminal("sh", folder, ["-c", inject, program])
        code = None
        if terminal.wait_for(b"Wavecruiser"):
            terminal.wait_quiet(0.3)
            for key in b"D:\\MODS":  # one read each, until one fails
                terminal.send(bytes([key]))
                code, _ = terminal.wait_exit(0.2)
                if code is not None:
                    break
        terminal.status = code
        time.sleep(0.1)  # what the program wrote last is read
        with terminal.lock:
            output = bytes(terminal.output)
        after = output[output.rfind(b"\x1b[?2004l"):] if b"\x1b[?2004l" in output else output
        told = re.findall(rb"vninstall: [^\r\n]*", after)
        want = [("vninstall: cannot read the terminal: " + reason).encode()] if reason else []
        modes = termios.tcgetattr(terminal.master) == terminal.before
        fine = code == 1 and told == want and modes
        held = held and fine
        results.append("%s: %s, %s%s" % (
            error, "exit %s" % code if code is not None else "NO EXIT",
            "; ".join(t.decode(errors="replace") for t in told) or "no message",
            "" if modes else ", MODES CHANGED"))
        terminal.end()
    row(name, held, "; ".join(results))


BREAK_BOUND = 0.5  # seconds from a Ctrl-C behind a paste to the end: 0.01 s here
PLAIN_PASTE_BOUND = 10.0  # seconds from the paste's start to the end: 0.15 s here, 1.8 s sanitized


def break_after_plain_paste(program, scratch, row):
    """1 MB pasted where the terminal does not bracket pastes, then Ctrl-C,
    as a terminal that holds the paste and sends it on sends them: the
    program takes the paste as fast as the terminal gives it (no beep's
    delay for each read of it), refuses what does not fit with one beep,
    and ends at the Ctrl-C behind it at once (within BREAK_BOUND of its
    write, which waits for the paste to be all but taken), its memory
    bounded however much is waiting."""
    terminal = on_path_screen(program, tempfile_folder(scratch, "plain-paste"))
    mark = terminal.mark()
    memory = [peak_memory_kb(terminal.pid)]
    start = time.monotonic()
    broke = []

    def typist():
        terminal.send(b"a" * 1_000_000)
        try:
            memory.append(peak_memory_kb(terminal.pid))  # the paste all but taken
        except OSError:
            pass
        broke.append(time.monotonic())
        terminal.send(b"\x03")

    threading.Thread(target=typist, daemon=True).start()
    code, _ = terminal.wait_exit(PLAIN_PASTE_BOUND)
    ended = time.monotonic()
    terminal.status = code
    flat = SANITIZED or (len(memory) == 2 and memory[1] - memory[0] < 4096)
    at_once = bool(broke) and ended - broke[0] <= BREAK_BOUND
    time.sleep(0.1)  # the last output is read
    with terminal.lock:
        beeps = without_questions(terminal.output[mark:]).count(b"\a")
    row("1 MB pasted without brackets, then Ctrl-C",
        code == 255 and flat and at_once and beeps == 1,
        "%s; %d beep%s; peak memory %s kB" % (
            "exit %d %.2f s after the paste's start, %.3f s after the Ctrl-C"
            % (code, ended - start, ended - broke[0]) if code is not None and broke
            else "NO EXIT within %.0f s of the paste's start" % PLAIN_PASTE_BOUND,
            beeps, "" if beeps == 1 else "s", " -> ".join(str(kb) for kb in memory)))
    terminal.end()


def break_before_first_answer(program, scratch, row):
    """Ctrl-C before the terminal's first answer is back (answers 300 ms
    late, as over a long round trip; or 1.2 s late with the Ctrl-C 0.8 s
    after the start, as over a congested link where the Ctrl-C itself comes
    late): the end waits for the answers to what it asked, and none reaches
    the shell."""
    held, results = True, []
    for late, break_after in ((0.3, 0.05), (0.3, 0.15), (1.2, 0.8)):
        code, seconds, got, left = slow_line_break(
            program, tempfile_folder(scratch, "late-break"), 0, late=late, break_after=break_after)
        after = got[got.rfind(b"\x1b[?2004l"):] if b"\x1b[?2004l" in got else b""
        echoed = after.count(b"^[[?")
        fine = code == 255 and seconds is not None and seconds < EXIT_BOUND and echoed == 0
        fine = fine and not left and b"\x1b[?2004l" in got
        held = held and fine
        results.append("answers %.0f ms late, Ctrl-C %.0f ms after the start: %s, %d answers "
                       "echoed after the restore, %d bytes left for the shell" % (
                           late * 1000, break_after * 1000, "ended after %.0f ms" % (seconds * 1000)
                           if seconds is not None else "NO END", echoed, len(left)))
    row("Ctrl-C before the first answer is back", held, "; ".join(results))


def long_session(program, scratch, row, passes=20):
    """Many passes of the dialogue, each answered N: the memory stays flat."""
    terminal = on_path_screen(program, tempfile_folder(scratch, "session"))
    memory = []
    done = 0
    for _ in range(passes):
        mark = terminal.mark()
        if not answer_all_screens(terminal, mark):
            break
        mark = terminal.mark()
        terminal.send(b"n" + F10)
        if not terminal.wait_for(b"Wavecruiser", mark):
            break
        done += 1
        memory.append(peak_memory_kb(terminal.pid))
    answering = still_answers(terminal)
    held = done == passes and answering and (SANITIZED or memory[-1] - memory[0] < 1024)
    row("long session", held, "%d passes of %d; peak memory %s -> %s kB; %s"
        % (done, passes, memory[0] if memory else "?", memory[-1] if memory else "?",
           "still answering" if answering else "NOT ANSWERING"))
    terminal.end()


def closing_unseen(program, scratch, row):
    """The window goes too small while the closing screen is on its way:
    the closing lines come as plain text below, and the exit code is 0."""
    folder = tempfile_folder(scratch, "unseen")
    terminal = on_path_screen(program, folder)
    if not answer_all_screens(terminal, terminal.mark()):
        row("closing screen in a window too small", False, "the summary did not come")
        terminal.end()
        return
    # The terminal stops taking output (repaints fill what it holds), so the
    # program waits with its closing screen while the window shrinks. A fast
    # pty is given a large budget and the kernel holds much, and a slow build
    # makes one repaint of several resizes: many resizes, so that it fills.
    terminal.hold_output()
    for i in range(120):
        terminal.resize(80 + i % 2, 25)
        time.sleep(0.01)
    terminal.resize(80, 25)
    mark = terminal.mark()
    terminal.send(F10)
    config = os.path.join(folder, "VN.CFG")
    deadline = time.monotonic() + 10
    while not os.path.exists(config) and time.monotonic() < deadline:
        time.sleep(0.001)
    time.sleep(0.1)
    terminal.resize(60, 20)
    terminal.reading.set()
    code, _ = terminal.wait_exit(10.0)
    terminal.status = code
    time.sleep(0.2)
    with terminal.lock:
        after = bytes(terminal.output[mark:])
    after = without_questions(after)
    tail = after[after.rfind(b"\x1b[?2004l"):]
    told = (re.search(rb"A configuration file has successfully been created\.\r+\n", tail) and
            re.search(rb'Run "VN\.EXE" to enter VANTORI\.\r+\n', tail)) is not None
    made = os.path.exists(os.path.join(folder, "VN.CFG"))
    row("closing screen in a window too small", code == 0 and told and made,
        "exit %s; VN.CFG %s; the closing lines %s after the restore"
        % (code, "made" if made else "NOT MADE", "told" if told else "NOT TOLD"))
    terminal.end()


def sleeps_while_held(program, scratch, row):
    """While the terminal takes no output the program sleeps until it does:
    no CPU and no wake-ups while nothing changes."""
    terminal = on_path_screen(program, tempfile_folder(scratch, "held"))
    terminal.hold_output()
    for i in range(40):  # every resize repaints the whole screen
        terminal.resize(80 + i % 2, 25)
        time.sleep(0.005)
    time.sleep(0.3)
    ticks, wakeups = cpu_ticks_and_wakeups(terminal.pid, 1.0)
    terminal.reading.set()
    answering = still_answers(terminal)
    row("output held: the program sleeps", ticks < 5 and wakeups <= 2 and answering,
        "%d ticks, %d wake-ups in 1 s while held; %s"
        % (ticks, wakeups, "still answering" if answering else "NOT ANSWERING"))
    terminal.end()


def fault_rows(program, scratch, row):
    sleeps_while_held(program, scratch, row)
    closing_unseen(program, scratch, row)
    hang_ups(program, scratch, row)
    storms(program, scratch, row)
    break_after_resizes(program, scratch, row)
    break_while_held(program, scratch, row)
    break_after_plain_paste(program, scratch, row)
    plain_paste_while_small(program, scratch, row)
    read_errors(program, scratch, row)
    ends_after_confirming(program, scratch, row)
    replies_in_pieces(program, scratch, row)
    break_on_slow_lines(program, scratch, row)
    break_before_first_answer(program, scratch, row)
    long_session(program, scratch, row)
