#!/usr/bin/env python3
"""The fault suite's rows for VN.CFG itself: runs that overlap, a run killed
while another finishes, a run whose turn never ends, a link planted by
another user in a shared folder, and a VN.CFG that is not a regular file.

    python3 config_faults.py VNINSTALL [ROUNDS]

runs these rows alone (ROUNDS rounds of ten runs at once, 20 by default) and
prints them as the fault suite does; fault_suite.py runs them with the rest.
Standard library only.
"""
import base64
import fcntl
import json
import os
import random
import shutil
import socket
import stat
import subprocess
import sys
import tempfile
import threading
import time

import pty_terminal

OLD = b"OLD CONTENT\r\n"
RUNS_AT_ONCE = 10
OTHER_USER = 65534  # nobody


def content_of(index):
    """What run `index` writes: each run its own MOD path, so that a mixed
    or foreign file shows."""
    return b"D:\\WAVE\r\nD:\\MODS%d\r\n1140\r\n" % index


def put_atomically(path, data):
    """The old content, put in place without a moment of an empty VN.CFG
    (the reader watches across rounds)."""
    with open(path + ".harness", "wb") as f:
        f.write(data)
    os.replace(path + ".harness", path)


def exits(codes):
    return ", ".join("%d times exit %d" % (n, c) for c, n in sorted(codes.items()))


def leftovers(folder, expected=("VN.CFG",)):
    return sorted(set(os.listdir(folder)) - set(expected))


# Seconds one run of the program may take (its own wait for a turn is 5 s):
# a run still going then hangs, and is killed and said to.
RUN_BOUND = 30


def ended(process):
    """The exit status of a run, bounded by RUN_BOUND."""
    try:
        return process.wait(timeout=RUN_BOUND)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        raise RuntimeError("%s still running after %d s: killed" % (" ".join(process.args), RUN_BOUND))


# ---------------------------------------------------------------- the reader


def reader_main(path):
    """Reads `path` over and over until its standard input closes; prints
    how often each content was seen and how often the file was missing."""
    os.set_blocking(0, False)
    seen, missing, reads = {}, 0, 0
    print("ready", flush=True)
    while True:
        reads += 1
        if reads % 32 == 0:
            try:
                if os.read(0, 1) == b"":
                    break
            except BlockingIOError:
                pass
        try:
            with open(path, "rb") as f:
                data = f.read()
        except FileNotFoundError:
            missing += 1
            continue
        except OSError:
            missing += 1
            continue
        key = base64.b64encode(data).decode()
        seen[key] = seen.get(key, 0) + 1
    print(json.dumps({"seen": seen, "missing": missing, "reads": reads}), flush=True)


