// The real terminal as the console's backend: the emulated 80 x 25 screen
// shown at the terminal's top-left, keys and mouse reports fed to the PC's
// keyboard buffer and mouse driver, and a terminal that every end restores.

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#if defined(__linux__)
#include <linux/kd.h>
#endif

#include "console/host/host_output.h"
#include "console/pc/console_backend.h"
#include "console/terminal/terminal_input.h"
#include "console/terminal/terminal_link.h"
#include "console/terminal/terminal_output.h"
#include "console/terminal/terminfo_entry.h"

namespace {

constexpr int ScreenRows = 25;
constexpr std::size_t ReadChunk = 4096;
constexpr std::size_t RestoreCapacity = 512;
// How long an end waits for the answers to questions that have not come
// yet, so that they do not arrive at the shell instead; less when the end
// gives up output that the terminal has not taken.
constexpr int AnswerWaitMs = 300;
constexpr int GivingUpAnswerWaitMs = 100;
// How long the restore may take to go out when the terminal takes nothing.
constexpr int RestoreWriteMs = 150;
// A normal end waits for its last screen to go out while the terminal
// takes something at least this often.
constexpr int DrainPatienceMs = 5000;

struct TerminalStateRec {
  struct termios Saved {};
  bool Raw = false;
  RenderOptionsRec Options{};
  ShownScreenRec Shown{};
  InputDecoderRec Decoder{};
  std::string Frame;
  std::string Pending;       // mode changes that go out with the next frame, in one write
  bool StartQueued = false;  // the start sequence is in Pending
  bool ModesSaved = false;   // the start sequence has gone out
  // The output: a description of the terminal of its own that never blocks
  // (or standard output with O_NONBLOCK, its flags kept here for the end).
  int OutFd = STDOUT_FILENO;
  int SavedOutFlags = -1;
  bool ErrorsToTerminal = false;  // standard error is the same terminal
  OutputLinkRec Link;
  bool FrameOwed = false;      // the screen changed while the link was busy
  bool GivingUp = false;       // leaving: output the terminal has not taken is dropped
  bool BreakSeen = false;      // Ctrl-C: the program ends at its next key
  std::uint32_t Receipts = 0;  // device-attributes answers counted so far
  std::uint32_t Reads = 0;     // reads of the terminal so far
  std::int64_t PolledUs = -1;  // when a wait last came back
  // What every end sends, kept ready for a signal handler.
  char RestoreText[RestoreCapacity] = {};
  std::size_t RestoreLength = 0;
  // Decoded input the PC has not taken yet, in the order it came.
  std::vector<InputEventRec> Arrived;
  std::size_t ArrivedNext = 0;
  bool TooSmall = false;
  bool HiddenPasteBeeped = false;  // the paste refused now has had its one beep
  bool ToneIoctl = false;
  bool CursorColourReset = false;  // terminfo's Cr: the cursor's colour can be reset
  int WakePipe[2] = {-1, -1};
};
TerminalStateRec Terminal;

// Set by signal handlers, acted on by the main loop.
volatile sig_atomic_t PendingInterrupt = 0;
volatile sig_atomic_t PendingEndSignal = 0;
volatile sig_atomic_t PendingResize = 0;
volatile sig_atomic_t PendingSuspend = 0;
volatile sig_atomic_t PendingContinue = 0;
volatile sig_atomic_t RestoreDone = 0;
// Set when an end gives up output while the terminal is behind: the kernel's
// queue is dropped too.
volatile sig_atomic_t DropQueued = 0;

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
void Write_Until(int fd, const char* data, std::size_t size, std::int64_t deadlineMs) {
  while (size > 0) {
    const ssize_t wrote = ::write(fd, data, size);
    if (wrote > 0) {
      data += wrote;
      size -= static_cast<std::size_t>(wrote);
      continue;
    }
    const std::int64_t left = deadlineMs - Now_Ms();
    if (left <= 0) return;
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return;
    struct pollfd out = {fd, POLLOUT, 0};
    ::poll(&out, 1, static_cast<int>(left));
  }
}

// Hands the kernel what the link allows, without waiting.
void Flush_Link() {
  while (true) {
    const std::string_view chunk = Link_Next_Chunk(Terminal.Link, Now_Ms());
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
  inputs.CursorStyle = Terminal.Decoder.Reports.CursorStyle;
  inputs.CursorColour = Terminal.Decoder.Reports.CursorColour;
  inputs.Modes = Terminal.Decoder.Reports.Modes;
  inputs.CursorColourReset = Terminal.CursorColourReset;
  const std::string text = Restore_Sequence(inputs);
  if (text.size() > RestoreCapacity) return;  // keeps the last one that fitted
  Terminal.RestoreLength = 0;
  std::memcpy(Terminal.RestoreText, text.data(), text.size());
  Terminal.RestoreLength = text.size();
}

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

// Puts the terminal back as it was found and leaves the cursor below the
// screen: safe to call twice and from a signal handler (only write, poll,
// fcntl, tcsetattr and tcflush). With DropQueued what the kernel holds is
// dropped too, where the driver can (a serial line; what a pty has not yet
// handed on); the restore never waits long for a terminal that takes nothing.
void Restore_Terminal(bool sendSequence) {
  if (RestoreDone) return;
  RestoreDone = 1;
  if (DropQueued) ::tcflush(Terminal.OutFd, TCOFLUSH);
  if (sendSequence) {
    const std::int64_t deadline = Now_Ms() + RestoreWriteMs;
    Write_Until(Terminal.OutFd, Terminal.RestoreText, Terminal.RestoreLength, deadline);
    char below[32];
    Write_Until(Terminal.OutFd, below, Leave_Below(below, sizeof below), deadline);
  }
  if (Terminal.SavedOutFlags >= 0) ::fcntl(STDOUT_FILENO, F_SETFL, Terminal.SavedOutFlags);
  if (Terminal.Raw) {
    ::tcflush(STDIN_FILENO, TCIFLUSH);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &Terminal.Saved);  // TCSAFLUSH would wait for the output
  }
}

void Wake_Main_Loop() {
  const char byte = 1;
  if (Terminal.WakePipe[1] >= 0) {
    const ssize_t ignored = ::write(Terminal.WakePipe[1], &byte, 1);
    (void)ignored;
  }
}

// ---------------------------------------------------------------- signals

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

bool Enter_Raw_Mode() {
  struct termios raw = Terminal.Saved;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG | IEXTEN));
  raw.c_iflag &= static_cast<tcflag_t>(~(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return false;
  Terminal.Raw = true;
  return true;
}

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
  if (Terminal.SavedOutFlags >= 0) {
    ::fcntl(STDOUT_FILENO, F_SETFL, Terminal.SavedOutFlags | O_NONBLOCK);
  }
  Link_Forget(Terminal.Link);  // everything is drawn afresh
  Terminal.FrameOwed = false;
  Pc_Mouse_Lose_Track();  // the pointer may have gone anywhere meanwhile
  Enter_Raw_Mode();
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

// A button held when the form goes out of sight is let go, so that it does
// not go on moving between fields that nobody sees.
void Let_Go_Of_Buttons() {
  Pc_Mouse_Button(0, false);
  Pc_Mouse_Button(1, false);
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
  if (small) Let_Go_Of_Buttons();
  Terminal.TooSmall = small;
  Render_Invalidate(Terminal.Shown);
}

// ---------------------------------------------------------------- presenting

void Read_Receipts();

// Once the start sequence is queued, the end restores the saved modes; its
// last question, the device attributes, is the link's first receipt.
void Note_Start_Queued(std::uint64_t startOffset) {
  if (!Terminal.StartQueued) return;
  Terminal.StartQueued = false;
  Terminal.ModesSaved = true;
  Rebuild_Restore();
  if (Terminal.Options.LinuxConsole) return;  // its start asks nothing
  const std::size_t at = Terminal.Frame.find(Start_Sequence(false));
  if (at == std::string::npos) return;
  Link_Note_Question(Terminal.Link, startOffset + at + Start_Sequence(false).size());
}

// Shows video memory, unless the terminal has not yet taken enough of what
// it got: then the frame is owed, and made once the link is ready, against
// what the terminal will show by then. No frame ever waits behind another.
void Present_Screen() {
  if (RestoreDone || Terminal.GivingUp) return;
  Link_Check_Timeout(Terminal.Link, Now_Ms());
  Flush_Link();
  if (!Link_Ready(Terminal.Link)) {
    Read_Receipts();
    Link_Check_Timeout(Terminal.Link, Now_Ms());
    Flush_Link();
  }
  if (!Link_Ready(Terminal.Link)) {
    Terminal.FrameOwed = true;
    return;
  }
  Terminal.FrameOwed = false;
  Terminal.Frame.swap(Terminal.Pending);
  Terminal.Pending.clear();
  if (!Terminal.TooSmall) {
    Render_Frame(Terminal.Shown, Pc.Video, ScreenRows, Pc.CursorCol0, Pc.CursorRow0, Pc.CursorStart,
                 Pc.CursorEnd, Terminal.Options, Terminal.Frame);
  }
  if (Terminal.Frame.empty()) return;
  const std::uint64_t offset = Terminal.Link.Base + Terminal.Link.Outbox.size();
  Link_Queue(Terminal.Link, Terminal.Frame);
  Note_Start_Queued(offset);
  Flush_Link();
}

// ---------------------------------------------------------------- input

// The terminal says which of its cells the pointer is on; the PC's pointer
// moves as much as the terminal's did since its report before.
void Deliver_Mouse(const InputEventRec& event) {
  Pc_Mouse_Report_Cell(event.Col, event.Row);
  if (event.Button <= MouseRight && (event.Press || event.Release)) {
    Pc_Mouse_Button(event.Button, event.Press);
  } else if (event.Release && event.Button == MouseNoButton) {
    Pc_Mouse_Button(0, false);  // a report that does not say which button was let go
    Pc_Mouse_Button(1, false);
  }
}

void Suspend_Program();

bool Arrived_Empty();

// While the notice asks for a larger window the form cannot be seen, so
// nothing may edit it: keys and clicks are refused with the beep, a paste
// with one beep for all its keys, as the form refuses what does not fit.
// Where the pointer went meanwhile counts for nothing once the form is back.
void Refuse_Hidden_Input(const InputEventRec& event) {
  if (event.Kind == InputKind::Mouse) Pc_Mouse_Lose_Track();
  const bool key = event.Kind == InputKind::Keystroke;
  const bool pasted = key && event.Pasted;
  if ((key || (event.Kind == InputKind::Mouse && event.Press)) &&
      !(pasted && Terminal.HiddenPasteBeeped)) {
    Write_Text("\a");
  }
  if (!key) return;
  const bool pasteGoesOn = Terminal.Decoder.InPaste ||
                           (!Arrived_Empty() && Terminal.Arrived[Terminal.ArrivedNext].Pasted);
  Terminal.HiddenPasteBeeped = pasted && pasteGoesOn;
}

void Hand_To_Pc(const InputEventRec& event) {
  if (Terminal.TooSmall) {
    Refuse_Hidden_Input(event);
  } else if (event.Kind == InputKind::Keystroke) {
    Pc_Push_Key(event.Key, event.Pasted);
  } else if (event.Kind == InputKind::Mouse) {
    Deliver_Mouse(event);
  }
}

bool Arrived_Empty() { return Terminal.ArrivedNext >= Terminal.Arrived.size(); }

// Hands arrived input to the PC in order (keys refused while the form is
// hidden need no room). True when the PC got something.
bool Hand_Over(PumpMode mode) {
  const std::uint32_t before = Pc.Happenings;
  HandOverRec turn{mode};
  while (!Arrived_Empty()) {
    const InputEventRec& event = Terminal.Arrived[Terminal.ArrivedNext];
    const bool mouse = event.Kind == InputKind::Mouse;
    if (!Hand_Over_Next(turn, mouse, !mouse && !Terminal.TooSmall)) break;
    ++Terminal.ArrivedNext;
    Hand_To_Pc(event);
  }
  if (Arrived_Empty()) {
    Terminal.Arrived.clear();
    Terminal.ArrivedNext = 0;
  }
  Pc.PasteArriving = Terminal.Decoder.InPaste ||
                     (!Arrived_Empty() && Terminal.Arrived[Terminal.ArrivedNext].Pasted);
  return Pc.Happenings != before;
}

void Note_Break() {
  Terminal.BreakSeen = true;
  Pc_Note_Break();
}

// Many characters in one read are no typing but a paste, bracketed or not.
constexpr std::size_t PasteBurst = 16;

void Mark_Burst_As_Paste(std::vector<InputEventRec>& events) {
  std::size_t keystrokes = 0;
  for (const InputEventRec& event : events) keystrokes += event.Kind == InputKind::Keystroke;
  if (keystrokes < PasteBurst) return;
  for (InputEventRec& event : events) event.Pasted = event.Kind == InputKind::Keystroke;
}

// Ctrl-C and Ctrl-Z act at once; everything else waits its turn.
void Take_Decoded(std::vector<InputEventRec>& events) {
  Mark_Burst_As_Paste(events);
  for (const InputEventRec& event : events) {
    if (event.Kind == InputKind::Break) {
      Note_Break();
    } else if (event.Kind == InputKind::Suspend) {
      Suspend_Program();
    } else {
      Terminal.Arrived.push_back(event);
    }
  }
}

[[noreturn]] void Terminal_Lost() {
  Restore_Terminal(false);  // nobody is there to read a restore sequence
  std::_Exit(1);
}

void Drain_Wake_Pipe() {
  char bytes[64];
  while (::read(Terminal.WakePipe[0], bytes, sizeof bytes) > 0) {
  }
}

void Await_Answers(int limitMs);

void Suspend_Program() {
  Present_Screen();
  Await_Answers(AnswerWaitMs);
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

bool Same_Reports(const TerminalReportsRec& a, const TerminalReportsRec& b) {
  return a.CursorStyle == b.CursorStyle && a.AttributesSeen == b.AttributesSeen &&
         std::strcmp(a.CursorColour, b.CursorColour) == 0 &&
         std::memcmp(a.Modes, b.Modes, sizeof a.Modes) == 0;
}

// Reads what the terminal has sent into `events`; the answers to the
// start-up questions go into the restore sequence, and each answer to the
// device-attributes question is a receipt for the output before it.
void Read_Terminal(std::vector<InputEventRec>& events) {
  std::uint8_t bytes[ReadChunk];
  ++Terminal.Reads;
  const ssize_t got = ::read(STDIN_FILENO, bytes, sizeof bytes);
  if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) Terminal_Lost();
  if (got <= 0) return;
  const TerminalReportsRec before = Terminal.Decoder.Reports;
  Decoder_Feed(Terminal.Decoder, bytes, static_cast<std::size_t>(got), events);
  while (Terminal.Receipts < Terminal.Decoder.Reports.AttributesAnswers) {
    ++Terminal.Receipts;
    Link_Receipt(Terminal.Link, Now_Ms());
  }
  if (Same_Reports(before, Terminal.Decoder.Reports)) return;
  // A cursor colour that can be given back: from now on the cursor takes
  // the colour of its cell.
  const bool colourBefore = Terminal.Options.CursorColour;
  Terminal.Options.CursorColour =
      Terminal.CursorColourReset || Terminal.Decoder.Reports.CursorColour[0] != '\0';
  // The cursor on the screen shown takes its colour with the next frame.
  if (!colourBefore && Terminal.Options.CursorColour && !Terminal.GivingUp)
    Terminal.FrameOwed = true;
  Rebuild_Restore();
}

// Input read outside a pump: keys and clicks keep their turn in Arrived,
// Ctrl-C is noted, Ctrl-Z waits for the next pump.
void Keep_Decoded(std::vector<InputEventRec>& events) {
  Mark_Burst_As_Paste(events);
  for (const InputEventRec& event : events) {
    if (event.Kind == InputKind::Break) {
      Note_Break();
    } else if (event.Kind == InputKind::Suspend) {
      PendingSuspend = 1;
    } else {
      Terminal.Arrived.push_back(event);
    }
  }
}

bool Terminal_Has_Input() {
  struct pollfd in = {STDIN_FILENO, POLLIN, 0};
  return ::poll(&in, 1, 0) > 0 && (in.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

// While the output waits for a receipt, what has come is read without
// waiting, so that the answer is seen.
void Read_Receipts() {
  if (!Link_Question_Out(Terminal.Link) || !Terminal_Has_Input()) return;
  std::vector<InputEventRec> events;
  Read_Terminal(events);
  Keep_Decoded(events);
}

// After a wait: the link moves on, and a frame that was owed is made.
void Service_Link() {
  Link_Check_Timeout(Terminal.Link, Now_Ms());
  Flush_Link();
  if (Terminal.FrameOwed && Link_Ready(Terminal.Link)) Present_Screen();
}

// The poll entries for a wait: the terminal's input, the wake pipe, and the
// output when the link has something the kernel could take.
struct WaitRec {
  struct pollfd Fds[3];
  int TimeoutMs;
  bool LinkTimeout;  // the timeout is the link's, not the caller's
};

WaitRec Wait_For(int timeoutMs, bool input) {
  WaitRec wait{
      {{STDIN_FILENO, static_cast<short>(input ? POLLIN : 0), 0},
       {Terminal.WakePipe[0], POLLIN, 0},
       {Terminal.OutFd, static_cast<short>(Link_Has_Chunk(Terminal.Link) ? POLLOUT : 0), 0}},
      timeoutMs,
      false};
  if (Terminal.FrameOwed || !Link_Idle(Terminal.Link)) {
    const int linkMs = Link_Wait_Ms(Terminal.Link, Now_Ms());
    if (linkMs >= 0 && (timeoutMs < 0 || linkMs < timeoutMs)) {
      wait.TimeoutMs = linkMs;
      wait.LinkTimeout = true;
    }
  }
  return wait;
}

// One wait of a delay or of a way out: what comes meanwhile is read and kept
// for later. False when a signal cut the wait short.
bool Wait_Keeping_Input(int timeoutMs, bool input) {
  WaitRec wait = Wait_For(timeoutMs, input);
  if (::poll(wait.Fds, 3, wait.TimeoutMs) < 0) return false;
  if (wait.Fds[1].revents & POLLIN) Drain_Wake_Pipe();
  if (wait.Fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
    std::vector<InputEventRec> events;
    Read_Terminal(events);
    Keep_Decoded(events);
  }
  return true;
}

// One round of waiting and reading into Arrived. `expire`: the wait is the
// decoder's own, so when it runs out a lone Esc is a key and an unfinished
// sequence is dropped.
//
// The read is blocking, so it is made only when the poll just said input is
// ready and nothing read it since: acting on a signal (a resize's redraw
// looks for the terminal's answers) may have taken it all already.
void Read_Input_Once(int timeoutMs, bool expire) {
  Flush_Link();
  WaitRec wait = Wait_For(timeoutMs, true);
  const std::uint32_t readsBefore = Terminal.Reads;
  const int ready = ::poll(wait.Fds, 3, wait.TimeoutMs);
  Terminal.PolledUs = Now_Us();
  Handle_Signals();
  if (ready < 0) return;
  if (wait.Fds[1].revents & POLLIN) Drain_Wake_Pipe();

  std::vector<InputEventRec> events;
  // While a question is out, what has begun may be its answer: kept.
  if (ready == 0 && expire && !wait.LinkTimeout && Decoder_Wait_Ms(Terminal.Decoder) >= 0 &&
      !Link_Question_Out(Terminal.Link)) {
    Decoder_Expire(Terminal.Decoder, events);
  }
  if (Terminal.Reads != readsBefore) {
    // Taken meanwhile: what it held is in Arrived or noted already.
  } else if (wait.Fds[0].revents & POLLIN) {
    Read_Terminal(events);
  } else if (wait.Fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
    Terminal_Lost();
  }
  Take_Decoded(events);
  Service_Link();
}

// The program asks whether input is waiting several times a key (the key
// reader looks at the mouse and the keyboard in turn): a look that comes
// right after the last wait would find nothing new, and the next wait
// takes whatever came meanwhile at once. So a key costs one wait, one read
// and one write.
constexpr std::int64_t LookAgainUs = 2000;

bool Input_May_Have_Come() {
  return Terminal.PolledUs < 0 || Now_Us() - Terminal.PolledUs >= LookAgainUs;
}

// An end or a suspend: the answers still on their way (to the start-up
// questions, or the last receipt) are read here, not left for the shell,
// for up to AnswerWaitMs after their question and at most `limitMs`. Keys
// that come with them keep their turn; nothing else is acted on while the
// program is leaving. A question that never went out has no answer coming.
void Await_Answers(int limitMs) {
  const OutputLinkRec& link = Terminal.Link;
  const std::int64_t until =
      std::min(Link_Last_Question_Ms(link) + AnswerWaitMs, Now_Ms() + limitMs);
  while (Link_Question_Out(link)) {
    const std::int64_t left = until - Now_Ms();
    if (left <= 0) return;
    struct pollfd in = {STDIN_FILENO, POLLIN, 0};
    if (::poll(&in, 1, static_cast<int>(left)) <= 0) continue;
    std::vector<InputEventRec> events;
    Read_Terminal(events);
    for (const InputEventRec& event : events) {
      if (event.Kind == InputKind::Keystroke || event.Kind == InputKind::Mouse) {
        Terminal.Arrived.push_back(event);
      }
    }
  }
}

// A normal end: its last screen goes out, for as long as the terminal keeps
// taking output. False when an end signal came meanwhile.
bool Settle_Output() {
  Present_Screen();
  std::int64_t lastProgress = Now_Ms();
  while (Terminal.FrameOwed || !Link_Idle(Terminal.Link)) {
    if (PendingEndSignal) return false;
    const std::int64_t now = Now_Ms();
    const std::int64_t patience = lastProgress + DrainPatienceMs - now;
    if (patience <= 0) return true;
    const std::uint64_t written = Link_Written(Terminal.Link);
    const std::uint64_t answered = Terminal.Link.Answered;
    if (!Wait_Keeping_Input(static_cast<int>(patience), Link_Question_Out(Terminal.Link))) {
      continue;
    }
    Service_Link();
    if (Link_Written(Terminal.Link) != written || Terminal.Link.Answered != answered) {
      lastProgress = Now_Ms();
    }
  }
  return true;
}

// Leaving at once: a terminal that has taken all it was asked about (what
// went after the last question is less than a question's worth) still gets
// the last screen (the "^C" of Ctrl-C), which costs it nothing; for any
// other no byte of a frame goes out, and nothing waits for an answer.
void Show_Last_If_Quick() {
  const OutputLinkRec& link = Terminal.Link;
  const bool keepingUp = Link_Ready(link) && !Link_Question_Out(link);
  if (keepingUp) Present_Screen();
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

// ---------------------------------------------------------------- the backend

struct TerminalBackend final : ConsoleBackend {
  // A step of a transition is a frame like any other: whether it is drawn
  // inside a synchronized update depends on its size alone.
  void Present(bool) override { Present_Screen(); }

  void Pump_Input(PumpMode mode) override {
    if (mode != PumpMode::Wait) {
      if (Arrived_Empty() && Input_May_Have_Come()) Read_Input_Once(0, false);
      Hand_Over(mode);
      return;
    }
    // Waits without a timeout unless a lone Esc or a sequence is pending.
    const std::uint32_t before = Pc.Happenings;
    while (!Hand_Over(PumpMode::Wait) && Pc.Happenings == before) {
      if (!Arrived_Empty()) continue;
      Terminal.Decoder.AnswersExpected = Link_Question_Out(Terminal.Link);
      Read_Input_Once(Decoder_Wait_Ms(Terminal.Decoder), true);
    }
  }

  // Output goes on draining meanwhile; input that comes is kept for later.
  void Delay(std::uint16_t milliseconds) override {
    const std::int64_t deadline = Now_Ms() + milliseconds;
    while (true) {
      const std::int64_t left = deadline - Now_Ms();
      if (left <= 0) return;
      const bool waited =
          Wait_Keeping_Input(static_cast<int>(left), Link_Question_Out(Terminal.Link));
      Handle_Signals();
      if (waited) Service_Link();
    }
  }

  void Tone(std::uint16_t hertz) override {
#if defined(__linux__)
    if (Terminal.ToneIoctl) {
      const int divisor = hertz == 0 ? 0 : static_cast<int>(1193180 / hertz);
      if (::ioctl(STDOUT_FILENO, KIOCSOUND, divisor) == 0) return;
      Terminal.ToneIoctl = false;
    }
#endif
    if (hertz != 0) Write_Text("\a");
  }

  // A normal end shows its last screen; an end by a signal or Ctrl-C gives
  // up what the terminal has not taken (a fast terminal still gets the last
  // screen, which costs it nothing) and restores the terminal at once.
  [[noreturn]] void End(int exitCode, std::string_view message) override {
    bool givingUp = PendingEndSignal != 0 || Terminal.BreakSeen;
    if (!givingUp && !Settle_Output()) givingUp = true;
    if (PendingEndSignal && exitCode < 128) exitCode = 128 + PendingEndSignal;
    if (givingUp) Show_Last_If_Quick();
    if (givingUp) {
      Terminal.GivingUp = true;
      // Behind: frames wait in the outbox, or the terminal has not answered
      // for all it was sent. A terminal that keeps up keeps what it was sent.
      const OutputLinkRec& link = Terminal.Link;
      const bool behind = !Link_Idle(link) || Terminal.FrameOwed || Link_Question_Out(link);
      DropQueued = behind ? 1 : 0;
      Link_Give_Up(Terminal.Link);
    }
    // A terminal that has never answered has no answer coming.
    const int answersMs = !Terminal.Link.Answering ? 0
                          : givingUp               ? GivingUpAnswerWaitMs
                                                   : AnswerWaitMs;
    Await_Answers(answersMs);
    Tone(0);
    Restore_Terminal(true);
    if (exitCode == 0) Write_Unseen_Screen();
    if (!message.empty()) Write_Message(message);
    std::_Exit(exitCode);
  }
};
TerminalBackend Backend;

[[noreturn]] void Refuse(const std::string& why) {
  const std::string line = "vninstall: " + why + "\n";
  Write_Blocking(STDERR_FILENO, line);
  std::_Exit(1);
}

bool Locale_Is_Utf8() {
  std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  return codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

ColourModel Choose_Colours(bool mono, const char* term) {
  if (mono) return ColourModel::Monochrome;
  if (std::strcmp(term, "linux") == 0) return ColourModel::LinuxConsole;
  const char* colorterm = std::getenv("COLORTERM");
  if (colorterm &&
      (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0)) {
    return ColourModel::TrueColour;
  }
  return ColourModel::Ansi16;
}

// VNINSTALL_HEAP_BYTES makes the heap smaller than its usual 640 KiB, to see
// the installer's memory check at work; other values are ignored.
void Take_Heap_Setting() {
  const char* setting = std::getenv("VNINSTALL_HEAP_BYTES");
  if (!setting || !*setting) return;
  char* end = nullptr;
  const unsigned long long bytes = std::strtoull(setting, &end, 10);
  if (*end == '\0' && bytes <= DefaultHeapBudget) Heap_Set_Budget(static_cast<std::size_t>(bytes));
}

}  // namespace

bool Power_On_Console() {
  const char* term = std::getenv("TERM");
  if (term && std::strcmp(term, "dumb") == 0) return false;  // lines only: nothing touched
  if (!::isatty(STDIN_FILENO)) Refuse("standard input is not a terminal");
  if (!::isatty(STDOUT_FILENO)) Refuse("standard output is not a terminal");
  if (!term || !*term) Refuse("TERM is not set, so the terminal's kind is unknown");
  int cols = 0, rows = 0;
  if (!Terminal_Size(cols, rows)) Refuse("cannot read the terminal's size");
  if (cols < ScreenColumns || rows < ScreenRows) {
    Refuse("the terminal must be at least 80 x 25; it is " + std::to_string(cols) + " x " +
           std::to_string(rows));
  }
  if (::tcgetattr(STDIN_FILENO, &Terminal.Saved) != 0) Refuse("cannot read the terminal's modes");

  const char* noColor = std::getenv("NO_COLOR");
  const bool mono = noColor && *noColor;
  Terminal.Options.Colours = Choose_Colours(mono, term);
  Terminal.Options.Utf8 = Locale_Is_Utf8();
  Terminal.Options.LinuxConsole = std::strcmp(term, "linux") == 0;
  const TerminalFactsRec facts = Find_Terminal_Facts(term);
  Terminal.Options.ColourErase = facts.ColourErase;
  Terminal.CursorColourReset = facts.CursorColourReset;
  Terminal.Options.CursorColour = facts.CursorColourReset;
  Terminal.Options.Repeat = facts.Repeat;
  Terminal.Options.BlockCursor = facts.BlockCursor;
  Terminal.Options.Width80 = cols == ScreenColumns;
#if defined(__linux__)
  Terminal.ToneIoctl = Terminal.Options.LinuxConsole && ::ioctl(STDOUT_FILENO, KIOCSOUND, 0) == 0;
#endif

  if (::pipe(Terminal.WakePipe) == 0) {
    for (const int fd : Terminal.WakePipe) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
  Decoder_Reset(Terminal.Decoder);
  Rebuild_Restore();
  Pc_Reset(mono ? MonoMode : ColourTextMode, ScreenRows);
  Pc.Mouse.Installed = true;
  Take_Heap_Setting();
  Pc.CursorStart = mono ? 12 : 6;
  Pc.CursorEnd = mono ? 13 : 7;
  Console_Use_Backend(&Backend);

  Open_Output();
  Install_Signal_Handlers();
  Scroll_Into_Scrollback(rows);
  Take_Terminal();
  return true;
}

namespace {

// How long --terminal-info waits for the answers; a terminal that answers
// the device attributes sooner ends the wait.
constexpr int InfoAnswerWaitMs = 1000;

const char* Colour_Model_Name(ColourModel model) {
  switch (model) {
    case ColourModel::Ansi16:
      return "the 16 ANSI colours";
    case ColourModel::TrueColour:
      return "24-bit colour (the exact VGA palette)";
    case ColourModel::LinuxConsole:
      return "the Linux console's 8 colours, bright as bold and blink";
    case ColourModel::Monochrome:
      return "monochrome (NO_COLOR)";
  }
  return "";
}

const char* Mode_State_Name(std::uint8_t state) {
  static constexpr const char* Names[] = {"not known to it", "set", "reset", "always set",
                                          "always reset"};
  return state <= 4 ? Names[state] : "no answer";
}

// Asks the terminal the start's questions with its modes as they are (raw
// input only for the wait) and reads the answers into `decoder`.
void Ask_Questions(InputDecoderRec& decoder) {
  struct termios saved {};
  if (::tcgetattr(STDIN_FILENO, &saved) != 0) return;
  struct termios raw = saved;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return;
  const std::string_view questions = Question_Sequence();
  Write_Until(STDOUT_FILENO, questions.data(), questions.size(), Now_Ms() + InfoAnswerWaitMs);
  const std::int64_t until = Now_Ms() + InfoAnswerWaitMs;
  std::vector<InputEventRec> ignored;
  while (!decoder.Reports.AttributesSeen) {
    const std::int64_t left = until - Now_Ms();
    if (left <= 0) break;
    struct pollfd in = {STDIN_FILENO, POLLIN, 0};
    if (::poll(&in, 1, static_cast<int>(left)) <= 0) continue;
    std::uint8_t bytes[ReadChunk];
    const ssize_t got = ::read(STDIN_FILENO, bytes, sizeof bytes);
    if (got <= 0) break;
    Decoder_Feed(decoder, bytes, static_cast<std::size_t>(got), ignored);
  }
  ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}

void Add_Line(std::string& text, std::string_view name, std::string_view value) {
  text += name;
  text += ": ";
  text += value;
  text += '\n';
}

}  // namespace

std::string Terminal_Info_Text() {
  std::string text;
  const char* term = std::getenv("TERM");
  Add_Line(text, "TERM", term ? term : "(not set)");
  const bool utf8 = Locale_Is_Utf8();
  const char* locale = std::setlocale(LC_CTYPE, nullptr);
  Add_Line(
      text, "locale",
      std::string(locale ? locale : "") + (utf8 ? " (UTF-8)" : " (not UTF-8: ASCII stand-ins)"));
  const char* noColor = std::getenv("NO_COLOR");
  Add_Line(text, "colour model",
           Colour_Model_Name(Choose_Colours(noColor && *noColor, term ? term : "")));
  const TerminalFactsRec facts = Find_Terminal_Facts(term ? term : "");
  Add_Line(text, "terminfo entry",
           facts.Entry.Found
               ? facts.Entry.Path + (facts.Entry.Colours >= 0
                                         ? ", " + std::to_string(facts.Entry.Colours) + " colours"
                                         : std::string())
               : std::string("none found"));
  Add_Line(text, "colour erase",
           std::string(facts.ColourErase ? "yes" : "no") + " (" + facts.EraseSource + ")");
  Add_Line(text, "repeat (REP)", facts.Repeat ? "yes (terminfo rep)" : "no");
  Add_Line(text, "cursor shapes",
           facts.BlockCursor ? "block only (mlterm)" : "block and underline");
  Add_Line(text, "cursor colour reset (Cr)", facts.CursorColourReset ? "yes (terminfo)" : "no");
  int cols = 0, rows = 0;
  Add_Line(text, "size",
           Terminal_Size(cols, rows) ? std::to_string(cols) + " x " + std::to_string(rows)
                                     : std::string("unknown (not a terminal)"));
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
    Add_Line(text, "answers", "not asked: standard input or output is not a terminal");
    return text;
  }
  InputDecoderRec decoder;
  Ask_Questions(decoder);
  const TerminalReportsRec& reports = decoder.Reports;
  Add_Line(text, "device attributes",
           reports.AttributesSeen ? std::string("ESC [ ") + reports.Attributes + " c"
                                  : std::string("no answer"));
  Add_Line(text, "cursor style",
           reports.CursorStyle != 0 ? std::to_string(reports.CursorStyle) : "no answer");
  Add_Line(text, "cursor colour",
           reports.CursorColour[0] != '\0'
               ? std::string(reports.CursorColour)
               : std::string(facts.CursorColourReset
                                 ? "no answer (reset to the terminal's own at the end)"
                                 : "no answer (the program leaves the cursor's colour alone)"));
  for (std::size_t i = 0; i < ChangedModeCount; ++i) {
    Add_Line(text, "mode " + std::to_string(ChangedModes[i]), Mode_State_Name(reports.Modes[i]));
  }
  return text;
}
