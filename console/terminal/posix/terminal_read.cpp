// Reading the terminal: what it sends is read and decoded, the replies to
// the questions asked are noted (the receipts for the output, what goes
// into the restore), and keys and mouse reports go into the PC's queue in
// the order they came.

#include "console/terminal/posix/terminal_read.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "console/pc/console_backend.h"
#include "console/pc/pc_input.h"
#include "console/terminal/posix/terminal_calls.h"
#include "console/terminal/posix/terminal_session.h"

namespace {

// What the reader keeps: the decoder and the replies it found, the
// receipts counted, and what the input so far tells about the next.
struct ReaderRec {
  InputDecoderRec Decoder{};
  std::uint32_t Receipts = 0;  // device-attributes replies counted so far
  std::uint32_t Reads = 0;     // reads of the terminal so far
  // When the sequence the decoder is inside began to come (a reply in
  // pieces is timed from its first byte).
  std::int64_t SequenceSinceUs = 0;
  bool BreakSeen = false;  // Ctrl-C: the program ends at its next key
  bool PressLast = false;  // the last mouse report pushed was a press
};
ReaderRec Reader;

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
    Reader.PressLast = event.Press;
    return;
  }
  if (event.Kind != PcInputKind::Keystroke || !Reader.PressLast) return;
  Reader.PressLast = false;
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

bool Same_Replies(const TerminalRepliesRec& a, const TerminalRepliesRec& b) {
  return a.CursorStyle == b.CursorStyle && a.AttributesSeen == b.AttributesSeen &&
         a.PositionColumn == b.PositionColumn && std::strcmp(a.CursorColour, b.CursorColour) == 0 &&
         std::memcmp(a.Modes, b.Modes, sizeof a.Modes) == 0;
}

}  // namespace

// Reads what the terminal has sent into `events`; the replies to the
// start-up questions go into the restore sequence, and each reply to the
// device-attributes question is a receipt for the output before it.
void Read_Terminal(std::vector<InputEventRec>& events) {
  std::uint8_t bytes[ReadChunk];
  ++Reader.Reads;
  const ssize_t got = Terminal_Calls().Read(STDIN_FILENO, bytes, sizeof bytes);
  // A hang-up reads as the end or EIO; any other error is told.
  if (got == 0 || (got < 0 && errno == EIO)) Terminal_Lost();
  if (got < 0 && errno != EINTR && errno != EAGAIN) Terminal_Unreadable(errno);
  if (got <= 0) return;
  const TerminalRepliesRec before = Reader.Decoder.Replies;
  const bool begun = Reader.Decoder.State != DecodeState::Ground;  // in an earlier read
  Decoder_Feed(Reader.Decoder, bytes, static_cast<std::size_t>(got), events);
  const std::int64_t readUs = Now_Us();
  const std::uint32_t receiptsBefore = Reader.Receipts;
  while (Reader.Receipts < Reader.Decoder.Replies.AttributesReplies) {
    // The first reply completed here may have begun in an earlier read.
    const bool first = Reader.Receipts == receiptsBefore;
    const std::int64_t spanUs = first && begun ? readUs - Reader.SequenceSinceUs : 0;
    ++Reader.Receipts;
    Link_Reply_Span(Output_Link(), spanUs / 1000);
    const std::int64_t nowUs = Now_Us();
    Link_Receipt(Output_Link(), nowUs / 1000, nowUs);
  }
  // A sequence left unfinished began in this read, unless it goes on from
  // an earlier one.
  const bool unfinished = Reader.Decoder.State != DecodeState::Ground;
  if (unfinished && (!begun || Reader.Receipts != receiptsBefore)) {
    Reader.SequenceSinceUs = readUs;
  }
  if (Same_Replies(before, Reader.Decoder.Replies)) return;
  // A cursor colour that can be given back: from now on the cursor takes
  // the colour of its cell. Where it was not coloured from the start, not
  // before the start's replies are in (the device attributes come last): a
  // terminal that tells its cursor colour late would tell the program's
  // own, and the end would keep it.
  const TerminalRepliesRec& replies = Reader.Decoder.Replies;
  const bool colourBefore = Render_Options().CursorColour;
  Render_Options().CursorColour =
      colourBefore ||
      (replies.AttributesSeen && (Cursor_Colour_Resets() || replies.CursorColour[0] != '\0'));
  // The cursor on the screen shown takes its colour with the next frame.
  if (!colourBefore && Render_Options().CursorColour && !Giving_Up()) Set_Frame_Owed(true);
  // The start's probe showed the terminal does not repeat (mosh): no more
  // repeats, and the screen drawn whole again, its repeated runs missing.
  const bool repeats = Repeat_Listed() && replies.PositionColumn == RepeatProbeColumn;
  if (replies.PositionColumn != 0 && Render_Options().Repeat && !repeats) {
    Render_Options().Repeat = false;
    Render_Invalidate(Shown_Screen());
    if (!Giving_Up()) Set_Frame_Owed(true);
  }
  Rebuild_Restore(Reader.Decoder.Replies);
}

// Ctrl-C is noted at once; keys and clicks keep their turn in the PC's
// queue. Many characters in one read are a paste. A Ctrl-Z among them is
// handed to `suspend` in its turn.
void Take_Decoded(const std::vector<InputEventRec>& events, void (*suspend)()) {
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
    suspend();
  }
  for (; pushed < read.size(); ++pushed) Push(read[pushed]);
}

void Suspend_At_Next_Pump() { PendingSuspend = 1; }

bool Terminal_Has_Input() {
  struct pollfd in = {STDIN_FILENO, POLLIN, 0};
  return Terminal_Calls().Poll(&in, 1, 0) > 0 && (in.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

void Note_Break() {
  Reader.BreakSeen = true;
  PcInputRec ctrlBreak;
  ctrlBreak.Kind = PcInputKind::Break;
  Pc_Input_Push(ctrlBreak);
}

// While the output waits for a receipt, what has come is read without
// waiting, so that the reply is seen.
void Read_Receipts() {
  if (!Link_Question_Out(Output_Link()) || !Terminal_Has_Input()) return;
  std::vector<InputEventRec> events;
  Read_Terminal(events);
  Take_Decoded(events, Suspend_At_Next_Pump);
}

// An end or a suspend: the replies still on their way (to the start-up
// questions, or the last receipt) are read here, not left for the shell,
// for up to ReplyWaitMs (or `limitMs`, if longer) after the last question
// and at most `limitMs` from now. Keys that come with them keep their turn;
// nothing else is acted on while the program is leaving. A question that
// never went out has no reply coming.
void Await_Replies(int limitMs) {
  const OutputLinkRec& link = Output_Link();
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

void Terminal_Reader_Reset() { Reader = ReaderRec{}; }
InputDecoderRec& Terminal_Decoder() { return Reader.Decoder; }
const TerminalRepliesRec& Terminal_Replies() { return Reader.Decoder.Replies; }
std::uint32_t Terminal_Reads() { return Reader.Reads; }
bool Break_Seen() { return Reader.BreakSeen; }
