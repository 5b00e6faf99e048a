#!/usr/bin/env python3
"""The fault suite's system-call sweep: the real vninstall with one system
call made to fail, every occurrence of every call on the way from the
answers to VN.CFG in turn, with each error that call may plausibly give
(strace's fault injection). For every run, what must hold:

- VN.CFG is byte for byte the old file or the whole new one;
- the exit code is 0 if and only if the new one was written;
- a failure says why in a line on standard error (unless it is that line's
  own write that failed);
- a call cut short by a signal (EINTR) is made again: the run succeeds;
- the next run, without a fault, leaves nothing but VN.CFG behind.

Once for `--answers` (every call after the answers file is named) and once
for a whole walk on the screen (the file calls after the summary's F10;
writes and reads to the terminal follow its timing, so their occurrences
are not the same from run to run and are left to `--answers`, whose file
writes are the same code).

    python3 syscall_faults.py VNINSTALL [--quick]

Standard library only; left out, saying why, where strace is missing or
cannot trace here.
"""
import collections
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

import config_faults
import pty_terminal

OLD = b"OLD CONTENT\r\n"
NEW = b"D:\\WAVE\r\nD:\\MODS\r\n1140\r\n"
ANSWERS = "mod = D:\\MODS\nwave = D:\\WAVE\n"

# The calls of the write path, and the errors each may give.
ERRORS = {
    "openat": ["EIO", "ENOSPC", "EACCES", "EROFS", "ENOMEM", "EMFILE", "EINTR"],
    "newfstatat": ["EIO", "EACCES", "ENOMEM", "EINTR"],
    "faccessat2": ["EIO", "EACCES", "EROFS", "EINTR"],
    "fchmod": ["EIO", "EPERM", "EROFS", "ENOSYS", "EINTR"],
    "write": ["EIO", "ENOSPC", "EDQUOT", "EINTR"],
    "fsync": ["EIO", "ENOSPC", "EDQUOT", "EROFS", "EINTR"],
    "rename": ["EIO", "ENOSPC", "EDQUOT", "EACCES", "EROFS", "EINTR"],
    "close": ["EIO", "ENOSPC", "EINTR"],
    "flock": ["ENOLCK", "EAGAIN", "EINTR"],
    "unlink": ["EIO", "EACCES", "EROFS", "EINTR"],
    "read": ["EIO", "ENOMEM", "EINTR"],
    "getrandom": ["ENOSYS", "EAGAIN", "EINTR"],
}
QUICK_ERRORS = ("EIO", "EINTR", "ENOSPC", "EPERM", "ENOLCK")
CALLS = ",".join(ERRORS)
LINE = re.compile(r"^(?:\d+ +)?(\w+)\((.*)\)\s+= (-?\d+|\?)")


def strace_usable():
    """None where strace can inject faults here, else why not."""
    strace = shutil.which("strace")
    if strace is None:
        return "strace is not installed"
    probe = subprocess.run([strace, "-qq", "-o", "/dev/null", "-e", "inject=getpid:error=EIO",
                            "true"], capture_output=True, text=True, timeout=30)
    if probe.returncode != 0:
        return "strace cannot trace here (%s)" % (probe.stderr.strip().splitlines() or ["?"])[-1]
    return None


def prepare(folder):
    for name in os.listdir(folder):
        os.unlink(os.path.join(folder, name))
    with open(os.path.join(folder, "answers.txt"), "w") as f:
        f.write(ANSWERS)
    with open(os.path.join(folder, "VN.CFG"), "wb") as f:
        f.write(OLD)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def parse_trace(path):
    """The calls of a trace in order: (name, arguments, result)."""
    calls = []
    with open(path, errors="replace") as f:
        for line in f:
            match = LINE.match(line)
            if match:
                calls.append((match.group(1), match.group(2), match.group(3)))
    return calls


def occurrences_after(calls, starts):
    """For each call name, the numbers (from 1, counted from the program's
    start) of its occurrences from the first call for which `starts` holds,
    with the file descriptor written for each write."""
    counts = collections.Counter()
    found = []
    started = False
    for name, arguments, _ in calls:
        counts[name] += 1
        started = started or starts(name, arguments)
        if started:
            found.append((name, counts[name], arguments.split(",", 1)[0]))
    return found


def strace_argv(trace, inject=None):
    argv = [shutil.which("strace"), "-f", "-qq", "-o", trace, "-e", "trace=" + CALLS]
    if inject:
        argv += ["-e", "inject=%s:error=%s:when=%d" % inject]
    return argv


def leftovers(folder, kept):
    return sorted(set(os.listdir(folder)) - set(kept))


class Result:
    def __init__(self, label):
        self.label = label
        self.broken = []

    def check(self, held, what):
        if not held:
            self.broken.append(what)


