// The text of --terminal-info: what the probe found and what the terminal
// replies to the start's questions.

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/public/pc_console.h"
#include "console/terminal/posix/terminal_probe.h"
#include "console/terminal/posix/terminal_read.h"
#include "console/terminal/posix/terminal_session.h"
#include "console/terminal/posix/terminfo_entry.h"

namespace {

// How long --terminal-info waits for the replies; a terminal that replies
// the device attributes sooner ends the wait.
constexpr int InfoReplyWaitMs = 1000;

// The switch has no default, so a value outside the four named models falls through to the empty
// string.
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

// Turns the state number of a mode report into words by using it as an index: 2 gives "reset", 4
// gives "always reset". Anything above 4 lies past the table and reads as "no answer", so the
// bound below must move with the number of names.
const char* Mode_State_Name(std::uint8_t state) {
  static constexpr const char* Names[] = {"not known to it", "set", "reset", "always set",
                                          "always reset"};
  return state <= 4 ? Names[state] : "no answer";
}

// Asks the terminal the start's questions with its modes as they are (raw
// input only for the wait) and reads the replies into `decoder`.
void Ask_Questions(InputDecoderRec& decoder) {
  // The untouched copy is what the last call of this function puts back. If the modes cannot be
  // read or changed, nothing is asked and `decoder` stays as the caller made it.
  struct termios saved {};
  if (::tcgetattr(STDIN_FILENO, &saved) != 0) return;
  struct termios raw = saved;
  // Without ICANON the replies can be read although no line end follows them; without ECHO they do
  // not appear on the screen in the middle of the report. ISIG is not touched.
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  // With both at 0 a read returns at once with whatever is there, so poll below does all the
  // waiting and the deadline holds.
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return;
  // The repeat's probe on a new line, which it leaves empty again, and back
  // up: on the first row its report would look like a function key.
  const std::string questions =
      "\r\n" + std::string(Repeat_Probe_Sequence()) + "\x1b[A" + std::string(Question_Sequence());
  Write_Until(STDOUT_FILENO, questions.data(), questions.size(), Now_Ms() + InfoReplyWaitMs);
  // The replies get a full wait of their own, counted from the end of the write, so writing and
  // reading together may take about twice InfoReplyWaitMs.
  const std::int64_t until = Now_Ms() + InfoReplyWaitMs;
  // Events the decoder makes of the input, such as keys typed meanwhile, land here and are
  // dropped; only the replies it records are used.
  std::vector<InputEventRec> ignored;
  while (!decoder.Replies.AttributesSeen) {
    const std::int64_t left = until - Now_Ms();
    if (left <= 0) break;
    struct pollfd in = {STDIN_FILENO, POLLIN, 0};
    // A timeout or an interrupted poll goes round again, where the time left is worked out anew
    // and ends the loop once it is used up.
    if (::poll(&in, 1, static_cast<int>(left)) <= 0) continue;
    std::uint8_t bytes[ReadChunk];
    const ssize_t got = ::read(STDIN_FILENO, bytes, sizeof bytes);
    // Poll reported something, so no bytes here means an end of input or an error; going on could
    // spin until the deadline.
    if (got <= 0) break;
    Decoder_Feed(decoder, bytes, static_cast<std::size_t>(got), ignored);
  }
  ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}

// Whether runs are repeated: where the entry has rep, unless the terminal
// has shown that it does not repeat.
std::string Repeat_Text(bool listed, bool asked, const TerminalRepliesRec& replies) {
  // The order of the tests matters: `replies` means something only when the terminal was asked,
  // and column 0 stands for no cursor report, which leaves the entry's word standing. Only a
  // report of some other column counts as proof against repeating.
  if (!listed) return "no";
  if (!asked) return "terminfo rep; not tried (not a terminal)";
  if (replies.PositionColumn == RepeatProbeColumn) return "yes (terminfo rep, and it repeats)";
  if (replies.PositionColumn == 0) return "yes (terminfo rep; no cursor report said otherwise)";
  return "no (terminfo rep, but it did not repeat)";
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
  // Both are needed: the questions go out on standard output and the replies come back on standard
  // input.
  const bool asked = ::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO);
  InputDecoderRec decoder;
  if (asked) Ask_Questions(decoder);
  const TerminalRepliesRec& replies = decoder.Replies;
  Add_Line(text, "repeat (REP)", Repeat_Text(facts.Repeat, asked, replies));
  Add_Line(text, "moves within a row",
           facts.ColumnAddress ? "CHA" : "the cursor address (no hpa in terminfo)");
  Add_Line(text, "cursor shapes",
           facts.BlockCursor ? "block only (mlterm)" : "block and underline");
  Add_Line(text, "cursor colour reset (Cr)", facts.CursorColourReset ? "yes (terminfo)" : "no");
  int cols = 0, rows = 0;
  // The condition runs first and fills `cols` and `rows`, so the text made from them sees the
  // measured size.
  Add_Line(text, "size",
           Terminal_Size(cols, rows) ? std::to_string(cols) + " x " + std::to_string(rows)
                                     : std::string("unknown (not a terminal)"));
  // Everything from here on comes from the replies alone, so the report ends early when there can
  // be none.
  if (!asked) {
    Add_Line(text, "answers", "not asked: standard input or output is not a terminal");
    return text;
  }
  Add_Line(text, "device attributes",
           replies.AttributesSeen ? std::string("ESC [ ") + replies.Attributes + " c"
                                  : std::string("no answer"));
  Add_Line(text, "cursor style",
           replies.CursorStyle != 0 ? std::to_string(replies.CursorStyle) : "no answer");
  Add_Line(text, "cursor colour",
           replies.CursorColour[0] != '\0'
               ? std::string(replies.CursorColour)
               : std::string(facts.CursorColourReset
                                 ? "no answer (reset to the terminal's own at the end)"
                                 : "no answer (the program leaves the cursor's colour alone)"));
  // ChangedModes and the decoder's Modes run in parallel: the same index gives a mode's number and
  // its reported state.
  for (std::size_t i = 0; i < ChangedModeCount; ++i) {
    Add_Line(text, "mode " + std::to_string(ChangedModes[i]), Mode_State_Name(replies.Modes[i]));
  }
  return text;
}
