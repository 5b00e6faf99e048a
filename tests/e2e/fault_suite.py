#!/usr/bin/env python3
"""The fault suite: the real vninstall under the faults a user meets, each
row a fault tried and what must hold, with the figures measured.

    python3 fault_suite.py VNINSTALL

Prints a table of rows (what was tried, what held, the figures) and exits 1
when a row did not hold. Bounded in time (well under 3 minutes on two
cores); a row that this machine cannot run (no tmpfs) says why it was
skipped. Standard library only.
"""
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import input_faults
import config_faults
import pty_terminal
import stalled_terminal
import syscall_faults

OLD = b"OLD CONTENT\r\n"
NEW = b"D:\\WAVE\r\nD:\\MODS\r\n1140\r\n"
ANSWERS = "mod = D:\\MODS\nwave = D:\\WAVE\n"

ROWS = []  # (name, held, figures)


def row(name, held, figures):
    ROWS.append((name, held, figures))


def read(path):
    with open(path, "rb") as f:
        return f.read()


def answers_run(program, folder, extra_env=None):
    env = dict(os.environ, **(extra_env or {}))
    return subprocess.Popen([program, "--answers", "answers.txt"], cwd=folder,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, env=env)


def prepare(folder):
    with open(os.path.join(folder, "answers.txt"), "w") as f:
        f.write(ANSWERS)
    with open(os.path.join(folder, "VN.CFG"), "wb") as f:
        f.write(OLD)


def typical_run_seconds(program, folder):
    times = []
    for _ in range(5):
        prepare(folder)
        start = time.monotonic()
        config_faults.ended(answers_run(program, folder))
        times.append(time.monotonic() - start)
    return sorted(times)[2]


def kills_around_the_write(program, folder, count, label):
    """SIGKILL at spread moments of a run that writes VN.CFG over an old one:
    each time the file is exactly the old or the new content; the next
    normal run leaves no temporary file behind."""
    span = typical_run_seconds(program, folder) * 1.5
    rng = random.Random(1)
    seen = {"old": 0, "new": 0}
    wrong = 0
    for _ in range(count):
        prepare(folder)
        process = answers_run(program, folder)
        time.sleep(rng.uniform(0, span))
        process.kill()
        process.wait()
        content = read(os.path.join(folder, "VN.CFG"))
        if content == OLD:
            seen["old"] += 1
        elif content == NEW:
            seen["new"] += 1
        else:
            wrong += 1
    prepare(folder)
    status = config_faults.ended(answers_run(program, folder))
    left = config_faults.leftovers(folder, ("VN.CFG", "answers.txt")) != []
    held = wrong == 0 and status == 0 and not left and read(os.path.join(folder, "VN.CFG")) == NEW
    row(label, held, "%d kills over %.1f ms: %d old, %d new, %d other; next run exit %d, "
        "temporary file %s" % (count, span * 1000, seen["old"], seen["new"], wrong, status,
                               "left" if left else "gone"))


def full_file_system(program, scratch):
    """VN.CFG on a full file system: error 101, the old content kept; kills
    during such runs too."""
    mount = os.path.join(scratch, "small")
    os.mkdir(mount)
    result = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256k", "tmpfs", mount],
                            capture_output=True, text=True)
    if result.returncode != 0:
        reason = (result.stderr.strip().splitlines() or ["mount refused"])[-1]
        row("full file system", None, "skipped: cannot mount a tmpfs here (%s)" % reason)
        return
    try:
        prepare(mount)
        filler = os.open(os.path.join(mount, "filler"), os.O_WRONLY | os.O_CREAT, 0o600)
        try:
            while os.write(filler, b"\0" * 512) > 0:
                pass
        except OSError:
            pass  # full
        os.close(filler)
        statuses = set()
        wrong = 0
        for _ in range(30):
            status = config_faults.ended(answers_run(program, mount))
            statuses.add(status)
            if read(os.path.join(mount, "VN.CFG")) != OLD:
                wrong += 1
        left = config_faults.leftovers(mount, ("VN.CFG", "answers.txt", "filler")) != []
        held = statuses == {101} and wrong == 0 and not left
        row("full file system", held, "30 runs: exit %s, old content kept in %d, temporary file %s"
            % (sorted(statuses), 30 - wrong, "left" if left else "gone"))
    finally:
        subprocess.run(["umount", mount], capture_output=True)


