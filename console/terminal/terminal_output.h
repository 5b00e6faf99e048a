// The terminal's picture of the emulated PC screen: video memory in, the
// bytes that show it on a terminal out. Pure code: it builds strings and
// never writes anything itself; the terminal backend sends what it gets.
//
// The 80-column screen is drawn at the terminal's top-left on its normal
// screen. The renderer remembers what the terminal shows (ShownScreenRec)
// and sends only the cells that changed, the attribute only where it
// changes, and the shortest cursor movement. Where the terminal erases in
// the current background colour, clears and runs of blanks cost a few bytes
// (ED and ECH), and a row whose content moved to the right, as in each step
// of the wipe, is moved by the terminal itself (ICH) where the terminal is
// 80 columns wide, so that what moves past its edge is gone.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/public/pc_console.h"
#include "console/terminal/terminal_modes.h"

// How PC attributes become terminal attributes.
enum class ColourModel : std::uint8_t {
  Ansi16,        // the sixteen ANSI colours, SGR 30-37/90-97 and 40-47/100-107
  TrueColour,    // the exact VGA palette in 24-bit SGR
  LinuxConsole,  // bright foreground as bold, bright background as blink, 30-37/40-47 only
  Monochrome,    // the monochrome adapter's attributes: bold, underline, reverse, no colours
};

struct RenderOptionsRec {
  ColourModel Colours = ColourModel::Ansi16;
  bool Utf8 = true;           // the locale is UTF-8; otherwise ASCII stand-ins
  bool LinuxConsole = false;  // the terminal is the Linux console (its own cursor shapes)
  bool ColourErase = false;   // erasing fills with the current background (terminfo's bce)
  bool Width80 = false;       // the terminal is exactly 80 columns wide
  bool Repeat = false;        // runs of one character as REP (terminfo's rep)
  bool BlockCursor = false;   // the terminal draws only the block shape visibly (mlterm)
  // The terminal told its own cursor colour, or its terminfo entry has Cr,
  // so it can be given back: only then does the cursor take the colour of
  // its cell. Changing it redraws no cell.
  bool CursorColour = false;
  bool ColumnAddress = true;  // CHA moves within a row (terminfo's hpa)
  bool operator==(const RenderOptionsRec&) const = default;
};

struct ShownCellRec {
  std::uint8_t Char = 0;
  std::uint8_t Attr = 0;
  bool operator==(const ShownCellRec&) const = default;
};

enum class CursorShape : std::uint8_t { Unknown, Underline, Block };
enum class CursorVisibility : std::uint8_t { Unknown, Visible, Hidden };

// What the terminal shows, as far as the renderer knows it.
struct ShownScreenRec {
  ShownCellRec Cells[MaxConsoleRows][ScreenColumns] = {};
  bool Valid = false;  // Cells, Rows and Options describe the terminal
  int Rows = 0;
  RenderOptionsRec Options;  // the options the cells were drawn with
  int TermCol0 = -1;         // terminal cursor, from 0; -1 when not known
  int TermRow0 = -1;
  bool AttrKnown = false;  // the terminal's current SGR is that of Attr
  std::uint8_t Attr = 0;
  CursorShape Shape = CursorShape::Unknown;
  CursorVisibility Visibility = CursorVisibility::Unknown;
  int CursorColour = -1;   // PC colour given to the terminal's cursor; -1: none given or not known
  bool OverClear = false;  // the frame being drawn went over a clear of the terminal
};

// Forget what the terminal shows (after a resize or a resume): the next
// frame repaints everything and sets the cursor afresh.
void Render_Invalidate(ShownScreenRec& shown);

// Appends to `out` the bytes that bring the terminal from `shown` to the
// screen in `video` (rows x 160 bytes) with the cursor at the given cell
// (from 0) in the shape of the PC's scan lines, and updates `shown`.
// In colour the cursor takes the foreground colour of the cell it stands on,
// as the PC's does, so it shows on any background the terminal's theme has.
// An identical second frame appends nothing.
void Render_Frame(ShownScreenRec& shown, const std::uint8_t* video, int rows, int cursorCol0,
                  int cursorRow0, std::uint8_t shapeStart, std::uint8_t shapeEnd,
                  const RenderOptionsRec& options, std::string& out);

// The glyph of a code page 437 byte: its UTF-8 character (codes 1-31 and 127
// as the PC's graphic glyphs, 0 as a blank), or with `utf8` false a
// printable ASCII stand-in. Never a control byte.
std::string_view Cp437_Utf8(std::uint8_t ch, bool utf8);

// What to send when the program starts: the terminal asked for the state of
// each mode it changes (DECRQM) and those saved (XTSAVE), both not on the
// Linux console; auto-wrap off, Meta sends Escape, bracketed paste and mouse
// reports on; then the questions whose replies the end needs: the cursor's
// style and colour, and the device attributes, which every terminal replies to
// and which come last.
std::string_view Start_Sequence(bool linuxConsole);

// Whether the terminal repeats (REP), told by the cursor: from column 1 of
// the cursor's line a blank, a repeat of it twice, and a cursor position
// report; then the line is erased. The report says column
// RepeatProbeColumn where the terminal repeated and 2 where it ignored the
// repeat (mosh, whose TERM's entry promises it).
std::string_view Repeat_Probe_Sequence();
constexpr int RepeatProbeColumn = 4;

// The start's questions alone, changing nothing: the modes, the cursor's
// style and colour, and the device attributes last.
std::string_view Question_Sequence();

// What gives the terminal back at every end. The modes the program set are
// switched off, so even a terminal that cannot restore them is left usable;
// then each mode whose state the terminal told is set back to it, and where
// they were saved the terminal's own settings come back (XTRESTORE); the
// cursor gets the style it replied it had (its default when it gave no
// reply) and, where the terminal told its colour, that colour, or
// where its terminfo entry has Cr, its own colour by OSC 112 (a terminal
// with neither never had its cursor coloured).
struct RestoreInputsRec {
  bool LinuxConsole = false;
  bool ModesSaved = false;              // the start sequence has gone out
  bool CursorColourSet = false;         // the program may have given the cursor a colour
  std::uint8_t CursorStyle = 0;         // DECSCUSR style replied; 0 when not known
  const char* CursorColour = "";        // colour replied; empty when not known
  bool CursorColourReset = false;       // the terminal takes OSC 112 (terminfo's Cr)
  const std::uint8_t* Modes = nullptr;  // DECRQM replies for ChangedModes; null: none
};
std::string Restore_Sequence(const RestoreInputsRec& inputs);

// What leaves the terminal's cursor on a clean line below everything the
// program drew (the lowest row with a character that is not blank, and the
// row the cursor is on), at column 1: written into `out`, which holds
// `capacity` bytes, without taking memory, so that a signal handler can use
// it. A cursor that already stands at column 1 below all of it stays.
// Returns the number of bytes.
std::size_t Leave_Below_Sequence(const std::uint8_t* video, int rows, int cursorCol0,
                                 int cursorRow0, char* out, std::size_t capacity);

// The text of a screen as plain lines, for a window where it cannot be
// seen: each row that has more than blanks and box drawing, from its first
// such character to its last, with CR LF after it.
std::string Screen_Text_Lines(const std::uint8_t* video, int rows, bool utf8);
