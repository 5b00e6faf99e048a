// The real terminal as the console's backend: the emulated 80 x 25 screen
// shown at the terminal's top-left, keys and mouse reports fed to the PC's
// keyboard buffer and mouse driver, and a terminal that every end restores.

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#if defined(__linux__)
#include <linux/kd.h>
#endif

#include "console/console_backend.h"
#include "console/terminal_input.h"
#include "console/terminal_output.h"

namespace {

constexpr int ScreenRows = 25;
constexpr std::size_t ReadChunk = 4096;
constexpr std::size_t RestoreCapacity = 256;
// How long an end waits for the answers to the start-up questions that have
// not come yet, so that they do not arrive at the shell instead.
constexpr int AnswerWaitMs = 300;

struct TerminalStateRec {
  struct termios Saved {};
  bool Raw = false;
  RenderOptionsRec Options{};
  ShownScreenRec Shown{};
  InputDecoderRec Decoder{};
  std::string Frame;
  std::string Pending;          // mode changes that go out with the next frame, in one write
  bool StartQueued = false;     // the start sequence is in Pending
  bool ModesSaved = false;      // the start sequence has gone out
  bool AnswersAwaited = false;  // questions asked, the device attributes not yet back
  std::int64_t QuestionsSentMs = 0;
  // What every end sends, kept ready for a signal handler.
  char RestoreText[RestoreCapacity] = {};
  std::size_t RestoreLength = 0;
  // Decoded input the PC has not taken yet, in the order it came.
  std::vector<InputEventRec> Arrived;
  std::size_t ArrivedNext = 0;
  bool TooSmall = false;
  bool ToneIoctl = false;
  int WakePipe[2] = {-1, -1};
  // The mouse report before the current one, for the relative pointer.
  bool HaveReference = false;
  int ReferenceCol = 0, ReferenceRow = 0;
};
TerminalStateRec Terminal;

// Set by signal handlers, acted on by the main loop.
volatile sig_atomic_t PendingInterrupt = 0;
volatile sig_atomic_t PendingEndSignal = 0;
volatile sig_atomic_t PendingResize = 0;
volatile sig_atomic_t PendingSuspend = 0;
volatile sig_atomic_t PendingContinue = 0;
volatile sig_atomic_t RestoreDone = 0;

// ---------------------------------------------------------------- low-level output

// Writes everything, across interruptions, full pipes and partial writes.
bool Write_All(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t wrote = ::write(fd, data, size);
    if (wrote > 0) {
      data += wrote;
      size -= static_cast<std::size_t>(wrote);
    } else if (wrote < 0 && errno == EINTR) {
      continue;
    } else if (wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      struct pollfd out = {fd, POLLOUT, 0};
      ::poll(&out, 1, 100);
    } else {
      return false;
    }
  }
  return true;
}

void Write_Text(std::string_view text) { Write_All(STDOUT_FILENO, text.data(), text.size()); }

// Sends text with the next frame, so that the start costs one write.
void Send_With_Frame(std::string_view text) { Terminal.Pending += text; }

std::int64_t Now_Ms() {
  struct timespec now {};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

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
  const std::string text = Restore_Sequence(inputs);
  if (text.size() > RestoreCapacity) return;  // keeps the last one that fitted
  Terminal.RestoreLength = 0;
  std::memcpy(Terminal.RestoreText, text.data(), text.size());
  Terminal.RestoreLength = text.size();
}

// The cursor onto a clean line below what the program drew, where the shell
// goes on.
void Leave_Below() {
  char text[32];
  std::size_t length = 0;
  if (Terminal.TooSmall) {
    text[length++] = '\r';  // below the notice
    text[length++] = '\n';
  } else {
    length =
        Leave_Below_Sequence(Pc.Video, ScreenRows, Pc.CursorCol0, Pc.CursorRow0, text, sizeof text);
  }
  Write_All(STDOUT_FILENO, text, length);
}

