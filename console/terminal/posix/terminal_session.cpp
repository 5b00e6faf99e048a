// The terminal session: the clock, the output writes and their link, the
// modes set and restored, what the terminal shows, and the signal handlers
// (what they note, the pump acts on). The bottom of the backend's files: it
// calls none of the others.

#include "console/terminal/posix/terminal_session.h"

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

#include "console/host/posix/host_output.h"
#include "console/pc/console_backend.h"

// Set by signal handlers, acted on by the main loop.
volatile sig_atomic_t PendingInterrupt = 0;
volatile sig_atomic_t PendingEndSignal = 0;
volatile sig_atomic_t PendingResize = 0;
volatile sig_atomic_t PendingSuspend = 0;
volatile sig_atomic_t PendingContinue = 0;
volatile sig_atomic_t RestoreDone = 0;
volatile sig_atomic_t RestoreSent = 0;  // the restore sequence has gone out
// Set when an end gives up output while the terminal is behind: the kernel's
// queue is dropped too.
volatile sig_atomic_t DropQueued = 0;

namespace {

// The terminal session: the modes found and set, the output and its link,
// what the terminal shows, and what every end sends. The reader, the
// presenter and the pump reach it through the functions of
// terminal_session.h; three records are lent by reference: the output
// link (its bookkeeping is terminal_link.cpp's), the render options (the
// reader turns off what the terminal's replies show it lacks) and the
// screen shown (the presenter's frames keep it).
struct SessionRec {
  struct termios Saved {};
  bool Raw = false;
  RenderOptionsRec Options{};
  ShownScreenRec Shown{};
  std::string Pending;       // mode changes that go out with the next frame, in one write
  bool StartQueued = false;  // the start sequence is in Pending
  bool ModesSaved = false;   // the start sequence has gone out
  // The output: a description of the terminal of its own that never blocks
  // (or standard output with O_NONBLOCK, its flags kept here for the end).
  int OutFd = STDOUT_FILENO;
  int SavedOutFlags = -1;
  bool ErrorsToTerminal = false;  // standard error is the same terminal
  OutputLinkRec Link;
  bool FrameOwed = false;  // the screen changed while the link was busy
  bool GivingUp = false;   // leaving: output the terminal has not taken is dropped
  // What every end sends, kept ready for a signal handler.
  char RestoreText[RestoreCapacity] = {};
  std::size_t RestoreLength = 0;
  bool TooSmall = false;
  bool CursorColourReset = false;  // terminfo's Cr: the cursor's colour can be reset
  // terminfo's rep: runs are repeated (Options.Repeat) until the start's
  // probe shows that the terminal does not repeat.
  bool RepeatListed = false;
  int WakePipe[2] = {-1, -1};
};
SessionRec Session;

// The cursor onto a clean line below what the program drew, where the shell
// goes on: written into `text`, returns the length.
std::size_t Leave_Below(char* text, std::size_t capacity) {
  std::size_t length = 0;
  if (capacity < 2) return 0;
  if (Session.TooSmall) {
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
  if (Session.WakePipe[1] >= 0) {
    const ssize_t ignored = ::write(Session.WakePipe[1], &byte, 1);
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
  struct termios raw = Session.Saved;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG | IEXTEN));
  raw.c_iflag &= static_cast<tcflag_t>(~(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT));
  // Output as written: every line feed the program sends has its carriage
  // return already, and one more byte a row costs a slow line dear.
  raw.c_oflag &= static_cast<tcflag_t>(~OPOST);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return false;
  Session.Raw = true;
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
    const std::string_view chunk = Link_Next_Chunk(Session.Link);
    if (chunk.empty()) return;
    const ssize_t wrote = ::write(Session.OutFd, chunk.data(), chunk.size());
    if (wrote > 0) {
      Link_Taken(Session.Link, static_cast<std::size_t>(wrote), Now_Ms());
      continue;
    }
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0 && errno != EAGAIN && errno != EWOULDBLOCK) Link_Give_Up(Session.Link);
    return;  // the terminal takes no more for now
  }
}

void Write_Text(std::string_view text) {
  if (Session.GivingUp) return;
  Link_Queue(Session.Link, text);
  Flush_Link();
}

// Sends text with the next frame, so that the start costs one write.
void Send_With_Frame(std::string_view text) { Session.Pending += text; }

// The restore sequence for what is known now: whether the start went out,
// and what the terminal said of its cursor.
void Rebuild_Restore(const TerminalRepliesRec& replies) {
  RestoreInputsRec inputs;
  inputs.LinuxConsole = Session.Options.LinuxConsole;
  inputs.ModesSaved = Session.ModesSaved;
  inputs.CursorColourSet = Session.Options.Colours == ColourModel::Ansi16 ||
                           Session.Options.Colours == ColourModel::TrueColour;
  inputs.CursorStyle = replies.CursorStyle;
  inputs.CursorColour = replies.CursorColour;
  inputs.Modes = replies.Modes;
  inputs.CursorColourReset = Session.CursorColourReset;
  const std::string text = Restore_Sequence(inputs);
  if (text.size() > RestoreCapacity) return;  // keeps the last one that fitted
  Session.RestoreLength = 0;
  std::memcpy(Session.RestoreText, text.data(), text.size());
  Session.RestoreLength = text.size();
}

