// The input pump and the waits: what the terminal sends is read, decoded
// and handed to the PC's keyboard and mouse in the order it came, while the
// output drains and the signals are acted on.

#include "console/terminal/terminal_pump.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "console/pc/console_backend.h"
#include "console/pc/pc_input.h"
#include "console/terminal/terminal_calls.h"
#include "console/terminal/terminal_present.h"
#include "console/terminal/terminal_session.h"
#include "console/terminal/terminal_state.h"

namespace {

constexpr TerminalCallsRec RealCalls{::poll, ::read};
TerminalCallsRec Calls = RealCalls;

}  // namespace

TerminalCallsRec& Terminal_Calls() { return Calls; }
const TerminalCallsRec& Real_Terminal_Calls() { return RealCalls; }

namespace {

// A key typed right after a press, with no mouse report between, comes
// after a release of the held buttons: a terminal that reports neither the
// release nor motion (qterminal's right button, a browser's context menu)
// would otherwise keep a button held, and the form from the keyboard, for
// good. A button held while the pointer moves has reports between and
// stays held; two pressed together are let go of together. Pushed in the
// order they are handed over, so the rule is kept as they are pushed.
void Let_Go_After_A_Lone_Press(PcInputRec& event) {
  if (event.Kind == PcInputKind::Mouse) {
    Terminal.PressLast = event.Press;
    return;
  }
  if (event.Kind != PcInputKind::Keystroke || !Terminal.PressLast) return;
  Terminal.PressLast = false;
  event.LetGoFirst = true;
}

void Push(PcInputRec event) {
  if (event.Kind == PcInputKind::Break) {
    Note_Break();
    return;
  }
  Let_Go_After_A_Lone_Press(event);
  Pc_Input_Push(event);
}

// The terminal says which of its cells the pointer is on, and what one
// button did; a release that does not say which button lets go of all.
PcInputRec Pc_Mouse_Of(const InputEventRec& event) {
  PcInputRec mouse;
  mouse.Kind = PcInputKind::Mouse;
  mouse.HasCell = true;
  mouse.Col = event.Col;
  mouse.Row = event.Row;
  mouse.Press = event.Press;
  if (event.Button <= MouseRight && (event.Press || event.Release)) {
    mouse.Buttons[event.Button] = event.Press ? PcButtonChange::Down : PcButtonChange::Up;
  } else if (event.Release && event.Button == MouseNoButton) {
    mouse.Buttons[0] = mouse.Buttons[1] = PcButtonChange::Up;
  }
  return mouse;
}

PcInputRec Pc_Input_Of(const InputEventRec& event) {
  if (event.Kind == InputKind::Mouse) return Pc_Mouse_Of(event);
  PcInputRec input;
  input.Kind = event.Kind == InputKind::Break ? PcInputKind::Break : PcInputKind::Keystroke;
  input.Key = event.Key;
  input.Pasted = event.Pasted;
  return input;
}

// When a Ctrl-Z that came with the input stops the program: in a pump at
// once; in input read outside a pump (a delay, a way out, a look for the
// terminal's replies) at the next pump.
enum class SuspendTurn : std::uint8_t { Now, NextPump };

// Ctrl-C is noted at once; keys and clicks keep their turn in the PC's
// queue. Many characters in one read are a paste.
void Take_Decoded(const std::vector<InputEventRec>& events, SuspendTurn suspend) {
  std::vector<PcInputRec> read;
  std::vector<std::size_t> suspends;  // how much of the read comes before each Ctrl-Z
  for (const InputEventRec& event : events) {
    if (event.Kind == InputKind::Suspend) {
      suspends.push_back(read.size());
    } else {
      read.push_back(Pc_Input_Of(event));
    }
  }
  Pc_Mark_Burst_As_Paste(read);
  std::size_t pushed = 0;
  for (const std::size_t before : suspends) {
    for (; pushed < before; ++pushed) Push(read[pushed]);
    if (suspend == SuspendTurn::Now) {
      Suspend_Program();
    } else {
      PendingSuspend = 1;
    }
  }
  for (; pushed < read.size(); ++pushed) Push(read[pushed]);
}

void Drain_Wake_Pipe() {
  char bytes[64];
  while (::read(Terminal.WakePipe[0], bytes, sizeof bytes) > 0) {
  }
}

bool Same_Replies(const TerminalRepliesRec& a, const TerminalRepliesRec& b) {
  return a.CursorStyle == b.CursorStyle && a.AttributesSeen == b.AttributesSeen &&
         a.PositionColumn == b.PositionColumn && std::strcmp(a.CursorColour, b.CursorColour) == 0 &&
         std::memcmp(a.Modes, b.Modes, sizeof a.Modes) == 0;
}

// Reads what the terminal has sent into `events`; the replies to the
// start-up questions go into the restore sequence, and each reply to the
// device-attributes question is a receipt for the output before it.
void Read_Terminal(std::vector<InputEventRec>& events) {
  std::uint8_t bytes[ReadChunk];
  ++Terminal.Reads;
  const ssize_t got = Terminal_Calls().Read(STDIN_FILENO, bytes, sizeof bytes);
  // A hang-up reads as the end or EIO; any other error is told.
  if (got == 0 || (got < 0 && errno == EIO)) Terminal_Lost();
  if (got < 0 && errno != EINTR && errno != EAGAIN) Terminal_Unreadable(errno);
  if (got <= 0) return;
  const TerminalRepliesRec before = Terminal.Decoder.Replies;
  const bool begun = Terminal.Decoder.State != DecodeState::Ground;  // in an earlier read
  Decoder_Feed(Terminal.Decoder, bytes, static_cast<std::size_t>(got), events);
  const std::int64_t readUs = Now_Us();
  const std::uint32_t receiptsBefore = Terminal.Receipts;
  while (Terminal.Receipts < Terminal.Decoder.Replies.AttributesReplies) {
    // The first reply completed here may have begun in an earlier read.
    const bool first = Terminal.Receipts == receiptsBefore;
    const std::int64_t spanUs = first && begun ? readUs - Terminal.SequenceSinceUs : 0;
    ++Terminal.Receipts;
    Link_Reply_Span(Terminal.Link, spanUs / 1000);
    const std::int64_t nowUs = Now_Us();
    Link_Receipt(Terminal.Link, nowUs / 1000, nowUs);
  }
  // A sequence left unfinished began in this read, unless it goes on from
  // an earlier one.
  const bool unfinished = Terminal.Decoder.State != DecodeState::Ground;
  if (unfinished && (!begun || Terminal.Receipts != receiptsBefore)) {
    Terminal.SequenceSinceUs = readUs;
  }
  if (Same_Replies(before, Terminal.Decoder.Replies)) return;
  // A cursor colour that can be given back: from now on the cursor takes
  // the colour of its cell. Where it was not coloured from the start, not
  // before the start's replies are in (the device attributes come last): a
  // terminal that tells its cursor colour late would tell the program's
  // own, and the end would keep it.
  const TerminalRepliesRec& replies = Terminal.Decoder.Replies;
  const bool colourBefore = Terminal.Options.CursorColour;
  Terminal.Options.CursorColour =
      colourBefore ||
      (replies.AttributesSeen && (Terminal.CursorColourReset || replies.CursorColour[0] != '\0'));
  // The cursor on the screen shown takes its colour with the next frame.
  if (!colourBefore && Terminal.Options.CursorColour && !Terminal.GivingUp)
    Terminal.FrameOwed = true;
  // The start's probe showed the terminal does not repeat (mosh): no more
  // repeats, and the screen drawn whole again, its repeated runs missing.
  const bool repeats = Terminal.RepeatListed && replies.PositionColumn == RepeatProbeColumn;
  if (replies.PositionColumn != 0 && Terminal.Options.Repeat && !repeats) {
    Terminal.Options.Repeat = false;
    Render_Invalidate(Terminal.Shown);
    if (!Terminal.GivingUp) Terminal.FrameOwed = true;
  }
  Rebuild_Restore();
}

bool Terminal_Has_Input() {
  struct pollfd in = {STDIN_FILENO, POLLIN, 0};
  return Terminal_Calls().Poll(&in, 1, 0) > 0 && (in.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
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

}  // namespace

// The refusal beep while the form is hidden.
void Beep() { Write_Text("\a"); }

// Hands arrived input to the PC, as the mode says. True when the PC got
// something.
bool Hand_Over(PumpMode mode) {
  PcInputSceneRec scene;
  scene.Hidden = Terminal.TooSmall;
  scene.PasteInFlight = Terminal.Decoder.InPaste;
  scene.PieceClockMs = Now_Ms;
  scene.Beep = Beep;
  return Pc_Hand_Over(mode, scene);
}

void Note_Break() {
  Terminal.BreakSeen = true;
  PcInputRec ctrlBreak;
  ctrlBreak.Kind = PcInputKind::Break;
  Pc_Input_Push(ctrlBreak);
}

// While the output waits for a receipt, what has come is read without
// waiting, so that the reply is seen.
void Read_Receipts() {
  if (!Link_Question_Out(Terminal.Link) || !Terminal_Has_Input()) return;
  std::vector<InputEventRec> events;
  Read_Terminal(events);
  Take_Decoded(events, SuspendTurn::NextPump);
}

// One wait of a delay or of a way out: what comes meanwhile is read and kept
// for later. False when a signal cut the wait short.
bool Wait_Keeping_Input(int timeoutMs, bool input) {
  WaitRec wait = Wait_For(timeoutMs, input);
  if (Terminal_Calls().Poll(wait.Fds, 3, wait.TimeoutMs) < 0) return false;
  if (wait.Fds[1].revents & POLLIN) Drain_Wake_Pipe();
  if (wait.Fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
    std::vector<InputEventRec> events;
    Read_Terminal(events);
    Take_Decoded(events, SuspendTurn::NextPump);
    Pc_Input_Note_Paste(Terminal.Decoder.InPaste);
  }
  return true;
}

// A delay reads what comes (a Ctrl-C among it is noted at once, a reply is
// seen) while little waits to be taken; beyond that the input waits in the
// kernel, so that a long paste never piles up here.
bool Delay_Reads_Input() {
  constexpr std::size_t DelayKeepsEvents = 2 * ReadChunk;
  return Pc_Input_Waiting() < DelayKeepsEvents;
}

// One round of waiting and reading into the PC's queue. `expire`: the wait is the
// decoder's own, so when it runs out a lone Esc is a key and an unfinished
// sequence is dropped.
//
// The read is blocking, so it is made only when the poll just said input is
// ready and nothing read it since: acting on a signal (a resize's redraw
// looks for the terminal's replies) may have taken it all already.
void Read_Input_Once(int timeoutMs, bool expire) {
  Flush_Link();
  WaitRec wait = Wait_For(timeoutMs, true);
  const std::uint32_t readsBefore = Terminal.Reads;
  const int ready = Terminal_Calls().Poll(wait.Fds, 3, wait.TimeoutMs);
  Terminal.PolledUs = Now_Us();
  Handle_Signals();
  if (ready < 0) return;
  if (wait.Fds[1].revents & POLLIN) Drain_Wake_Pipe();

  std::vector<InputEventRec> events;
  // While a question is out, what has begun may be its reply: kept.
  if (ready == 0 && expire && !wait.LinkTimeout && Decoder_Wait_Ms(Terminal.Decoder) >= 0 &&
      !Link_Question_Out(Terminal.Link)) {
    Decoder_Expire(Terminal.Decoder, events);
  }
  if (Terminal.Reads != readsBefore) {
    // Taken meanwhile: what it held is queued or noted already.
  } else if (wait.Fds[0].revents & POLLIN) {
    Read_Terminal(events);
  } else if (wait.Fds[0].revents & POLLNVAL) {
    Terminal_Unreadable(EBADF);  // standard input is closed
  } else if (wait.Fds[0].revents & (POLLHUP | POLLERR)) {
    Terminal_Lost();
  }
  Take_Decoded(events, SuspendTurn::Now);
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

// An end or a suspend: the replies still on their way (to the start-up
// questions, or the last receipt) are read here, not left for the shell,
// for up to ReplyWaitMs (or `limitMs`, if longer) after the last question
// and at most `limitMs` from now. Keys that come with them keep their turn;
// nothing else is acted on while the program is leaving. A question that
// never went out has no reply coming.
void Await_Replies(int limitMs) {
  const OutputLinkRec& link = Terminal.Link;
  const std::int64_t until =
      std::min(Link_Last_Question_Ms(link) + std::max(ReplyWaitMs, limitMs), Now_Ms() + limitMs);
  while (Link_Question_Out(link)) {
    const std::int64_t left = until - Now_Ms();
    if (left <= 0) return;
    struct pollfd in = {STDIN_FILENO, POLLIN, 0};
    if (Terminal_Calls().Poll(&in, 1, static_cast<int>(left)) <= 0) continue;
    std::vector<InputEventRec> events;
    Read_Terminal(events);
    for (const InputEventRec& event : events) {
      if (event.Kind == InputKind::Keystroke || event.Kind == InputKind::Mouse) {
        Push(Pc_Input_Of(event));
      }
    }
  }
}