class Reader:
    """A process of its own that watches VN.CFG while runs replace it."""

    def __init__(self, path):
        self.process = subprocess.Popen([sys.executable, os.path.abspath(__file__), "--reader", path],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.process.stdout.readline()  # ready

    def stop(self, valid):
        """(reads, empty, missing, other): what was seen that is neither
        empty nor in `valid`, counted as other."""
        self.process.stdin.close()
        report = json.loads(self.process.stdout.readline())
        ended(self.process)
        empty = other = 0
        for key, count in report["seen"].items():
            data = base64.b64decode(key)
            if data == b"":
                empty += count
            elif data not in valid:
                other += count
        return report["reads"], empty, report["missing"], other


# ---------------------------------------------------------------- runs


def answers_file(folder, index):
    path = os.path.join(folder, "answers-%d.txt" % index)
    with open(path, "w") as f:
        f.write("mod = D:\\MODS%d\nwave = D:\\WAVE\n" % index)
    return path


def start_answers_run(program, folder, answers):
    return subprocess.Popen([program, "--answers", answers], cwd=folder, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def finish(process):
    """(exit code or 128 + signal, the reason on standard error)."""
    try:
        _, errors = process.communicate(timeout=RUN_BOUND)
    except subprocess.TimeoutExpired:
        process.kill()
        process.communicate()
        raise RuntimeError("%s still running after %d s: killed" % (" ".join(process.args), RUN_BOUND))
    code = process.returncode if process.returncode >= 0 else 128 - process.returncode
    return code, errors.decode(errors="replace").strip()


def overlapping_answers_runs(program, scratch, row, rounds):
    """Ten --answers runs at once, each with its own content, `rounds` times,
    while a reader watches VN.CFG: every run succeeds, the reader sees only
    the old or a whole new content, the file left is a run's, and nothing
    else is left in the folder."""
    folder = os.path.join(scratch, "overlap")
    inputs = os.path.join(scratch, "overlap-answers")
    os.mkdir(folder)
    os.mkdir(inputs)
    answers = [answers_file(inputs, i) for i in range(RUNS_AT_ONCE)]
    config = os.path.join(folder, "VN.CFG")
    put_atomically(config, OLD)
    reader = Reader(config)
    failed_runs, codes, foreign_rounds, left_rounds, silent = 0, {}, 0, 0, 0
    started = time.monotonic()
    for _ in range(rounds):
        put_atomically(config, OLD)
        processes = [start_answers_run(program, folder, a) for a in answers]
        results = [finish(p) for p in processes]
        for code, reason in results:
            if code != 0:
                failed_runs += 1
                codes[code] = codes.get(code, 0) + 1
                silent += not reason
        with open(config, "rb") as f:
            final = f.read()
        winners = [i for i in range(RUNS_AT_ONCE) if content_of(i) == final]
        if not winners or results[winners[0]][0] != 0:
            foreign_rounds += 1
        if leftovers(folder):
            left_rounds += 1
    seconds = time.monotonic() - started
    valid = {OLD} | {content_of(i) for i in range(RUNS_AT_ONCE)}
    reads, empty, missing, other = reader.stop(valid)
    held = failed_runs == 0 and empty == missing == other == 0 and foreign_rounds == 0 \
        and left_rounds == 0
    row("%d --answers runs at once" % RUNS_AT_ONCE, held,
        "%d rounds (%.1f s): %d of %d runs failed%s%s; reader: %d reads, %d empty, %d missing, "
        "%d mixed; the file left not a successful run's in %d rounds; leftovers in %d rounds"
        % (rounds, seconds, failed_runs, rounds * RUNS_AT_ONCE,
           " (%s)" % exits(codes)
           if codes else "", ", %d without a reason" % silent if silent else "",
           reads, empty, missing, other, foreign_rounds, left_rounds))


def to_summary(terminal, index):
    """Types a whole pass with the MOD path of run `index`; true once the
    summary shows."""
    since = terminal.mark()
    terminal.send(b"D:\\MODS%d" % index + pty_terminal.TAB + b"D:\\WAVE" + pty_terminal.F10)
    if not terminal.wait_for(b"(W)ide?", since):
        return False
    terminal.send(pty_terminal.F10)
    if not terminal.wait_for(b"(D)escending", since):
        return False
    terminal.send(pty_terminal.F10)
    return terminal.wait_for(b"Current", since)


def overlapping_screen_runs(program, scratch, row, rounds=2):
    """Ten full-screen runs brought to the summary, then confirmed all at
    once: each ends with 0, and the reader sees only whole files."""
    folder = os.path.join(scratch, "overlap-screens")
    os.mkdir(folder)
    config = os.path.join(folder, "VN.CFG")
    put_atomically(config, OLD)
    reader = Reader(config)
    codes, not_ready, foreign_rounds, left_rounds = {}, 0, 0, 0
    for _ in range(rounds):
        put_atomically(config, OLD)
        terminals = [None] * RUNS_AT_ONCE
        ready = [False] * RUNS_AT_ONCE

        def bring(i):
            try:
                terminals[i] = pty_terminal.on_path_screen(program, folder)
                ready[i] = to_summary(terminals[i], i)
            except RuntimeError:
                pass

        threads = [threading.Thread(target=bring, args=(i,)) for i in range(RUNS_AT_ONCE)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        not_ready += RUNS_AT_ONCE - sum(ready)
        for terminal in terminals:
            if terminal:
                terminal.send(pty_terminal.F10)
        results = []
        for terminal in terminals:
            code = None
            if terminal:
                code, _ = terminal.wait_exit(10.0)
                terminal.status = code
                terminal.end()
            results.append(code)
            codes[code] = codes.get(code, 0) + 1
        with open(config, "rb") as f:
            final = f.read()
        winners = [i for i in range(RUNS_AT_ONCE) if content_of(i) == final]
        if not winners or results[winners[0]] != 0:
            foreign_rounds += 1
        if leftovers(folder):
            left_rounds += 1
    valid = {OLD} | {content_of(i) for i in range(RUNS_AT_ONCE)}
    reads, empty, missing, other = reader.stop(valid)
    held = set(codes) == {0} and not_ready == 0 and empty == missing == other == 0 \
        and foreign_rounds == 0 and left_rounds == 0
    row("%d full-screen runs confirmed at once" % RUNS_AT_ONCE, held,
        "%d rounds: exit %s%s; reader: %d reads, %d empty, %d missing, %d mixed; the file left "
        "not a successful run's in %d rounds; leftovers in %d rounds"
        % (rounds, ", ".join("%s x %d" % (c, n) for c, n in sorted(codes.items(), key=str)),
           "; %d never reached the summary" % not_ready if not_ready else "",
           reads, empty, missing, other, foreign_rounds, left_rounds))


def typical_run_seconds(program, folder, answers):
    times = []
    for _ in range(5):
        start = time.monotonic()
        ended(start_answers_run(program, folder, answers))
        times.append(time.monotonic() - start)
    return sorted(times)[2]


def killed_beside_another(program, scratch, row, rounds=40):
    """Two runs at once, one of them killed at a spread moment: the other
    succeeds, VN.CFG is always one whole content, and the next run leaves
    nothing behind."""
    folder = os.path.join(scratch, "killed")
    inputs = os.path.join(scratch, "killed-answers")
    os.mkdir(folder)
    os.mkdir(inputs)
    killed_answers, other_answers = answers_file(inputs, 0), answers_file(inputs, 1)
    config = os.path.join(folder, "VN.CFG")
    put_atomically(config, OLD)
    span = typical_run_seconds(program, folder, other_answers) * 1.5
    reader = Reader(config)
    rng = random.Random(3)
    failed, codes, lost_rounds, left_by_kill = 0, {}, 0, 0
    for _ in range(rounds):
        put_atomically(config, OLD)
        victim = start_answers_run(program, folder, killed_answers)
        other = start_answers_run(program, folder, other_answers)
        time.sleep(rng.uniform(0, span))
        victim.kill()
        finish(victim)
        code, _ = finish(other)
        if code != 0:
            failed += 1
            codes[code] = codes.get(code, 0) + 1
        with open(config, "rb") as f:
            if f.read() not in (content_of(0), content_of(1)):
                lost_rounds += 1
        left_by_kill += leftovers(folder) != []  # the next round's runs remove it
    next_code, _ = finish(start_answers_run(program, folder, other_answers))
    left = leftovers(folder)
    valid = {OLD, content_of(0), content_of(1)}
    reads, empty, missing, other_count = reader.stop(valid)
    held = failed == 0 and lost_rounds == 0 and empty == missing == other_count == 0 \
        and next_code == 0 and not left
    row("one run killed while another finishes", held,
        "%d rounds, kills spread over %.1f ms: the other run failed %d times%s; VN.CFG neither "
        "run's content after %d rounds; reader: %d reads, %d empty, %d missing, %d mixed; the kill "
        "left files in %d rounds; next run exit %d, left behind: %s"
        % (rounds, span * 1000, failed,
           " (%s)" % exits(codes)
           if codes else "", lost_rounds, reads, empty, missing, other_count, left_by_kill,
           next_code,
           ", ".join(left) or "nothing"))


def stuck_turn(program, scratch, row):
    """Another run holds its turn (the lock beside VN.CFG): a run waits for
    it, and takes its turn once it ends; one that never ends gives 5 with a
    reason after about 5 s, the lock and the old file left as they are."""
    folder = os.path.join(scratch, "stuck")
    inputs = os.path.join(scratch, "stuck-answers")
    os.mkdir(folder)
    os.mkdir(inputs)
    answers = answers_file(inputs, 0)
    config = os.path.join(folder, "VN.CFG")
    lock_name = config + ".vninstall-lock"
    outcomes, fine = [], True
    for hold in (1.0, None):  # let go after 1 s; never
        put_atomically(config, OLD)
        lock = os.open(lock_name, os.O_RDONLY | os.O_CREAT, 0o644)
        fcntl.flock(lock, fcntl.LOCK_EX)
        started = time.monotonic()
        process = start_answers_run(program, folder, answers)
        waited = True
        if hold is not None:
            time.sleep(hold)
            # Still waiting for its turn, the old file untouched.
            with open(config, "rb") as f:
                waited = process.poll() is None and f.read() == OLD
            os.unlink(lock_name)  # as a run's turn ends: the file goes, then the lock
            os.close(lock)
        code, reason = finish(process)
        seconds = time.monotonic() - started
        with open(config, "rb") as f:
            content = f.read()
        if hold is not None:
            ok = code == 0 and content == content_of(0) and waited and not leftovers(folder)
            outcomes.append("held %.0f s: %s, exit %d after %.2f s, %s" % (
                hold, "it waited" if waited else "IT DID NOT WAIT", code, seconds,
                "written" if content == content_of(0) else "NOT WRITTEN"))
        else:
            kept = os.path.exists(lock_name) and content == OLD
            ok = code == 5 and reason != "" and 4.5 <= seconds <= 8 and kept and \
                leftovers(folder) == ["VN.CFG.vninstall-lock"]
            outcomes.append("held for good: exit %d after %.2f s%s, %s" % (
                code, seconds, "" if reason else ", NO REASON",
                "the old file and the lock kept" if kept else "CHANGED"))
            os.unlink(lock_name)
            os.close(lock)
        fine = fine and ok
    row("another run stuck in its turn", fine, "; ".join(outcomes))


# ---------------------------------------------------------------- links and special files


def snapshot(folder):
    """What a folder holds: each name with its kind, link text, and content."""
    found = {}
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        status = os.lstat(path)
        entry = [stat.S_IFMT(status.st_mode), status.st_ino]
        if stat.S_ISLNK(status.st_mode):
            entry.append(os.readlink(path))
        elif stat.S_ISREG(status.st_mode):
            with open(path, "rb") as f:
                entry.append(f.read())
        found[name] = entry
    return found


def planted_link(program, scratch, row):
    """In a sticky folder open to all, a VN.CFG link that another user put
    there, naming a root file elsewhere: refused with 5 and a reason, the
    link and the file untouched; the same link of the folder's owner or of
    the user is followed."""
    if os.geteuid() != 0:
        row("link planted in a shared folder", None,
            "skipped: only root can plant a link of another user")
        return
    victim_folder = os.path.join(scratch, "planted-victim")
    shared = os.path.join(scratch, "planted-shared")
    inputs = os.path.join(scratch, "planted-answers")
    for path in (victim_folder, shared, inputs):
        os.mkdir(path)
    os.chmod(shared, 0o1777)
    answers = answers_file(inputs, 0)
    victim = os.path.join(victim_folder, "system.conf")
    link = os.path.join(shared, "VN.CFG")
    outcomes, bad = [], []
    for label, link_owner, folder_owner, refused in (
            ("another user's link", OTHER_USER, 0, True),
            ("the folder owner's link", OTHER_USER, OTHER_USER, False),
            ("the user's own link", 0, OTHER_USER, False)):
        with open(victim, "wb") as f:
            f.write(OLD)
        os.chmod(victim, 0o644)
        if os.path.lexists(link):
            os.unlink(link)
        os.chown(shared, folder_owner, -1)
        os.symlink(victim, link)
        os.lchown(link, link_owner, link_owner)
        before = snapshot(shared), snapshot(victim_folder)
        code, reason = finish(start_answers_run(program, shared, answers))
        after = snapshot(shared), snapshot(victim_folder)
        if refused:
            fine = code == 5 and reason != "" and after == before
            outcomes.append("%s: exit %d, %s, %s" % (label, code, "reason given" if reason else
                                                   "NO REASON", "nothing changed"
                                                   if after == before else "CHANGED"))
        else:
            with open(victim, "rb") as f:
                fine = code == 0 and f.read() == content_of(0) and os.path.islink(link)
            outcomes.append("%s: exit %d, %s" % (label, code, "followed" if fine else "NOT FOLLOWED"))
        if not fine:
            bad.append(label)
    row("link planted in a shared folder", not bad, "; ".join(outcomes))


def special_files(program, scratch, row):
    """A VN.CFG that is a FIFO, a socket, a device node or a link to one:
    refused with 5 and a reason, nothing changes."""
    inputs = os.path.join(scratch, "special-answers")
    os.mkdir(inputs)
    answers = answers_file(inputs, 0)
    cases = [("FIFO", lambda p: os.mkfifo(p)),
             ("socket", lambda p: socket.socket(socket.AF_UNIX).bind(p)),
             ("link to a FIFO", lambda p: (os.mkfifo(p + "-fifo"), os.symlink("VN.CFG-fifo", p)))]
    if os.geteuid() == 0:
        # A null device of its own: the program is trusted with the system's
        # /dev/null only once it has left this one alone.
        cases.append(("link to a device node", lambda p: (
            os.mknod(p + "-null", stat.S_IFCHR | 0o666, os.makedev(1, 3)),
            os.symlink("VN.CFG-null", p))))
    else:
        cases.append(("link to /dev/null", lambda p: os.symlink("/dev/null", p)))
    outcomes, bad = [], []
    for label, make in cases:
        folder = os.path.join(scratch, "special-%d" % len(outcomes))
        os.mkdir(folder)
        make(os.path.join(folder, "VN.CFG"))
        before = snapshot(folder)
        code, reason = finish(start_answers_run(program, folder, answers))
        fine = code == 5 and reason != "" and snapshot(folder) == before
        outcomes.append("%s: exit %d%s%s" % (label, code, "" if reason else ", NO REASON",
                                            "" if snapshot(folder) == before else ", CHANGED"))
        if not fine:
            bad.append(label)
    if os.geteuid() == 0 and not bad:
        folder = os.path.join(scratch, "special-devnull")
        os.mkdir(folder)
        os.symlink("/dev/null", os.path.join(folder, "VN.CFG"))
        before = os.lstat("/dev/null")
        code, reason = finish(start_answers_run(program, folder, answers))
        after = os.lstat("/dev/null")
        kept = stat.S_ISCHR(after.st_mode) and after.st_ino == before.st_ino
        outcomes.append("link to /dev/null: exit %d%s, /dev/null %s"
                        % (code, "" if reason else ", NO REASON", "kept" if kept else "REPLACED"))
        if code != 5 or not reason or not kept:
            bad.append("/dev/null")
    row("VN.CFG not a regular file", not bad, "; ".join(outcomes))


def fault_rows(program, scratch, row, rounds=20):
    overlapping_answers_runs(program, scratch, row, rounds)
    overlapping_screen_runs(program, scratch, row)
    killed_beside_another(program, scratch, row)
    stuck_turn(program, scratch, row)
    planted_link(program, scratch, row)
    special_files(program, scratch, row)


def main():
    if sys.argv[1] == "--reader":
        reader_main(sys.argv[2])
        return 0
    program = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    scratch = tempfile.mkdtemp(prefix="vn-config-faults-")
    rows = []
    try:
        fault_rows(program, scratch, lambda *r: rows.append(r), rounds)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return print_rows(rows)


def print_rows(rows):
    """A suite's rows, a line each; the exit status: 1 when one did not hold."""
    for name, held, figures in rows:
        verdict = "skip" if held is None else ("held" if held else "FAIL")
        print("%-4s  %s  %s" % (verdict, name, figures))
    return 1 if any(held is False for _, held, _ in rows) else 0


if __name__ == "__main__":
    sys.exit(main())
