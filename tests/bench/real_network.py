#!/usr/bin/env python3
"""The link over a real network: vninstall, dialog and whiptail side by side
through ssh (and mosh, where it is installed) between two network
namespaces of the benchmark's own, joined by vde_switch with wirefilter in
the middle, which delays both directions (and limits the bandwidth).

    python3 tests/bench/real_network.py VNINSTALL [BEFORE]   (BENCH_RUNS=N, default 3)

BEFORE, another vninstall (an earlier version), is measured beside.

Each session is a pty at the client's end running `ssh -tt` to an
interactive bash on the server; the program is started from that shell as
a person would start it. Figures, medians of the runs, at the client's end:
first complete screen (from the Enter), a field move (Tab; dialog: Down),
a screen change (vninstall: F10; dialog and whiptail have none: Ctrl-L,
their redraw), a resize (81 x 26), Ctrl-C to the shell's prompt back (a
real Ctrl-C for each program), and the bytes that reached the shell after
the end (a terminal's replies that bash would read as typing).

Needs root (namespaces), ip, vde_switch, vde_plug, wirefilter, sshd, ssh,
ssh-keygen, ping and dialog; whiptail and mosh where installed. Everything it
starts it stops; it uses only addresses inside its own namespaces. The exit
status says only whether the measuring worked.
"""
import fcntl
import os
import re
import select
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time

SERVER_NS, CLIENT_NS = "vnbenchA", "vnbenchB"
SERVER_IP, CLIENT_IP = "10.77.0.1", "10.77.0.2"
PORT = 2222
PROMPT = b"VNPROMPT$ "
LINKS = [  # label, one-way delay in ms, bandwidth in bytes/s (0: none)
    ("20 ms round trip", 10, 0),
    ("100 ms round trip", 50, 0),
    ("300 ms round trip", 150, 0),
    ("2,000 B/s, 20 ms", 10, 2000),
]
TOOLS = ["ip", "vde_switch", "wirefilter", "sshd", "ssh", "ssh-keygen", "ping", "dialog"]


def run(*argv, ns=None, check=True, **kw):
    if ns:
        argv = ("ip", "netns", "exec", ns) + argv
    return subprocess.run(argv, check=check, capture_output=True, text=True, **kw)


