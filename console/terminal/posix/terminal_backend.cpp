// The real terminal as the console's backend: the emulated 80 x 25 screen
// shown at the terminal's top-left, keys and mouse reports fed to the PC's
// keyboard buffer and mouse driver, and a terminal that every end restores.

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#if defined(__linux__)
#include <linux/kd.h>
#endif

#include "console/host/posix/host_output.h"
#include "console/pc/console_backend.h"
#include "console/pc/pc_input.h"
#include "console/terminal/posix/terminal_present.h"
#include "console/terminal/posix/terminal_probe.h"
#include "console/terminal/posix/terminal_pump.h"
#include "console/terminal/posix/terminal_read.h"
#include "console/terminal/posix/terminal_session.h"
#include "console/terminal/posix/terminfo_entry.h"

namespace {

// An end waits for the reply to its question after the restore, which the
// terminal sends once it has taken everything, for this long at least, and
// at most for the longest.
constexpr int EndReplyWaitMs = 1000;
constexpr int EndReplyWaitMaxMs = 5000;

// The Linux console sounds a tone of the speaker's own; any other terminal
// only its bell.
struct BackendRec {
  bool ToneIoctl = false;
};
BackendRec TerminalBackendState;

// How long an end waits for the replies to the questions out: as long as
// what is in flight may take (the restore too), and at least
// EndReplyWaitMs, since the rate kept is the highest seen; counted from
// now, not from the last question (the wait counts from there): on a
// congested link the Ctrl-C itself may come long after the questions
// went, and their replies later still.
int End_Reply_Wait_Ms() {
  const OutputLinkRec& link = Output_Link();
  // The rate found early (one receipt of the start's first question, which
  // met an empty line) may be far above the line's: what is in flight may
  // go at a 9600-baud line's pace, and the answers come after it. The wait
  // ends as soon as they are in, so only a terminal that never answers
  // pays for the longer bound (also one whose question was dropped with the
  // output it could not take), which is therefore kept to two floors.
  const std::int64_t slowest = std::min<std::int64_t>(
      static_cast<std::int64_t>(static_cast<double>(Link_In_Flight(link)) / LinkSlowestBytesPerMs) +
          LinkDrainSlackMs,
      2 * EndReplyWaitMs);
  const std::int64_t drain = std::max(Link_Drain_Ms(link), slowest);
  const std::int64_t wait = std::clamp<std::int64_t>(drain, EndReplyWaitMs, EndReplyWaitMaxMs);
  const std::int64_t since = Now_Ms() - Link_Last_Question_Ms(Output_Link());
  return static_cast<int>(wait + std::clamp<std::int64_t>(since, 0, EndReplyWaitMaxMs));
}

// How long a way out waits for the replies to what a near terminal was sent
// last: its round trip twice, and a little, but never long.
int Near_Reply_Wait_Ms() {
  constexpr std::int64_t NearReplyWaitMaxMs = 50;
  const std::int64_t rtt = Output_Link().MinRttMs;
  if (rtt < 0 || !Link_Question_Out(Output_Link())) return 0;
  return static_cast<int>(std::min<std::int64_t>(rtt * 2 + LinkBudgetQueueMs, NearReplyWaitMaxMs));
}

struct TerminalBackend final : ConsoleBackend {
  // A step of a transition is drawn like any other frame (inside a
  // synchronized update by its size alone), where the link can take it.
  void Present(bool transition) override {
    if (transition) {
      Present_Step();
    } else {
      Present_Screen();
    }
  }

  void Pump_Input(PumpMode mode) override {
    if (mode != PumpMode::Wait) {
      if (Pc_Input_Empty() && Input_May_Have_Come()) Read_Input_Once(0, false);
      Hand_Over(mode);
      return;
    }
    // Waits without a timeout unless a lone Esc or a sequence is pending.
    const std::uint32_t before = Pc.Happenings;
    while (!Hand_Over(PumpMode::Wait) && Pc.Happenings == before) {
      if (!Pc_Input_Empty()) continue;
      Terminal_Decoder().RepliesExpected = Link_Replies_Expected(Output_Link(), Now_Ms());
      Read_Input_Once(Decoder_Wait_Ms(Terminal_Decoder()), true);
    }
  }

  // Output goes on draining meanwhile; input that comes is kept for later,
  // as much as a delay may keep. A Ctrl-C ends the delay (the program ends
  // at its next key), and so does more of a paste the program is taking: a
  // delay would only hold it up.
  void Delay(std::uint16_t milliseconds) override {
    const std::int64_t deadline = Now_Ms() + milliseconds;
    while (!Break_Seen()) {
      const std::int64_t left = deadline - Now_Ms();
      if (left <= 0) return;
      const bool waited = Wait_Keeping_Input(static_cast<int>(left), Delay_Reads_Input());
      Handle_Signals();
      if (waited) Service_Link();
      if (Pc_Action_Goes_On()) return;
    }
  }