// Puts the terminal back as it was found and leaves the cursor below the
// screen: safe to call twice and from a signal handler (only write,
// tcsetattr and tcflush).
void Restore_Terminal(bool sendSequence) {
  if (RestoreDone) return;
  RestoreDone = 1;
  if (sendSequence) {
    Write_All(STDOUT_FILENO, Terminal.RestoreText, Terminal.RestoreLength);
    Leave_Below();
  }
  if (Terminal.Raw) {
    ::tcflush(STDIN_FILENO, TCIFLUSH);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &Terminal.Saved);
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

void Take_Terminal() {
  RestoreDone = 0;
  Terminal.HaveReference = false;  // the pointer may have gone anywhere meanwhile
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

// A step of a screen transition always goes out as one synchronized update,
// however small, so the terminal shows each step whole.
void Wrap_In_Synchronized_Update(std::string& frame) {
  static constexpr std::string_view Begin = "\x1b[?2026h", End = "\x1b[?2026l";
  if (frame.empty() || frame.find(Begin) != std::string::npos) return;
  frame.insert(0, Begin);
  frame += End;
}

// Once the start sequence is out, the end restores the saved modes and
// waits for the answers to its questions.
void Note_Start_Sent() {
  if (!Terminal.StartQueued) return;
  Terminal.StartQueued = false;
  Terminal.ModesSaved = true;
  Terminal.AnswersAwaited = !Terminal.Options.LinuxConsole;
  Terminal.QuestionsSentMs = Now_Ms();
  Rebuild_Restore();
}

void Present_Screen(bool transition = false) {
  if (RestoreDone) return;
  Terminal.Frame.swap(Terminal.Pending);
  Terminal.Pending.clear();
  if (!Terminal.TooSmall) {
    Render_Frame(Terminal.Shown, Pc.Video, ScreenRows, Pc.CursorCol0, Pc.CursorRow0, Pc.CursorStart,
                 Pc.CursorEnd, Terminal.Options, Terminal.Frame);
    if (transition) Wrap_In_Synchronized_Update(Terminal.Frame);
  }
  if (!Terminal.Frame.empty()) Write_Text(Terminal.Frame);
  Note_Start_Sent();
}

// ---------------------------------------------------------------- input

void Deliver_Mouse(const InputEventRec& event) {
  if (Pc.Mouse.Placed || !Terminal.HaveReference) {
    Pc.Mouse.Placed = false;  // the first report after a set-position only fixes the reference
  } else {
    const int dCol = event.Col - Terminal.ReferenceCol;
    const int dRow = event.Row - Terminal.ReferenceRow;
    if (dCol != 0 || dRow != 0) Pc_Mouse_Move_To(Pc.Mouse.X + dCol * 8, Pc.Mouse.Y + dRow * 8);
  }
  Terminal.HaveReference = true;
  Terminal.ReferenceCol = event.Col;
  Terminal.ReferenceRow = event.Row;
  if (event.Button <= MouseRight && (event.Press || event.Release)) {
    Pc_Mouse_Button(event.Button, event.Press);
  } else if (event.Release && event.Button == MouseNoButton) {
    Pc_Mouse_Button(0, false);  // a report that does not say which button was let go
    Pc_Mouse_Button(1, false);
  }
}

void Suspend_Program();

// While the notice asks for a larger window the form cannot be seen, so
// nothing may edit it: keys and clicks are refused with the beep. Where the
// pointer went meanwhile counts for nothing once the form is back.
void Refuse_Hidden_Input(const InputEventRec& event) {
  if (event.Kind == InputKind::Mouse) Terminal.HaveReference = false;
  if (event.Kind == InputKind::Keystroke || (event.Kind == InputKind::Mouse && event.Press)) {
    Write_Text("\a");
  }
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

// Hands arrived input to the PC in order: with `keysOnly` up to the first
// mouse report, with `oneRun` up to the first change between keystrokes and
// reports, and keystrokes only while the keyboard buffer has room. True
// when the PC got something.
bool Hand_Over(bool keysOnly, bool oneRun) {
  const std::uint32_t before = Pc.Happenings;
  bool any = false;
  bool runIsMouse = false;
  while (!Arrived_Empty()) {
    const InputEventRec& event = Terminal.Arrived[Terminal.ArrivedNext];
    const bool mouse = event.Kind == InputKind::Mouse;
    if (keysOnly && mouse) break;
    if (oneRun && any && mouse != runIsMouse) break;
    // A full keyboard buffer takes nothing more: the rest waits here, so
    // that no key is lost, not even after the longest paste.
    if (!mouse && Pc.KeyCount >= KeyBufferSize && !Terminal.TooSmall) break;
    runIsMouse = mouse;
    any = true;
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
      Pc_Note_Break();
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

void Await_Answers();

void Suspend_Program() {
  Present_Screen();
  Await_Answers();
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
    Pc_Note_Break();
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
         std::strcmp(a.CursorColour, b.CursorColour) == 0;
}

// Reads what the terminal has sent into `events`; the answers to the
// start-up questions go into the restore sequence.
void Read_Terminal(std::vector<InputEventRec>& events) {
  std::uint8_t bytes[ReadChunk];
  const ssize_t got = ::read(STDIN_FILENO, bytes, sizeof bytes);
  if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) Terminal_Lost();
  if (got <= 0) return;
  const TerminalReportsRec before = Terminal.Decoder.Reports;
  Decoder_Feed(Terminal.Decoder, bytes, static_cast<std::size_t>(got), events);
  if (Same_Reports(before, Terminal.Decoder.Reports)) return;
  if (Terminal.Decoder.Reports.AttributesSeen) Terminal.AnswersAwaited = false;
  Rebuild_Restore();
}

// One round of waiting and reading into Arrived. `expire`: the wait is the
// decoder's own, so when it runs out a lone Esc is a key and an unfinished
// sequence is dropped.
void Read_Input_Once(int timeoutMs, bool expire) {
  struct pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {Terminal.WakePipe[0], POLLIN, 0}};
  const int ready = ::poll(fds, 2, timeoutMs);
  Handle_Signals();
  if (ready < 0) return;
  if (fds[1].revents & POLLIN) Drain_Wake_Pipe();

  std::vector<InputEventRec> events;
  if (ready == 0 && expire && Decoder_Wait_Ms(Terminal.Decoder) >= 0) {
    Decoder_Expire(Terminal.Decoder, events);
  }
  if (fds[0].revents & POLLIN) {
    Read_Terminal(events);
  } else if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
    Terminal_Lost();
  }
  Take_Decoded(events);
}

// An end or a suspend soon after the start: the answers still on their way
// are read here, not left for the shell. Keys that come with them keep
// their turn; nothing else is acted on while the program is leaving.
void Await_Answers() {
  while (Terminal.AnswersAwaited) {
    const std::int64_t left = Terminal.QuestionsSentMs + AnswerWaitMs - Now_Ms();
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

// ---------------------------------------------------------------- the backend

struct TerminalBackend final : ConsoleBackend {
  void Present(bool transition) override { Present_Screen(transition); }

  void Pump_Input(PumpMode mode) override {
    if (mode != PumpMode::Wait) {
      if (Arrived_Empty()) Read_Input_Once(0, false);
      Hand_Over(mode == PumpMode::TakeKeys, false);
      return;
    }
    // Waits without a timeout unless a lone Esc or a sequence is pending.
    const std::uint32_t before = Pc.Happenings;
    while (!Hand_Over(false, true) && Pc.Happenings == before) {
      if (Arrived_Empty()) Read_Input_Once(Decoder_Wait_Ms(Terminal.Decoder), true);
    }
  }

  void Delay(std::uint16_t milliseconds) override {
    struct timespec left = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
      Handle_Signals();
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

  [[noreturn]] void End(int exitCode, std::string_view message) override {
    Present_Screen();
    Await_Answers();
    Tone(0);
    Restore_Terminal(true);
    if (!message.empty()) {
      std::string line(message);
      line += '\n';
      Write_All(STDERR_FILENO, line.data(), line.size());
    }
    std::_Exit(exitCode);
  }
};
TerminalBackend Backend;

[[noreturn]] void Refuse(const std::string& why) {
  const std::string line = "vninstall: " + why + "\n";
  Write_All(STDERR_FILENO, line.data(), line.size());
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

  Install_Signal_Handlers();
  Scroll_Into_Scrollback(rows);
  Take_Terminal();
  return true;
}
