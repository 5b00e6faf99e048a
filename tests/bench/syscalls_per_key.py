#!/usr/bin/env python3
"""System calls per typed key and per move between fields: the program run
under `strace -f` on a pty (the harness as its terminal), 20 keys typed one
at a time once the first screen is quiet, and the calls made meanwhile
counted (clock_gettime, which the system answers without entering the
kernel, left out).

    syscalls_per_key.py VNINSTALL

Prints "name value" lines. Needs strace. Standard library only.
"""
import collections
import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import pty_terminal  # noqa: E402  the e2e tests' pty harness


def calls(path):
    with open(path) as f:
        return [line.split("(")[0].split()[-1] for line in f if "(" in line]


def main():
    program = os.path.abspath(sys.argv[1])
    folder = tempfile.mkdtemp(prefix="vn-bench-strace-")
    trace = os.path.join(folder, "trace")
    terminal = pty_terminal.Terminal("strace", folder,
                                     ("-f", "-o", trace, "-e", "trace=!clock_gettime", program))
    try:
        if not terminal.wait_for(b"Wavecruiser", limit=20):
            raise SystemExit("syscalls_per_key: the first screen did not come")
        for name, keys in (("key", [bytes([c]) for c in b"abcdefghijklmnopqrst"]),
                           ("move", [b"\t" if i % 2 == 0 else b"\x1b[A" for i in range(20)])):
            terminal.wait_quiet(0.3)
            before = len(calls(trace))
            for key in keys:
                terminal.send(key)
                time.sleep(0.08)
            terminal.wait_quiet(0.3)
            made = calls(trace)[before:]
            print("%s.calls %.2f" % (name, len(made) / len(keys)))
            print("%s.kinds %s" % (name, ",".join(
                "%s:%d" % kv for kv in sorted(collections.Counter(made).items()))))
    finally:
        terminal.end()
        for entry in os.listdir(folder):
            os.remove(os.path.join(folder, entry))
        os.rmdir(folder)


if __name__ == "__main__":
    main()
