"""vninstall.exe in a pseudo console, as Windows Terminal, VS Code's terminal
and OpenSSH's server run it: pseudo_console_host.exe makes a pseudo console
of 80 x 25 (CreatePseudoConsole) under wine, starts the program in it and
carries the VT it sends here, where an independent terminal emulator (pyte)
draws it; keys go in as such a terminal sends them. The walk to the exact
VN.CFG and the picture of each screen.

Where wine 8 stops it, so that these are not tried here:
- Ctrl-C: the byte 03 that a terminal sends for it ends wine's pseudo
  console itself (conhost --headless traces "main_loop wait failed, quit")
  while the program reads keys as events; the program never sees it.
- A resize: after ResizePseudoConsole the program's console still says
  80 x 25 (window and buffer, the program's own buffer too) and no
  WINDOW_BUFFER_SIZE_EVENT comes.
- The program's standard handles: wine gives a program started in a
  pseudo console none, so the host starts it through itself ("--inside")
  with the console's input and output as its standard handles.

Usage: pseudo_console_test.py HOST.exe PROGRAM.exe (WINEPREFIX set)."""
import os
import subprocess
import sys
import tempfile
import threading
import time

import pyte

F10 = b"\x1b[21~"
LEFT = b"\x1b[D"
DELETE = b"\x1b[3~"
DOTS30 = "\u00b7" * 30
WINDOW_ROWS = 25


class PseudoConsole:
    def __init__(self, host, program, folder):
        windows_program = subprocess.check_output(
            ["winepath", "-w", program], stderr=subprocess.DEVNULL).decode().strip()
        self.process = subprocess.Popen(
            ["wine", host, windows_program], cwd=folder, stdin=subprocess.PIPE,
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
            env=dict(os.environ, WINEDEBUG="-all"))
        self.screen = pyte.Screen(80, 25)
        self.stream = pyte.ByteStream(self.screen)
        self.lock = threading.Lock()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        while True:
            data = self.process.stdout.read1(4096)
            if not data:
                return
            with self.lock:
                self.stream.feed(data)

    def send(self, data):
        message = b"k" + bytes([len(data) % 256, len(data) // 256]) + data
        self.process.stdin.write(message)
        self.process.stdin.flush()

    def type(self, text):
        for ch in text:  # one keystroke at a time, as typed
            self.send(ch.encode())
            time.sleep(0.02)

    def rows(self):
        with self.lock:
            return list(self.screen.display)

    def row(self, number):  # from 1
        return self.rows()[number - 1]

    def cells(self, number, first, last):  # columns from 1
        return self.row(number)[first - 1:last]

    def cursor(self):
        with self.lock:
            return self.screen.cursor.x, self.screen.cursor.y

    def colour_at(self, number, col):
        with self.lock:
            cell = self.screen.buffer[number - 1][col - 1]
            return cell.fg, cell.bg

    def wait_for(self, text, seconds=30):
        deadline = time.time() + seconds
        while time.time() < deadline:
            if any(text in line for line in self.rows()):
                return True
            time.sleep(0.05)
        return False

    def settle(self, seconds=0.6):
        time.sleep(seconds)

    def wait_exit(self, seconds=20):
        try:
            return self.process.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            self.process.kill()
            return "still running"


failures = 0


def check(description, expected, actual):
    global failures
    if expected == actual:
        print(f"ok   - {description}")
    else:
        print(f"FAIL - {description}\n       expected: {expected!r}\n       actual:   {actual!r}")
        failures += 1


def walk(host, program):
    folder = tempfile.mkdtemp(prefix="vn-pseudo-")
    console = PseudoConsole(host, program, folder)
    check("the path screen comes", True, console.wait_for("Path to Wavecruiser: "))
    console.settle()
    check("banner", "\u2551" + " " * 28 + "VANTORI INSTALLATION" + " " * 30 + "\u2551", console.row(2))
    check("MOD label and empty field",
          "    \u2551    Path to MOD files  : " + DOTS30 + " " * 14 + "\u2551     ", console.row(8))
    check("cursor on the MOD path field", (30, 7), console.cursor())
    fg, bg = console.colour_at(8, 31)
    check("current field on black", "black", bg)
    check("frame on blue", "blue", console.colour_at(1, 1)[1])

    console.type("c:\\old")
    console.send(b"\x1bd")  # Alt-D, as such a terminal sends it
    console.settle()
    check("Alt-D empties the field", DOTS30, console.cells(8, 31, 60))

    console.type("xd:\\mods")
    console.send(LEFT * 8 + DELETE)
    console.send(b"\x1b[B")  # Down
    console.type("d:\\wa ve")
    console.settle()
    check("typed path upper case, Left and Del edit", "D:\\MODS", console.cells(8, 31, 37))
    check("blank left out", "D:\\WAVE", console.cells(10, 31, 37))
    console.send(F10)
    check("the display screen comes", True, console.wait_for("(N)ormal or (W)ide?"))
    console.settle()
    check("the display screen: W at first", "W", console.cells(8, 66, 66))
    console.type("s")
    console.settle()
    check("the display screen: lower-case s refused", "W", console.cells(8, 66, 66))
    console.type("N")
    console.settle()
    check("the display screen: N typed", "N", console.cells(8, 66, 66))
    console.send(b"\t")
    console.type("N")
    console.send(F10)
    check("the sort screen comes", True, console.wait_for("(A)scending or (D)escending"))
    console.settle()
    console.type("2")
    console.send(b"\t")
    console.type("d")
    console.send(F10)
    check("the summary comes", True, console.wait_for("Current Settings"))
    console.settle()
    check("MOD path value", "Path to MOD files:       D:\\MODS", console.cells(10, 22, 53))
    check("sort value", "Initial sort method:     DOS ORDER", console.cells(16, 22, 55))
    check("order value", "Initial sort order:      DESCENDING", console.cells(17, 22, 56))
    console.send(F10)
    check("the closing box", True,
          console.wait_for("A configuration file has successfully been created."))
    check("exit status", 0, console.wait_exit())
    with open(os.path.join(folder, "VN.CFG"), "rb") as config:
        check("VN.CFG", b"D:\\WAVE\r\nD:\\MODS\r\n0021\r\n", config.read())
    check("no other file", ["VN.CFG"], sorted(os.listdir(folder)))


def main():
    host, program = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    walk(host, program)
    if failures:
        print(f"{failures} check(s) failed")
        sys.exit(1)


main()