def fat_file_system(program, scratch):
    """VN.CFG on FAT (through fusefat, as a USB stick or a DOS emulator's
    folder would be mounted by a user): a file system that keeps no modes;
    VN.CFG is made and replaced all the same."""
    tools = [t for t in ("mkfs.vfat", "fusefat", "fusermount") if shutil.which(t) is None]
    if tools:
        row("VN.CFG on FAT (fusefat)", None, "left out: %s not installed" % ", ".join(tools))
        return
    image, mount = os.path.join(scratch, "fat.img"), os.path.join(scratch, "fat")
    os.mkdir(mount)
    with open(image, "wb") as f:
        f.truncate(4 * 1024 * 1024)
    subprocess.run(["mkfs.vfat", image], capture_output=True, check=True)
    result = subprocess.run(["fusefat", "-o", "rw+", image, mount], capture_output=True, text=True,
                            timeout=30)
    if result.returncode != 0:
        reason = (result.stderr.strip().splitlines() or ["mount refused"])[-1]
        row("VN.CFG on FAT (fusefat)", None, "left out: cannot mount here (%s)" % reason)
        return
    try:
        with open(os.path.join(mount, "answers.txt"), "w") as f:
            f.write(ANSWERS)
        statuses = [config_faults.ended(answers_run(program, mount)) for _ in range(3)]
        path = os.path.join(mount, "VN.CFG")
        content = read(path) if os.path.exists(path) else b"missing"
        left = config_faults.leftovers(mount, ("VN.CFG", "answers.txt"))
        held = statuses == [0, 0, 0] and content == NEW and not left
        row("VN.CFG on FAT (fusefat)", held, "made, then replaced twice: exit %s, VN.CFG %s, %s"
            % (statuses, "new" if content == NEW else content.decode(errors="replace"),
               "nothing left" if not left else "left: %s" % left))
    finally:
        subprocess.run(["fusermount", "-u", mount], capture_output=True, timeout=30)


def held_output(program):
    """Output held (the pty not read) for 5 s, then each way out."""
    for name, how, want in (("SIGTERM", signal.SIGTERM, 143), ("SIGHUP", signal.SIGHUP, 129),
                            ("SIGINT", signal.SIGINT, 255), ("Ctrl-C", "ctrl-c", 255)):
        held, detail = stalled_terminal.one_case(program, name, how, want, 5.0)
        row("output held 5 s, then " + name, held, detail + ("" if not held else "; modes as before"))


def main():
    program = os.path.abspath(sys.argv[1])
    scratch = tempfile.mkdtemp(prefix="vn-faults-")
    started = time.monotonic()
    try:
        folder = os.path.join(scratch, "kills")
        os.mkdir(folder)
        kills_around_the_write(program, folder, 120, "SIGKILL around the write of VN.CFG")
        full_file_system(program, scratch)
        fat_file_system(program, scratch)
        syscall_faults.fault_rows(program, scratch, row)
        held_output(program)
        pty_terminal.fault_rows(program, scratch, row)
        input_faults.fault_rows(program, scratch, row)
        config_faults.fault_rows(program, scratch, row)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    width = max(len(name) for name, _, _ in ROWS)
    failed = 0
    for name, held, figures in ROWS:
        verdict = "skip" if held is None else ("held" if held else "FAIL")
        failed += held is False
        print("%-4s  %-*s  %s" % (verdict, width, name, figures))
    print("fault suite: %d rows, %d failed, %.0f s" % (len(ROWS), failed, time.monotonic() - started))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