class Network:
    """Two namespaces, a switch in each with its tap, wirefilter between."""

    def __init__(self, work):
        self.work = work
        self.filter = None
        for ns in (SERVER_NS, CLIENT_NS):
            run("ip", "netns", "del", ns, check=False)
            run("ip", "netns", "add", ns)
        self.switches = []
        for ns, ip, name in ((SERVER_NS, SERVER_IP, "A"), (CLIENT_NS, CLIENT_IP, "B")):
            sock = os.path.join(work, "switch" + name)
            self.switches.append(subprocess.Popen(
                ["ip", "netns", "exec", ns, "vde_switch", "-s", sock, "-t", "tap" + name],
                stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
            deadline = time.monotonic() + 5
            while not os.path.exists(os.path.join(sock, "ctl")) and time.monotonic() < deadline:
                time.sleep(0.05)
            run("ip", "addr", "add", ip + "/24", "dev", "tap" + name, ns=ns)
            run("ip", "link", "set", "tap" + name, "up", ns=ns)
            run("ip", "link", "set", "lo", "up", ns=ns)

    def shape(self, delay_ms, bandwidth):
        if self.filter:
            self.filter.terminate()
            self.filter.wait()
        argv = ["wirefilter", "-v", "%s:%s" % (os.path.join(self.work, "switchA"),
                                               os.path.join(self.work, "switchB")),
                "-d", str(delay_ms)]
        if bandwidth:
            argv += ["-b", str(bandwidth)]
        self.filter = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            if run("ping", "-c", "1", "-W", "1", SERVER_IP, ns=CLIENT_NS,
                   check=False).returncode == 0:
                return True
        return False

    def round_trip_ms(self):
        out = run("ping", "-c", "5", "-i", "0.2", SERVER_IP, ns=CLIENT_NS, check=False).stdout
        match = re.search(r"= [\d.]+/([\d.]+)/", out)
        return float(match.group(1)) if match else float("nan")

    def stop(self):
        for process in ([self.filter] if self.filter else []) + self.switches:
            process.terminate()
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()
        for ns in (SERVER_NS, CLIENT_NS):
            run("ip", "netns", "del", ns, check=False)


class Ssh:
    """sshd of its own (its config, host key and port) in the server's
    namespace, and a client key; a master connection, so that each session
    opens a channel, not a connection."""

    def __init__(self, work):
        self.work = work
        key, host = os.path.join(work, "client_key"), os.path.join(work, "host_key")
        for path in (key, host):
            run("ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", path)
        shutil.copy(key + ".pub", os.path.join(work, "authorized_keys"))
        os.makedirs("/run/sshd", exist_ok=True)
        config = os.path.join(work, "sshd_config")
        with open(config, "w") as f:
            f.write("Port %d\nListenAddress %s\nHostKey %s\nAuthorizedKeysFile %s\n"
                    "PermitRootLogin yes\nPasswordAuthentication no\nKbdInteractiveAuthentication "
                    "no\nUsePAM no\nStrictModes no\nPidFile %s\nAcceptEnv LANG LC_*\n"
                    "PrintMotd no\nPrintLastLog no\n" % (PORT, SERVER_IP, host,
                                                         os.path.join(work, "authorized_keys"),
                                                         os.path.join(work, "sshd.pid")))
        self.server = subprocess.Popen(["ip", "netns", "exec", SERVER_NS, shutil.which("sshd"),
                                        "-D", "-e", "-f", config], stdout=subprocess.DEVNULL,
                                       stderr=open(os.path.join(work, "sshd.log"), "w"))
        self.control = os.path.join(work, "control")
        self.options = ["-F", "none", "-i", key, "-p", str(PORT), "-o", "StrictHostKeyChecking=no",
                        "-o", "UserKnownHostsFile=/dev/null", "-o", "LogLevel=ERROR",
                        "-o", "SendEnv=LANG LC_ALL"]
        self.master = None

    def connect(self):
        if self.master:
            self.master.terminate()
            self.master.wait()
        self.master = subprocess.Popen(
            ["ip", "netns", "exec", CLIENT_NS, "ssh", *self.options, "-o", "ControlMaster=yes",
             "-o", "ControlPath=" + self.control, "-N", "root@" + SERVER_IP],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 20
        while not os.path.exists(self.control) and time.monotonic() < deadline:
            time.sleep(0.05)
        return os.path.exists(self.control)

    def session_argv(self, folder):
        shell = "cd %s && PS1='VNPROMPT$ ' exec bash --norc --noprofile -i" % folder
        return ["ip", "netns", "exec", CLIENT_NS, "ssh", *self.options, "-tt", "-o",
                "ControlPath=" + self.control, "root@" + SERVER_IP, shell]

    def mosh_argv(self, folder):
        ssh = "ssh " + " ".join("'%s'" % o for o in self.options)
        shell = "cd %s && PS1='VNPROMPT$ ' exec bash --norc --noprofile -i" % folder
        return ["ip", "netns", "exec", CLIENT_NS, "mosh", "--ssh=" + ssh, "--no-init",
                "root@" + SERVER_IP, "--", "sh", "-c", shell]

    def stop(self):
        # The sessions' own processes outlive the daemon that forked them
        # (sshd's session processes; mosh-server, which leaves its parent):
        # found by their parents and by this run's folder in their commands.
        leftovers = set(descendants(self.server.pid)) if self.server else set()
        for process in (self.master, self.server):
            if process:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
        leftovers |= set(processes_naming(self.work))
        for pid in leftovers - {os.getpid()}:
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass


def descendants(pid):
    """The processes below `pid`, from /proc."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    parent = int(f.read().rsplit(")", 1)[1].split()[1])
            except (OSError, ValueError, IndexError):
                continue
            children.setdefault(parent, []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def processes_naming(text):
    """The processes whose command line holds `text` (this run's folder)."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/cmdline" % entry, "rb") as f:
                    if text.encode() in f.read():
                        found.append(int(entry))
            except OSError:
                continue
    return found


class Pty:
    """The client's terminal: a pty of 80 x 25 whose every chunk is kept
    with its arrival time. It answers nothing itself: the ssh client passes
    the program's questions on to it, and this benchmark measures the link,
    so it answers the device-attributes question as a terminal does."""

    ANSWER = b"\x1b[?62;22c"
    QUESTION = re.compile(rb"\x1b\[0?c")

    def __init__(self, argv):
        self.master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        self.pid = os.fork()
        if self.pid == 0:
            os.close(self.master)
            os.setsid()
            fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
            for fd in (0, 1, 2):
                os.dup2(slave, fd)
            env = dict(os.environ, TERM="xterm-256color", LANG="C.UTF-8", LC_ALL="C.UTF-8")
            os.execvpe(argv[0], argv, env)
        os.close(slave)
        self.chunks = []  # (time, bytes)
        self.data = bytearray()

    def pump(self, seconds):
        end = time.monotonic() + seconds
        while True:
            left = end - time.monotonic()
            if left <= 0:
                return
            ready, _, _ = select.select([self.master], [], [], left)
            if not ready:
                continue
            try:
                chunk = os.read(self.master, 65536)
            except OSError:
                return
            if not chunk:
                return
            before = len(self.data)
            self.chunks.append((time.monotonic(), chunk))
            self.data += chunk
            start = max(0, before - 3)
            for match in self.QUESTION.finditer(self.data, start):
                if match.end() > before:
                    os.write(self.master, self.ANSWER)

    def mark(self):
        return len(self.data), time.monotonic()

    def wait_for(self, text, since, limit):
        end = time.monotonic() + limit
        while time.monotonic() < end:
            if text in self.data[since:]:
                return True
            self.pump(0.01)
        return False

    def settle(self, since_time, quiet, limit=30.0):
        """The time of the last chunk before `quiet` seconds without one,
        once one came after `since_time`; None when none came in `limit`."""
        end = time.monotonic() + limit
        while not self.chunks or self.chunks[-1][0] <= since_time:
            if time.monotonic() >= end:
                return None
            self.pump(0.01)
        while True:
            last = self.chunks[-1][0]
            if time.monotonic() - last >= quiet:
                return last
            self.pump(min(0.05, quiet))

    def send(self, data):
        os.write(self.master, data)

    def resize(self, cols, rows):
        fcntl.ioctl(self.master, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))

    def close(self):
        try:
            os.kill(self.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        os.waitpid(self.pid, 0)
        os.close(self.master)


PROGRAMS = {
    # command line, marker of the first screen, field move, screen change
    "vninstall": ("./vninstall", b"Wavecruiser", b"\t", b"\x1b[21~"),
    "before": ("./vninstall-before", b"Wavecruiser", b"\t", b"\x1b[21~"),
    "dialog": ("dialog --form 'Where are the files?' 10 60 2 'MOD path:' 1 1 '' 1 20 30 30 "
               "'Wave path:' 2 1 '' 2 20 30 30", b"Wave path:", b"\x1b[B", b"\x0c"),
    "whiptail": ("whiptail --inputbox 'Wave path:' 10 60", b"Wave path:", b"\t", b"\x0c"),
}


def replies_in(typed):
    """A terminal's replies that bash read as typing: echoed (ESC as ^[), or run."""
    return typed.count(b"command not found") + len(re.findall(rb"(\^\[|\x1b)\[\?62", typed))


def one_session(argv, program_line, program, rtt_s, limited):
    _, marker, move, change = program  # its command line, first-screen marker, move and change keys
    # A screen is complete once nothing more comes for a while: longer than
    # any pause a program or the link makes (a bandwidth-limited link sends
    # in bursts).
    quiet = max(1.0 if limited else 0.4, 3 * rtt_s)
    pty = Pty(argv)
    figures = {}
    try:
        if not pty.wait_for(PROMPT, 0, 30):
            raise RuntimeError("no shell prompt: " + bytes(pty.data[-200:]).decode(errors="replace"))
        pty.settle(0, quiet)
        steps = [("first complete screen", program_line.encode() + b"\r", marker),
                 ("field move", move, None), ("screen change", change, None)]
        for name, keys, wanted in steps:
            since, start = pty.mark()
            pty.send(keys)
            if wanted and not pty.wait_for(wanted, since, 30):
                raise RuntimeError(name + ": the screen did not come")
            last = pty.settle(start, quiet)
            figures[name + ", ms"] = (last - start) * 1000 if last else float("nan")
            figures[name + ", bytes"] = len(pty.data) - since
        since, start = pty.mark()
        pty.resize(81, 26)
        last = pty.settle(start, quiet)
        figures["resize, ms"] = (last - start) * 1000 if last else float("nan")
        since, start = pty.mark()
        pty.send(b"\x03")
        figures["quit key"] = "Ctrl-C"
        if not pty.wait_for(PROMPT, since, 3):
            figures["quit key"] = "Esc (Ctrl-C did nothing)"
            since, start = pty.mark()
            pty.send(b"\x1b")
            if not pty.wait_for(PROMPT, since, 30):
                raise RuntimeError("no prompt after Ctrl-C, nor after Esc")
        at = pty.data.find(PROMPT, since)
        prompt_time = next(t for t, _ in reversed(pty.chunks))
        acc = len(pty.data)
        for t, chunk in reversed(pty.chunks):
            acc -= len(chunk)
            if acc <= at:
                prompt_time = t
                break
        figures["Ctrl-C to the prompt, ms"] = (prompt_time - start) * 1000
        pty.pump(max(1.0, 3 * rtt_s))  # replies still on their way
        after_prompt = at + len(PROMPT)
        pty.send(b"echo VN''END\r")
        pty.wait_for(b"VNEND", after_prompt, 30)
        # A terminal's reply read by bash: echoed as typing (ESC as ^[), or run.
        typed = bytes(pty.data[after_prompt:])
        figures["replies that reached the shell"] = replies_in(typed)
        # Ctrl-C 150 ms after the Enter: on a long round trip the answers to
        # the start's questions are still on their way.
        since, _ = pty.mark()
        pty.send(program_line.encode() + b"\r")
        pty.pump(0.15)
        pty.send(b"\x03" if figures["quit key"] == "Ctrl-C" else b"\x1b")
        if not pty.wait_for(PROMPT, since + len(program_line) + 2, 30):
            raise RuntimeError("no prompt after the early Ctrl-C")
        pty.pump(max(1.0, 3 * rtt_s))
        after_prompt = len(pty.data)
        pty.send(b"echo VN''END\r")
        pty.wait_for(b"VNEND", after_prompt, 30)
        figures["early Ctrl-C: replies that reached the shell"] = replies_in(
            bytes(pty.data[since:]))
    finally:
        pty.close()
    return figures


def median_figures(runs):
    figures = {}
    for key, value in runs[0].items():
        if isinstance(value, str):
            figures[key] = value
        else:
            figures[key] = statistics.median(r[key] for r in runs)
    return figures


def main():
    if os.geteuid() != 0:
        print("real_network: needs root (network namespaces); left out")
        return 0
    missing = [t for t in TOOLS if shutil.which(t) is None]
    if missing:
        print("real_network: needs %s (apt-get install iproute2 vde2 openssh-server "
              "openssh-client iputils-ping dialog); left out" % ", ".join(missing))
        return 0
    program = os.path.abspath(sys.argv[1])
    runs = int(os.environ.get("BENCH_RUNS", "3"))
    work = tempfile.mkdtemp(prefix="vn-realnet-")
    os.chmod(work, 0o755)
    shutil.copy(program, os.path.join(work, "vninstall"))
    names = ["vninstall"]
    if len(sys.argv) > 2:
        shutil.copy(os.path.abspath(sys.argv[2]), os.path.join(work, "vninstall-before"))
        names.append("before")
    names += [n for n in ("dialog", "whiptail") if shutil.which(n)]
    transports = ["ssh"] + (["mosh"] if shutil.which("mosh") and shutil.which("mosh-server")
                            else [])
    network = ssh = None
    rows = []
    # A benchmark stopped from outside still stops what it started.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    signal.signal(signal.SIGHUP, lambda *_: sys.exit(1))
    try:
        network = Network(work)
        ssh = Ssh(work)
        for label, delay, bandwidth in LINKS:
            if not network.shape(delay, bandwidth):
                print("real_network: the link %s did not come up" % label)
                return 1
            if not ssh.connect():
                print("real_network: ssh did not connect; sshd said:\n" +
                      open(os.path.join(work, "sshd.log")).read())
                return 1
            rtt = network.round_trip_ms()
            for transport in transports:
                for name in names:
                    line = PROGRAMS[name][0]
                    argv = ssh.session_argv(work) if transport == "ssh" else ssh.mosh_argv(work)
                    results = []
                    for _ in range(runs):
                        try:
                            results.append(one_session(argv, line, PROGRAMS[name], rtt / 1000,
                                                       bandwidth != 0))
                        except RuntimeError as error:
                            print("  %s / %s / %s: %s" % (label, transport, name, error))
                    if results:
                        rows.append(("%s (ping %.0f ms)" % (label, rtt), transport, name,
                                     median_figures(results)))
                        print("measured: %s, %s, %s" % (label, transport, name), flush=True)
    finally:
        if ssh:
            ssh.stop()
        if network:
            network.stop()
        shutil.rmtree(work, ignore_errors=True)
    print_table(rows)
    return 0


def print_table(rows):
    figures = ["first complete screen, ms", "first complete screen, bytes", "field move, ms",
               "field move, bytes", "screen change, ms", "resize, ms", "Ctrl-C to the prompt, ms",
               "replies that reached the shell", "early Ctrl-C: replies that reached the shell"]
    names = [n for n in ("vninstall", "before", "dialog", "whiptail")
             if any(name == n for _, _, name, _ in rows)]
    print("| link | via | figure | %s |" % " | ".join(names))
    print("|---|---|---|" + "---:|" * len(names))
    links = []
    for link, via, _, _ in rows:
        if (link, via) not in links:
            links.append((link, via))
    for link, via in links:
        for figure in figures:
            cells = []
            for name in names:
                found = [f for l, v, n, f in rows if (l, v, n) == (link, via, name)]
                if not found:
                    cells.append("")
                elif figure.startswith("Ctrl-C") and found[0]["quit key"] != "Ctrl-C":
                    cells.append("%.1f (%s)" % (found[0][figure], found[0]["quit key"]))
                else:
                    cells.append("%.1f" % found[0][figure])
            print("| %s | %s | %s | %s |" % (link, via, figure, " | ".join(cells)))


if __name__ == "__main__":
    sys.exit(main())
