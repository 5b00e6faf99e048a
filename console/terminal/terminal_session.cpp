// The terminal session: the output writes, the modes set and restored,
// the signals and what they do (suspend and continue, resize, the ends).

#include "console/terminal/terminal_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console/host/host_output.h"
#include "console/pc/console_backend.h"
#include "console/terminal/terminal_present.h"
#include "console/terminal/terminal_pump.h"
#include "console/terminal/terminal_state.h"

namespace {

// The cursor onto a clean line below what the program drew, where the shell
// goes on: written into `text`, returns the length.
std::size_t Leave_Below(char* text, std::size_t capacity) {
  std::size_t length = 0;
  if (capacity < 2) return 0;
  if (Terminal.TooSmall) {
    text[length++] = '\r';  // below the notice
    text[length++] = '\n';
  } else {
    length =
        Leave_Below_Sequence(Pc.Video, ScreenRows, Pc.CursorCol0, Pc.CursorRow0, text, capacity);
  }
  return length;
}

void Wake_Main_Loop() {
  const char byte = 1;
  if (Terminal.WakePipe[1] >= 0) {
    const ssize_t ignored = ::write(Terminal.WakePipe[1], &byte, 1);
    (void)ignored;
  }
}

void On_Interrupt(int) {
  PendingInterrupt = 1;
  Wake_Main_Loop();
}

void On_End_Signal(int sig) {
  PendingEndSignal = sig;
  Wake_Main_Loop();
}

void On_Resize(int) {
  PendingResize = 1;
  Wake_Main_Loop();
}

void On_Suspend(int) {
  PendingSuspend = 1;
  Wake_Main_Loop();
}

void On_Continue(int) {
  PendingContinue = 1;
  Wake_Main_Loop();
}

// A crash: give the terminal back, then let the signal do what it does.
void On_Fatal(int sig) {
  Restore_Terminal(true);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void Install(int sig, void (*handler)(int), int flags = 0) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  ::sigaction(sig, &action, nullptr);
}

bool Enter_Raw_Mode() {
  struct termios raw = Terminal.Saved;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG | IEXTEN));
  raw.c_iflag &= static_cast<tcflag_t>(~(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT));
  // Output as written: every line feed the program sends has its carriage
  // return already, and one more byte a row costs a slow line dear.
  raw.c_oflag &= static_cast<tcflag_t>(~OPOST);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return false;
  Terminal.Raw = true;
  return true;
}

}  // namespace

// ---------------------------------------------------------------- low-level output

