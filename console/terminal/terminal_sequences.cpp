// What the session sends besides frames: the start's modes and questions,
// the probe for REP, the restore at every end, and the line below the
// screen that an end leaves the cursor on.
#include <cstring>

#include "console/terminal/terminal_output_parts.h"

namespace {

// The DEC private modes the start changes (ChangedModes), as XTSAVE and
// XTRESTORE list them; each is first asked about (DECRQM), so that a
// terminal without XTSAVE gets its own settings back too.
#define VN_CHANGED_MODES "7;25;1036;2004;1000;1002;1003;1006"
#define VN_SET_MODES                                                     \
  "\x1b[?7l"                                     /* auto-wrap off */     \
  "\x1b[?1036h"                                  /* Meta sends Escape */ \
  "\x1b[?2004h"                                  /* bracketed paste */   \
  "\x1b[?1000h\x1b[?1002h\x1b[?1003h\x1b[?1006h" /* mouse reports, SGR form */
#define VN_ASK_MODES                                                                \
  "\x1b[?7$p\x1b[?25$p\x1b[?1036$p\x1b[?2004$p\x1b[?1000$p\x1b[?1002$p\x1b[?1003$p" \
  "\x1b[?1006$p"

constexpr std::string_view SetModes = VN_SET_MODES;

#define VN_QUESTIONS                                \
  "\x1bP$q q\x1b\\" /* DECRQSS: the cursor style */ \
  "\x1b]12;?\x1b\\" /* the cursor colour */         \
  "\x1b[c"          /* primary device attributes: the last reply to come */

constexpr std::string_view SaveAndSetModes =
    VN_ASK_MODES "\x1b[?" VN_CHANGED_MODES "s" VN_SET_MODES VN_QUESTIONS;

constexpr std::string_view Questions = VN_ASK_MODES VN_QUESTIONS;

constexpr std::string_view RestoreModes = "\x1b[?" VN_CHANGED_MODES "r";
constexpr std::size_t CursorModeIndex = 1;  // into ChangedModes
static_assert(ChangedModes[CursorModeIndex] == 25, "the cursor's visibility");
#undef VN_QUESTIONS
#undef VN_ASK_MODES
#undef VN_SET_MODES
#undef VN_CHANGED_MODES

// Synchronized update off, attributes and character set reset, auto-wrap on,
// mouse and paste modes off, a visible cursor.
constexpr std::string_view ModesOff =
    "\x1b[?2026l\x1b[m\x1b(B\x0f\x1b[?7h\x1b[?1006l\x1b[?1003l\x1b[?1002l\x1b[?1000l"
    "\x1b[?2004l\x1b[?25h";

// Each changed mode the terminal told the state of, set back to it.
void Append_Replied_Modes(const std::uint8_t* modes, std::string& text) {
  if (modes == nullptr) return;
  for (std::size_t i = 0; i < ChangedModeCount; ++i) {
    if (modes[i] != ModeSet && modes[i] != ModeReset) continue;
    text += "\x1b[?";
    Append_Number(text, ChangedModes[i]);
    text += modes[i] == ModeSet ? 'h' : 'l';
  }
}

}  // namespace

std::string_view Start_Sequence(bool linuxConsole) {
  return linuxConsole ? SetModes : SaveAndSetModes;
}

std::string_view Question_Sequence() { return Questions; }

std::string_view Repeat_Probe_Sequence() { return " \x1b[2b\x1b[6n\r\x1b[K"; }

std::string Restore_Sequence(const RestoreInputsRec& inputs) {
  std::string text(ModesOff);
  if (inputs.LinuxConsole) {
    text += "\x1b[?1036l\x1b[?0c";  // its own default cursor
    return text;
  }
  text += "\x1b[";
  Append_Number(text, inputs.CursorStyle <= 6 ? inputs.CursorStyle : 0);
  text += " q";
  // The cursor is only given a colour where it can be given back: the
  // colour the terminal told, or its own by the reset it takes. A colour
  // told that is one the program gives cursors may have been told late,
  // once the program had given it: the reset is surer, where there is one.
  const bool replied = inputs.CursorColour != nullptr && inputs.CursorColour[0] != '\0';
  const bool ownColour = replied && inputs.CursorColourReset && Is_Pc_Colour(inputs.CursorColour);
  if (inputs.CursorColourSet && replied && !ownColour) {
    text += "\x1b]12;";
    text += inputs.CursorColour;
    text += "\x1b\\";
  } else if (inputs.CursorColourSet && inputs.CursorColourReset) {
    text += "\x1b]112\x1b\\";
  }
  if (inputs.ModesSaved) {
    Append_Replied_Modes(inputs.Modes, text);
    text += RestoreModes;
    // The cursor's visibility once more, last: konsole hides the cursor at
    // the XTRESTORE whatever came before it. Hidden only where the terminal
    // told it was.
    const bool toldHidden = inputs.Modes != nullptr && inputs.Modes[CursorModeIndex] == ModeReset;
    text += toldHidden ? "\x1b[?25l" : "\x1b[?25h";
  }
  return text;
}

namespace {

bool Row_Is_Blank(const std::uint8_t* video, int row0) {
  const std::uint8_t* line = video + static_cast<std::size_t>(row0) * RowBytes;
  for (int col0 = 0; col0 < ScreenColumns; ++col0) {
    if (!Is_Blank(line[col0 * 2])) return false;
  }
  return true;
}

// "ESC [ row ; 1 H" without formatting functions, which a signal handler may
// not call.
std::size_t Put_Row_Move(char* out, int row) {
  std::size_t length = 0;
  out[length++] = '\x1b';
  out[length++] = '[';
  if (row >= 10) out[length++] = static_cast<char>('0' + row / 10 % 10);
  out[length++] = static_cast<char>('0' + row % 10);
  for (const char c : {';', '1', 'H'}) out[length++] = c;
  return length;
}

}  // namespace

std::size_t Leave_Below_Sequence(const std::uint8_t* video, int rows, int cursorCol0,
                                 int cursorRow0, char* out, std::size_t capacity) {
  if (out == nullptr || rows <= 0) return 0;
  if (rows > MaxConsoleRows) rows = MaxConsoleRows;
  int lowestDrawn = -1;
  for (int row0 = rows - 1; video != nullptr && row0 >= 0; --row0) {
    if (!Row_Is_Blank(video, row0)) {
      lowestDrawn = row0;
      break;
    }
  }
  const bool cursorOnScreen = cursorRow0 >= 0 && cursorRow0 < rows;
  if (cursorOnScreen && cursorCol0 == 0 && cursorRow0 > lowestDrawn) return 0;
  int target = lowestDrawn + 1;
  if (cursorOnScreen && cursorRow0 + (cursorCol0 > 0 ? 1 : 0) > target) {
    target = cursorRow0 + (cursorCol0 > 0 ? 1 : 0);
  }
  char move[24];
  // Below the last row: from there the terminal scrolls, or moves on on a
  // taller one.
  std::size_t length = Put_Row_Move(move, target < rows ? target + 1 : rows);
  if (target >= rows) {
    move[length++] = '\r';
    move[length++] = '\n';
  }
  for (const char c : {'\x1b', '[', 'K'}) move[length++] = c;
  if (length > capacity) return 0;
  std::memcpy(out, move, length);
  return length;
}