namespace {

// The restore sequence and the cursor below: the bytes written, 0 unless
// all of them went.
std::size_t Send_Restore_Sequence() {
  RestoreSent = 1;
  if (DropQueued) ::tcflush(Session.OutFd, TCOFLUSH);
  const std::int64_t deadline = Now_Ms() + RestoreWriteMs;
  char below[32];
  const std::size_t belowLength = Leave_Below(below, sizeof below);
  const bool all =
      Write_Until(Session.OutFd, Session.RestoreText, Session.RestoreLength, deadline) &&
      Write_Until(Session.OutFd, below, belowLength, deadline);
  return all ? Session.RestoreLength + belowLength : 0;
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
  Link_Wrote_Past(Session.Link, sent, false, Now_Ms());
  return sent > 0 && Link_Question_Out(Session.Link);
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
  if (Session.SavedOutFlags >= 0) ::fcntl(STDOUT_FILENO, F_SETFL, Session.SavedOutFlags);
  if (Session.Raw) {
    ::tcflush(STDIN_FILENO, TCIFLUSH);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &Session.Saved);  // TCSAFLUSH would wait for the output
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
      Session.OutFd = fd;
    } else if (fd >= 0) {
      ::close(fd);
    }
  }
  if (Session.OutFd == STDOUT_FILENO) Session.SavedOutFlags = ::fcntl(STDOUT_FILENO, F_GETFL);
  Session.ErrorsToTerminal = ::isatty(STDERR_FILENO) && ::fstat(STDERR_FILENO, &errors) == 0 &&
                             ::fstat(STDOUT_FILENO, &out) == 0 && errors.st_rdev == out.st_rdev;
}

void Take_Terminal() {
  RestoreDone = 0;
  RestoreSent = 0;
  if (Session.SavedOutFlags >= 0) {
    ::fcntl(STDOUT_FILENO, F_SETFL, Session.SavedOutFlags | O_NONBLOCK);
  }
  Link_Forget(Session.Link);  // everything is drawn afresh
  Session.FrameOwed = false;
  Pc_Mouse_Lose_Track();  // the pointer may have gone anywhere meanwhile
  Enter_Raw_Mode();
  // On the bottom row, which the first frame clears: its report is no key.
  if (Session.RepeatListed) Send_With_Frame("\x1b[25;1H" + std::string(Repeat_Probe_Sequence()));
  Send_With_Frame(Start_Sequence(Session.Options.LinuxConsole));
  Session.StartQueued = true;
  Render_Invalidate(Session.Shown);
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
  Session.Options.Width80 = cols == ScreenColumns;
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
  Session.TooSmall = small;
  Render_Invalidate(Session.Shown);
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

// Stops the whole process group, as the terminal's own ^Z would; fg
// resumes here, with SIGTSTP acted on by the program again.
void Stop_Process_Group() {
  ::signal(SIGTSTP, SIG_DFL);
  ::kill(0, SIGTSTP);
  Install(SIGTSTP, On_Suspend);
  PendingContinue = 0;
}

// Standard error after the restore: through the output's own description
// where it is the same terminal, so that it never waits for ever either.
void Write_Message(std::string_view message) {
  std::string line(message);
  line += '\n';
  if (Session.ErrorsToTerminal) {
    Write_Until(Session.OutFd, line.data(), line.size(), Now_Ms() + RestoreWriteMs);
  } else {
    Write_Blocking(STDERR_FILENO, line);
  }
}

// A normal end whose closing screen cannot be seen (the window went too
// small meanwhile) tells its lines as plain text below, where the shell
// goes on, so the user learns that the file was made.
void Write_Unseen_Screen() {
  int cols = 0, rows = 0;
  const bool small = Session.TooSmall ||
                     (Terminal_Size(cols, rows) && (cols < ScreenColumns || rows < ScreenRows));
  if (!small) return;
  const std::string text = Screen_Text_Lines(Pc.Video, ScreenRows, Session.Options.Utf8);
  Write_Until(Session.OutFd, text.data(), text.size(), Now_Ms() + RestoreWriteMs);
}

// ---------------------------------------------------------------- the session's state

void Terminal_Session_Reset() { Session = SessionRec{}; }
bool Save_Modes() { return ::tcgetattr(STDIN_FILENO, &Session.Saved) == 0; }

void Open_Wake_Pipe() {
  if (::pipe(Session.WakePipe) != 0) return;
  for (const int fd : Session.WakePipe) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

int Wake_Fd() { return Session.WakePipe[0]; }
int Output_Fd() { return Session.OutFd; }
void Use_Output_Fd(int fd) { Session.OutFd = fd; }
OutputLinkRec& Output_Link() { return Session.Link; }
RenderOptionsRec& Render_Options() { return Session.Options; }
ShownScreenRec& Shown_Screen() { return Session.Shown; }
bool Frame_Owed() { return Session.FrameOwed; }
void Set_Frame_Owed(bool owed) { Session.FrameOwed = owed; }
bool Giving_Up() { return Session.GivingUp; }
void Give_Up() { Session.GivingUp = true; }
bool Too_Small() { return Session.TooSmall; }

void Note_Terminal_Facts(bool cursorColourReset, bool repeatListed) {
  Session.CursorColourReset = cursorColourReset;
  Session.RepeatListed = repeatListed;
}

bool Cursor_Colour_Resets() { return Session.CursorColourReset; }
bool Repeat_Listed() { return Session.RepeatListed; }

bool Take_Pending(std::string& frame) {
  frame.swap(Session.Pending);
  Session.Pending.clear();
  const bool start = Session.StartQueued;
  Session.StartQueued = false;
  return start;
}

void Note_Modes_Saved() { Session.ModesSaved = true; }