std::int64_t Now_Ms() {
  struct timespec now {};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

std::int64_t Now_Us() {
  struct timespec now {};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// Writes what it can until `deadlineMs` (the clock of Now_Ms): never waits
// longer, across interruptions and a terminal that takes nothing. Only
// write, poll and clock_gettime, so that a signal handler may use it.
bool Write_Until(int fd, const char* data, std::size_t size, std::int64_t deadlineMs) {
  while (size > 0) {
    const ssize_t wrote = ::write(fd, data, size);
    if (wrote > 0) {
      data += wrote;
      size -= static_cast<std::size_t>(wrote);
      continue;
    }
    const std::int64_t left = deadlineMs - Now_Ms();
    if (left <= 0) return false;
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    struct pollfd out = {fd, POLLOUT, 0};
    ::poll(&out, 1, static_cast<int>(left));
  }
  return true;
}

// Hands the kernel what the link allows, without waiting.
void Flush_Link() {
  while (true) {
    const std::string_view chunk = Link_Next_Chunk(Terminal.Link);
    if (chunk.empty()) return;
    const ssize_t wrote = ::write(Terminal.OutFd, chunk.data(), chunk.size());
    if (wrote > 0) {
      Link_Taken(Terminal.Link, static_cast<std::size_t>(wrote), Now_Ms());
      continue;
    }
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0 && errno != EAGAIN && errno != EWOULDBLOCK) Link_Give_Up(Terminal.Link);
    return;  // the terminal takes no more for now
  }
}

void Write_Text(std::string_view text) {
  if (Terminal.GivingUp) return;
  Link_Queue(Terminal.Link, text);
  Flush_Link();
}

// Sends text with the next frame, so that the start costs one write.
void Send_With_Frame(std::string_view text) { Terminal.Pending += text; }

// The restore sequence for what is known now: whether the start went out,
// and what the terminal said of its cursor.
void Rebuild_Restore() {
  RestoreInputsRec inputs;
  inputs.LinuxConsole = Terminal.Options.LinuxConsole;
  inputs.ModesSaved = Terminal.ModesSaved;
  inputs.CursorColourSet = Terminal.Options.Colours == ColourModel::Ansi16 ||
                           Terminal.Options.Colours == ColourModel::TrueColour;
  inputs.CursorStyle = Terminal.Decoder.Replies.CursorStyle;
  inputs.CursorColour = Terminal.Decoder.Replies.CursorColour;
  inputs.Modes = Terminal.Decoder.Replies.Modes;
  inputs.CursorColourReset = Terminal.CursorColourReset;
  const std::string text = Restore_Sequence(inputs);
  if (text.size() > RestoreCapacity) return;  // keeps the last one that fitted
  Terminal.RestoreLength = 0;
  std::memcpy(Terminal.RestoreText, text.data(), text.size());
  Terminal.RestoreLength = text.size();
}

namespace {

// The restore sequence and the cursor below: the bytes written, 0 unless
// all of them went.
std::size_t Send_Restore_Sequence() {
  RestoreSent = 1;
  if (DropQueued) ::tcflush(Terminal.OutFd, TCOFLUSH);
  const std::int64_t deadline = Now_Ms() + RestoreWriteMs;
  char below[32];
  const std::size_t belowLength = Leave_Below(below, sizeof below);
  const bool all =
      Write_Until(Terminal.OutFd, Terminal.RestoreText, Terminal.RestoreLength, deadline) &&
      Write_Until(Terminal.OutFd, below, belowLength, deadline);
  return all ? Terminal.RestoreLength + belowLength : 0;
}

}  // namespace

// An end: the restore goes out before the wait for the replies still on
// their way, so that it is on its way meanwhile. The terminal replies in
// order and the restore asks nothing, so once the last question out has
// its reply none is left to reach the shell; the restore itself may still
// be on its way, ahead of anything the shell writes. True when replies are
// to be awaited: the terminal took the restore whole and is reading.
bool Send_Restore_Ahead() {
  if (RestoreDone || RestoreSent) return false;
  const std::size_t sent = Send_Restore_Sequence();
  Link_Wrote_Past(Terminal.Link, sent, false, Now_Ms());
  return sent > 0 && Link_Question_Out(Terminal.Link);
}

// Puts the terminal back as it was found and leaves the cursor below the
// screen: safe to call twice and from a signal handler (only write, poll,
// fcntl, tcsetattr and tcflush). With DropQueued what the kernel holds is
// dropped too, where the driver can (a serial line; what a pty has not yet
// handed on); the restore never waits long for a terminal that takes nothing.
void Restore_Terminal(bool sendSequence) {
  if (RestoreDone) return;
  RestoreDone = 1;
  if (sendSequence && !RestoreSent) Send_Restore_Sequence();
  if (Terminal.SavedOutFlags >= 0) ::fcntl(STDOUT_FILENO, F_SETFL, Terminal.SavedOutFlags);
  if (Terminal.Raw) {
    ::tcflush(STDIN_FILENO, TCIFLUSH);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &Terminal.Saved);  // TCSAFLUSH would wait for the output
  }
}

// ---------------------------------------------------------------- signals

void Install_Signal_Handlers() {
  static std::vector<char> altStack(64 * 1024);
  stack_t stack{};
  stack.ss_sp = altStack.data();
  stack.ss_size = altStack.size();
  ::sigaltstack(&stack, nullptr);

  Install(SIGINT, On_Interrupt);
  Install(SIGTERM, On_End_Signal);
  Install(SIGHUP, On_End_Signal);
  Install(SIGQUIT, On_End_Signal);
  Install(SIGWINCH, On_Resize);
  Install(SIGTSTP, On_Suspend);
  Install(SIGCONT, On_Continue);
  Install(SIGPIPE, SIG_IGN);
  for (const int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
    Install(sig, On_Fatal, SA_ONSTACK | SA_RESETHAND);
  }
}

// ---------------------------------------------------------------- terminal modes

bool Terminal_Size(int& cols, int& rows) {
  struct winsize size {};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return false;
  cols = size.ws_col;
  rows = size.ws_row;
  return true;
}

// Output that never blocks: a description of the terminal of its own, so
// that O_NONBLOCK does not reach the shell's; where the terminal cannot be
// opened by name, standard output itself, its flags put back at every end.
void Open_Output() {
  char name[256];
  struct stat out {
  }, opened{}, errors{};
  if (::ttyname_r(STDOUT_FILENO, name, sizeof name) == 0 && ::fstat(STDOUT_FILENO, &out) == 0) {
    const int fd = ::open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0 && ::fstat(fd, &opened) == 0 && opened.st_rdev == out.st_rdev) {
      Terminal.OutFd = fd;
    } else if (fd >= 0) {
      ::close(fd);
    }
  }
  if (Terminal.OutFd == STDOUT_FILENO) Terminal.SavedOutFlags = ::fcntl(STDOUT_FILENO, F_GETFL);
  Terminal.ErrorsToTerminal = ::isatty(STDERR_FILENO) && ::fstat(STDERR_FILENO, &errors) == 0 &&
                              ::fstat(STDOUT_FILENO, &out) == 0 && errors.st_rdev == out.st_rdev;
}