def judge(result, case, code, content, errors_text, quiet_write):
    """The invariants of one faulted run."""
    name, _, fd, error = case
    whole = content in (OLD, NEW)
    result.check(whole, "VN.CFG neither old nor new")
    result.check((code == 0) == (content == NEW), "exit %s with VN.CFG %s" %
                 (code, "new" if content == NEW else "old"))
    if code != 0 and not quiet_write:
        result.check(b"vninstall: " in errors_text or b"Runtime error" in errors_text,
                     "exit %s without a line saying why" % code)
    if error == "EINTR":
        result.check(code == 0 and content == NEW, "EINTR not made again (exit %s)" % code)
    if name == "fchmod" and error in ("EPERM", "ENOSYS"):  # FAT keeps no mode
        result.check(code == 0 and content == NEW, "a file system without modes: exit %s" % code)
    if name == "write" and fd == "1" and error != "EINTR":  # the summary of --answers
        result.check(code != 0, "standard output failed, and exit 0")


# ---------------------------------------------------------------- --answers


def answers_case(program, scratch, case):
    name, number, fd, error = case
    folder = tempfile.mkdtemp(dir=scratch)
    prepare(folder)
    trace = os.path.join(folder, "trace")
    argv = strace_argv(trace, (name, error, number)) + [program, "--answers", "answers.txt"]
    run = subprocess.run(argv, cwd=folder, stdin=subprocess.DEVNULL, capture_output=True,
                         timeout=30)
    result = Result("%s #%d %s" % (name, number, error))
    injected = any("INJECTED" in line for line in open(trace, errors="replace"))
    os.unlink(trace)
    if not injected:
        return result, False  # the run took another way: that occurrence never came
    judge(result, case, run.returncode, read(os.path.join(folder, "VN.CFG")),
          run.stderr + run.stdout, name == "write" and fd == "2")
    again = subprocess.run([program, "--answers", "answers.txt"], cwd=folder,
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
    result.check(again.returncode == 0 and read(os.path.join(folder, "VN.CFG")) == NEW,
                 "the next run: exit %d" % again.returncode)
    left = leftovers(folder, ("VN.CFG", "answers.txt"))
    result.check(not left, "left after the next run: %s" % left)
    shutil.rmtree(folder, ignore_errors=True)
    return result, True


def answers_cases(program, scratch, errors_for):
    folder = tempfile.mkdtemp(dir=scratch)
    prepare(folder)
    trace = os.path.join(folder, "trace")
    subprocess.run(strace_argv(trace) + [program, "--answers", "answers.txt"], cwd=folder,
                   stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
    calls = parse_trace(trace)
    shutil.rmtree(folder, ignore_errors=True)
    found = occurrences_after(calls, lambda name, arguments: "answers.txt" in arguments)
    return [(name, number, fd, error) for name, number, fd in found for error in errors_for(name)]


# ---------------------------------------------------------------- the screen


def screen_case(program, scratch, case):
    name, number, _, error = case
    folder = tempfile.mkdtemp(dir=scratch)
    prepare(folder)
    trace = os.path.join(folder, "..", os.path.basename(folder) + ".trace")
    result = Result("%s #%d %s" % (name, number, error))
    terminal = pty_terminal.Terminal(strace_argv(trace, (name, error, number))[0], folder,
                                     strace_argv(trace, (name, error, number))[1:] + [program])
    try:
        if not terminal.wait_for(b"Wavecruiser", limit=20):
            result.check(False, "the path screen did not come")
            return result, True
        if not pty_terminal.answer_all_screens(terminal, terminal.mark()):
            result.check(False, "the summary did not come")
            return result, True
        since = terminal.mark()
        terminal.send(pty_terminal.F10)
        code, _ = terminal.wait_exit(20)
        terminal.status = code
        time.sleep(0.05)  # the last bytes, read by the terminal's reader
        with terminal.lock:
            shown = bytes(terminal.output[since:])
    finally:
        terminal.end()
    injected = any("INJECTED" in line for line in open(trace, errors="replace"))
    os.unlink(trace)
    if not injected:
        return result, False
    judge(result, case, code, read(os.path.join(folder, "VN.CFG")), shown, False)
    again = subprocess.run([program, "--answers", "answers.txt"], cwd=folder,
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
    result.check(again.returncode == 0, "the next run: exit %d" % again.returncode)
    left = leftovers(folder, ("VN.CFG", "answers.txt"))
    result.check(not left, "left after the next run: %s" % left)
    shutil.rmtree(folder, ignore_errors=True)
    return result, True


FILE_CALLS = ("openat", "newfstatat", "faccessat2", "fchmod", "fsync", "rename", "flock",
              "unlink")


def screen_occurrences(program, scratch):
    """The file calls after the summary's F10, numbered from the start, in
    one walk. Another walk may number them otherwise (the start's replies
    come in their own time): a faulted run that meets another call of the
    write path is judged all the same, and one that meets none counts as
    not met."""
    folder = tempfile.mkdtemp(dir=scratch)
    prepare(folder)
    trace = os.path.join(folder, "..", os.path.basename(folder) + ".trace")
    argv = strace_argv(trace)
    terminal = pty_terminal.Terminal(argv[0], folder, argv[1:] + [program])
    try:
        terminal.wait_for(b"Wavecruiser", limit=20)
        pty_terminal.answer_all_screens(terminal, terminal.mark())
        terminal.send(pty_terminal.F10)
        terminal.status, _ = terminal.wait_exit(20)
    finally:
        terminal.end()
    calls = parse_trace(trace)
    os.unlink(trace)
    shutil.rmtree(folder, ignore_errors=True)
    found = occurrences_after(calls, lambda name, arguments: "VN.CFG" in arguments)
    return [(name, number, fd) for name, number, fd in found if name in FILE_CALLS]


# ---------------------------------------------------------------- the sweep


def sweep(program, scratch, cases, run_case):
    """(results of the runs that met their fault, how many did not)."""
    met, missed = [], 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(2, os.cpu_count() or 2)) as pool:
        for result, injected in pool.map(lambda case: run_case(program, scratch, case), cases):
            if injected:
                met.append(result)
            else:
                missed += 1
    return met, missed


def table(results, way):
    """call x error: held / broken, as lines."""
    cells = collections.OrderedDict()
    for result in results:
        name, _, error = result.label.split(" ")
        cell = cells.setdefault((name, error), [0, 0])
        cell[0 if not result.broken else 1] += 1
    lines = []
    for (name, error), (held, broken) in cells.items():
        lines.append("  %-9s %-11s %-7s %s" % (way, name, error, "held %d" % held if not broken else
                                         "BROKEN %d of %d" % (broken, held + broken)))
    return lines


def lock_deleted_while_writing(program, scratch, row):
    """A run held in the middle of its write (strace delays its fsync) while
    somebody deletes its lock file, and a second run comes meanwhile: the
    second may take a turn of its own, but must not take the first one's
    new file for a leftover; both succeed, nothing is left."""
    folder = tempfile.mkdtemp(dir=scratch)
    prepare(folder)
    # A run that dies with its turn leaves its lock file: the second run looks around.
    argv = [shutil.which("strace"), "-f", "-qq", "-o", "/dev/null", "-e",
            "inject=fsync:delay_enter=600000:when=1", program, "--answers", "answers.txt"]
    first = subprocess.Popen(argv, cwd=folder, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    lock = os.path.join(folder, "VN.CFG.vninstall-lock")
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline and not any(
            n.startswith("VN.CFG.vninstall-") and n != "VN.CFG.vninstall-lock"
            for n in os.listdir(folder)):
        time.sleep(0.005)
    os.unlink(lock)
    with open(lock, "w"):
        pass  # and left in its place the lock file of a run that died
    second = subprocess.run([program, "--answers", "answers.txt"], cwd=folder,
                            stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
    first_err = first.communicate(timeout=30)[1]
    content = read(os.path.join(folder, "VN.CFG"))
    left = leftovers(folder, ("VN.CFG", "answers.txt", "VN.CFG.vninstall-lock"))
    held = first.returncode == 0 and second.returncode == 0 and content == NEW and not left
    row("the lock file deleted while its holder writes, then a new run", held,
        "the holder: exit %d%s; the newcomer: exit %d; VN.CFG %s; %s" % (
            first.returncode, (" (%s)" % first_err.decode(errors="replace").strip())
            if first.returncode else "", second.returncode, "new" if content == NEW else "other",
            "nothing left" if not left else "left: %s" % left))
    shutil.rmtree(folder, ignore_errors=True)


def fault_rows(program, scratch, row, quick=False, show=print):
    why_not = strace_usable()
    if why_not:
        row("system-call fault sweep", None, "left out: " + why_not)
        return
    lock_deleted_while_writing(program, scratch, row)
    errors_for = (lambda name: [e for e in ERRORS[name] if e in QUICK_ERRORS]) if quick else \
        (lambda name: ERRORS[name])
    started = time.monotonic()
    cases = answers_cases(program, scratch, errors_for)
    answers_results = swept("--answers", "from the answers file on", program, scratch, cases,
                            answers_case, started, row, show)
    started = time.monotonic()
    cases = [(name, number, fd, error) for name, number, fd in screen_occurrences(program, scratch)
             for error in errors_for(name)]
    screen_results = swept("screen", "after the summary's F10", program, scratch, cases,
                           screen_case, started, row, show)
    for line in table(answers_results, "--answers") + table(screen_results, "screen"):
        show(line)


def swept(way, where, program, scratch, cases, run_case, started, row, show):
    """One sweep as a row of the suite, the broken runs shown; its results."""
    results, missed = sweep(program, scratch, cases, run_case)
    broken = [r for r in results if r.broken]
    for result in broken[:20]:
        show("  %s %s: %s" % (way, result.label, "; ".join(result.broken)))
    row("system calls failed in turn, " + way, not broken and results != [],
        "%d runs %s (%d calls x errors; %d occurrences not met), %d broken, %.0f s" %
        (len(results), where, len(cases), missed, len(broken), time.monotonic() - started))
    return results


def main():
    program = os.path.abspath(sys.argv[1])
    quick = "--quick" in sys.argv[2:]
    scratch = tempfile.mkdtemp(prefix="vn-syscalls-")
    rows = []
    try:
        fault_rows(program, scratch, lambda *r: rows.append(r), quick)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return config_faults.print_rows(rows)


if __name__ == "__main__":
    sys.exit(main())