  void Tone(std::uint16_t hertz) override {
#if defined(__linux__)
    if (TerminalBackendState.ToneIoctl) {
      const int divisor = hertz == 0 ? 0 : static_cast<int>(1193180 / hertz);
      if (::ioctl(STDOUT_FILENO, KIOCSOUND, divisor) == 0) return;
      TerminalBackendState.ToneIoctl = false;
    }
#endif
    if (hertz != 0) Write_Text("\a");
  }

  // A normal end shows its last screen; an end by a signal or Ctrl-C gives
  // up what the terminal has not taken (a fast terminal still gets the last
  // screen, which costs it nothing) and restores the terminal at once.
  [[noreturn]] void End(int exitCode, std::string_view message) override {
    bool givingUp = PendingEndSignal != 0 || Break_Seen();
    if (!givingUp && !Settle_Output()) givingUp = true;
    if (PendingEndSignal && exitCode < 128) exitCode = 128 + PendingEndSignal;
    if (givingUp) Show_Last_If_Quick();
    if (givingUp) {
      Give_Up();
      // Behind: frames wait in the outbox, or the terminal has not replied
      // for all it was sent. A terminal that keeps up keeps what it was sent.
      const OutputLinkRec& link = Output_Link();
      // A near terminal replies to a question just sent within its round
      // trip: dropping what the kernel holds would drop the question, and
      // the end would wait for its reply in vain.
      if (Link_Idle(link) && !Frame_Owed()) Await_Replies(Near_Reply_Wait_Ms());
      const bool behind = !Link_Idle(link) || Frame_Owed() || Link_Question_Out(link);
      DropQueued = behind ? 1 : 0;
      Link_Give_Up(Output_Link());
    }
    Tone(0);
    // A terminal taken to have stopped replying has no reply coming; one
    // that has not replied yet may be far away, its answers on their way
    // (the wait is bounded, so one that never replies costs a second).
    const OutputLinkRec& link = Output_Link();
    if (!link.Silent && Send_Restore_Ahead()) Await_Replies(End_Reply_Wait_Ms());
    Restore_Terminal(true);
    if (exitCode == 0) Write_Unseen_Screen();
    if (!message.empty()) Write_Message(message);
    std::_Exit(Pc_End_Code(exitCode));
  }
};
TerminalBackend Backend;

[[noreturn]] void Refuse(const std::string& why) {
  const std::string line = "vninstall: " + why + "\n";
  Write_Blocking(STDERR_FILENO, line);
  std::_Exit(1);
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
  if (!Save_Modes()) Refuse("cannot read the terminal's modes");

  const char* noColor = std::getenv("NO_COLOR");
  const bool mono = noColor && *noColor;
  Render_Options().Colours = Choose_Colours(mono, term);
  Render_Options().Utf8 = Locale_Is_Utf8();
  Render_Options().LinuxConsole = std::strcmp(term, "linux") == 0;
  const TerminalFactsRec facts = Find_Terminal_Facts(term);
  Render_Options().ColourErase = facts.ColourErase;
  // With a reset to give it back by, the cursor is coloured from the first
  // frame; otherwise once the start's replies are in.
  Render_Options().CursorColour = facts.CursorColourReset && !facts.LateCursorColour;
  // Repeats as the entry says until the start's probe shows otherwise: a
  // relay in the middle (mosh) may not repeat, whatever TERM's entry says.
  Note_Terminal_Facts(facts.CursorColourReset, facts.Repeat);
  Render_Options().Repeat = facts.Repeat;
  Render_Options().BlockCursor = facts.BlockCursor;
  Render_Options().ColumnAddress = facts.ColumnAddress;
  Render_Options().Width80 = cols == ScreenColumns;
#if defined(__linux__)
  TerminalBackendState.ToneIoctl =
      Render_Options().LinuxConsole && ::ioctl(STDOUT_FILENO, KIOCSOUND, 0) == 0;
#endif

  Open_Wake_Pipe();
  Decoder_Reset(Terminal_Decoder());
  Rebuild_Restore(Terminal_Replies());
  Pc_Power_On(mono, ScreenRows);
  Console_Use_Backend(&Backend);

  Open_Output();
  Install_Signal_Handlers();
  Scroll_Into_Scrollback(rows);
  Take_Terminal();
  return true;
}