void Take_Terminal() {
  RestoreDone = 0;
  RestoreSent = 0;
  if (Terminal.SavedOutFlags >= 0) {
    ::fcntl(STDOUT_FILENO, F_SETFL, Terminal.SavedOutFlags | O_NONBLOCK);
  }
  Link_Forget(Terminal.Link);  // everything is drawn afresh
  Terminal.FrameOwed = false;
  Pc_Mouse_Lose_Track();  // the pointer may have gone anywhere meanwhile
  Enter_Raw_Mode();
  // On the bottom row, which the first frame clears: its report is no key.
  if (Terminal.RepeatListed) Send_With_Frame("\x1b[25;1H" + std::string(Repeat_Probe_Sequence()));
  Send_With_Frame(Start_Sequence(Terminal.Options.LinuxConsole));
  Terminal.StartQueued = true;
  Render_Invalidate(Terminal.Shown);
}

// Moves what the terminal shows into its scrollback, so nothing is erased.
void Scroll_Into_Scrollback(int rows) {
  std::string text = "\x1b[" + std::to_string(rows) + ";1H";
  text.append(static_cast<std::size_t>(rows), '\n');
  text += "\x1b[H";
  Send_With_Frame(text);
}

void Check_Size() {
  int cols = 0, rows = 0;
  if (!Terminal_Size(cols, rows)) return;
  Terminal.Options.Width80 = cols == ScreenColumns;
  const bool small = cols < ScreenColumns || rows < ScreenRows;
  if (small) {
    const std::string notice =
        "\x1b[0m\x1b[H\x1b[2JPlease make the window at least 80 x 25 (it is " +
        std::to_string(cols) + " x " + std::to_string(rows) + ").";
    Send_With_Frame(notice);
  } else {
    Send_With_Frame("\x1b[0m\x1b[2J");
  }
  // A button held when the form goes out of sight is let go, so that it does
  // not go on moving between fields that nobody sees.
  if (small) Pc_Mouse_Let_Go_All();
  Terminal.TooSmall = small;
  Render_Invalidate(Terminal.Shown);
}

[[noreturn]] void Terminal_Lost() {
  Restore_Terminal(false);  // nobody is there to read a restore sequence
  std::_Exit(Pc_End_Code(1));
}

// The terminal is there but cannot be read: it gets its settings back and
// the user the reason. Not through the backend's end, whose waits read the
// terminal again.
[[noreturn]] void Terminal_Unreadable(int error) {
  if (Console_Backend()) Console_Backend()->Tone(0);
  Restore_Terminal(true);
  Write_Message("vninstall: cannot read the terminal: " + std::string(std::strerror(error)));
  std::_Exit(Pc_End_Code(1));
}

void Suspend_Program() {
  Present_Screen();
  Await_Replies(ReplyWaitMs);
  Restore_Terminal(true);
  ::signal(SIGTSTP, SIG_DFL);
  ::kill(0,
         SIGTSTP);  // the whole process group stops, as with the terminal's own ^Z; fg resumes here
  Install(SIGTSTP, On_Suspend);
  PendingContinue = 0;
  Take_Terminal();
  Check_Size();
  Present_Screen();
}

// Acts on what the signal handlers noted.
void Handle_Signals() {
  if (PendingEndSignal) {
    const int sig = PendingEndSignal;
    Console_Backend()->End(128 + sig, "");
  }
  if (PendingInterrupt) {
    PendingInterrupt = 0;
    Note_Break();
  }
  if (PendingSuspend) {
    PendingSuspend = 0;
    Suspend_Program();
  }
  if (PendingContinue) {  // resumed after a stop that was not ours
    PendingContinue = 0;
    Take_Terminal();
    Check_Size();
    Present_Screen();
  }
  if (PendingResize) {
    PendingResize = 0;
    Check_Size();
    Present_Screen();
  }
}

// Standard error after the restore: through the output's own description
// where it is the same terminal, so that it never waits for ever either.
void Write_Message(std::string_view message) {
  std::string line(message);
  line += '\n';
  if (Terminal.ErrorsToTerminal) {
    Write_Until(Terminal.OutFd, line.data(), line.size(), Now_Ms() + RestoreWriteMs);
  } else {
    Write_Blocking(STDERR_FILENO, line);
  }
}

// A normal end whose closing screen cannot be seen (the window went too
// small meanwhile) tells its lines as plain text below, where the shell
// goes on, so the user learns that the file was made.
void Write_Unseen_Screen() {
  int cols = 0, rows = 0;
  const bool small = Terminal.TooSmall ||
                     (Terminal_Size(cols, rows) && (cols < ScreenColumns || rows < ScreenRows));
  if (!small) return;
  const std::string text = Screen_Text_Lines(Pc.Video, ScreenRows, Terminal.Options.Utf8);
  Write_Until(Terminal.OutFd, text.data(), text.size(), Now_Ms() + RestoreWriteMs);
}
