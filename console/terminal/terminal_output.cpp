// The terminal renderer: keeps the terminal's picture in step with video
// memory at the lowest cost in bytes.
#include "console/terminal/terminal_output.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "console/public/char_class.h"
#include "console/terminal/terminal_output_parts.h"

namespace {

// ---------------------------------------------------------------- cursor

bool Colour_Blanks(ColourModel colours);

// In a frame drawn over a clear, a few cells ahead on the row that the
// terminal shows as blanks of the current background: spaces over them
// cost less than moving the cursor (CHA takes at least four bytes), and
// they look as before. Other frames send only what changed.
bool Fill_Blank_Gap(ShownScreenRec& shown, int col0, int row0, std::string& out) {
  const int from = shown.TermCol0;
  if (!shown.OverClear || shown.TermRow0 != row0 || from < 0 || col0 <= from || !shown.AttrKnown) {
    return false;
  }
  const int cost = col0 + 1 < 10 ? 4 : col0 + 1 < 100 ? 5 : 6;
  if (col0 - from >= cost) return false;
  const bool colour = Colour_Blanks(shown.Options.Colours);
  for (int col = from; col < col0; ++col) {
    const ShownCellRec cell = shown.Cells[row0][col];
    if (!Is_Blank(cell.Char)) return false;
    const bool looksSame =
        colour ? (cell.Attr & 0xF0) == (shown.Attr & 0xF0) : cell.Attr == shown.Attr;
    if (!looksSame) return false;
  }
  out.append(static_cast<std::size_t>(col0 - from), ' ');
  shown.TermCol0 = col0;
  return true;
}

// Within a row CHA, where the terminal has it (terminfo's hpa): Emacs's
// term.el, whose entry leaves hpa out, takes CHA's column one too far right.
void Send_Cursor_To(ShownScreenRec& shown, int col0, int row0, const RenderOptionsRec& options,
                    std::string& out) {
  if (shown.TermRow0 == row0 && shown.TermCol0 == col0) return;
  if (Fill_Blank_Gap(shown, col0, row0, out)) return;
  if (col0 == 0 && row0 > 0 && shown.TermRow0 == row0 - 1) {
    // The start of the next row: CR LF, which never scrolls above the
    // screen's last row (the terminal has at least as many).
    out += "\r\n";
    shown.TermCol0 = 0;
    shown.TermRow0 = row0;
    return;
  }
  std::string move = "\x1b[";
  if (shown.TermRow0 == row0 && options.ColumnAddress) {  // CHA within the row
    if (col0 > 0) Append_Number(move, static_cast<unsigned>(col0 + 1));
    move += 'G';
  } else {  // CUP, default parameters left out
    if (row0 > 0 || col0 > 0) Append_Number(move, static_cast<unsigned>(row0 + 1));
    if (col0 > 0) {
      move += ';';
      Append_Number(move, static_cast<unsigned>(col0 + 1));
    }
    move += 'H';
  }
  // From a known place, a move along the row or the column (CUF, CUB, CUU,
  // CUD) where that is shorter: from one field to the one below it.
  const bool known = shown.TermCol0 >= 0 && shown.TermRow0 >= 0;
  const int across = col0 - shown.TermCol0, down = row0 - shown.TermRow0;
  if (known && (across == 0 || down == 0)) {
    const int by = across != 0 ? across : down;
    std::string relative = "\x1b[";
    if (by != 1 && by != -1) Append_Number(relative, static_cast<unsigned>(by < 0 ? -by : by));
    relative += across > 0 ? 'C' : across < 0 ? 'D' : down > 0 ? 'B' : 'A';
    if (relative.size() < move.size()) move.swap(relative);
  }
  out += move;
  shown.TermCol0 = col0;
  shown.TermRow0 = row0;
}

// A start scan line at or near the top of the cell gives a block, one in the
// lower half an underline; only the five scan-line bits count.
CursorShape Shape_Of(std::uint8_t start, std::uint8_t end) {
  return (start & 0x1F) <= (end & 0x1F) / 2 ? CursorShape::Block : CursorShape::Underline;
}

void Send_Cursor_Shape(ShownScreenRec& shown, CursorShape shape, bool linuxConsole,
                       std::string& out) {
  if (shown.Shape == shape) return;
  const bool block = shape == CursorShape::Block;
  if (linuxConsole) {
    out += block ? "\x1b[?6c" : "\x1b[?2c";
  } else {
    out += block ? "\x1b[1 q" : "\x1b[3 q";  // blinking, as the PC cursor blinks
  }
  shown.Shape = shape;
}

void Set_Visibility(ShownScreenRec& shown, CursorVisibility visibility, std::string& out) {
  if (shown.Visibility == visibility) return;
  out += visibility == CursorVisibility::Visible ? "\x1b[?25h" : "\x1b[?25l";
  shown.Visibility = visibility;
}

// ---------------------------------------------------------------- frames

// Frames of more bytes than this are drawn inside a synchronized update,
// so the terminal never shows them half done: a whole screen, or a large
// part of one. Smaller ones (typing, moving between fields, a step of the
// wipe) reach the terminal in one read and would only pay 16 bytes more.
constexpr std::size_t SyncThreshold = 512;

// A run of blanks at least this long is erased (ECH, then a cursor move)
// rather than written as spaces.
constexpr int EraseRunMin = 8;
// A row moved right by up to this many columns is moved by the terminal.
constexpr int MaxShift = 8;

std::string_view Cell_Glyph(ShownCellRec cell, const RenderOptionsRec& options) {
  if (options.Colours == ColourModel::Monochrome && Mono_Invisible(cell.Attr)) return " ";
  return Cp437_Utf8(cell.Char, options.Utf8);
}

// A blank shows only its background: in colour it may keep the foreground
// the terminal has, so a blank that differs only there needs no bytes (the
// banner's blank rows wipe over blank rows of another foreground for free).
// Monochrome underlines blanks too, so there only equal cells look the same.
bool Colour_Blanks(ColourModel colours) { return colours != ColourModel::Monochrome; }

bool Looks_Same(ShownCellRec shown, ShownCellRec cell, ColourModel colours) {
  if (shown == cell) return true;
  return Colour_Blanks(colours) && Is_Blank(shown.Char) && Is_Blank(cell.Char) &&
         (shown.Attr & 0xF0) == (cell.Attr & 0xF0);
}

// The attribute to draw a cell with: a blank keeps the terminal's current
// foreground, which does not show on it.
std::uint8_t Drawing_Attr(const ShownScreenRec& shown, ShownCellRec cell, ColourModel colours) {
  if (!Colour_Blanks(colours) || !Is_Blank(cell.Char) || !shown.AttrKnown) return cell.Attr;
  return static_cast<std::uint8_t>((cell.Attr & 0xF0) | (shown.Attr & 0x0F));
}

void Draw_Cell(ShownScreenRec& shown, int col0, int row0, ShownCellRec cell,
               const RenderOptionsRec& options, std::string& out) {
  Send_Cursor_To(shown, col0, row0, options, out);
  Set_Attribute(shown, Drawing_Attr(shown, cell, options.Colours), options.Colours, out);
  out += Cell_Glyph(cell, options);
  // Past the last column the cursor stays there on an 80-column terminal
  // and moves on on a wider one: it is not known.
  shown.TermCol0 = col0 + 1 < ScreenColumns ? col0 + 1 : -1;
}

ShownCellRec Cell_Of(const std::uint8_t* line, int col0) {
  return ShownCellRec{line[col0 * 2], line[col0 * 2 + 1]};
}

// The number of cells from `col0` on that are blanks of the same background
// as the one there.
int Blank_Run(const std::uint8_t* line, int col0) {
  const ShownCellRec first = Cell_Of(line, col0);
  int end = col0 + 1;
  while (end < ScreenColumns && Is_Blank(line[end * 2]) &&
         (line[end * 2 + 1] & 0xF0) == (first.Attr & 0xF0)) {
    ++end;
  }
  return end - col0;
}

// Erases `count` cells from `col0` in the cell's background; the cursor
// does not move.
void Erase_Run(ShownScreenRec& shown, int col0, int row0, int count, const std::uint8_t* line,
               const RenderOptionsRec& options, std::string& out) {
  Send_Cursor_To(shown, col0, row0, options, out);
  Set_Attribute(shown, Drawing_Attr(shown, Cell_Of(line, col0), options.Colours), options.Colours,
                out);
  out += "\x1b[";
  Append_Number(out, static_cast<unsigned>(count));
  out += 'X';
  for (int col = col0; col < col0 + count; ++col) shown.Cells[row0][col] = Cell_Of(line, col);
}

// The first and one past the last cell in which the row differs from what
// the terminal shows, compared eight cells at a time.
void Changed_Span(const ShownCellRec* shownRow, const std::uint8_t* line, int& first, int& end) {
  static_assert(ScreenColumns % 8 == 0, "rows are whole blocks of eight cells");
  const auto* old = reinterpret_cast<const std::uint8_t*>(shownRow);
  auto same_block = [&](int col0) { return std::memcmp(old + col0 * 2, line + col0 * 2, 16) == 0; };
  auto same_cell = [&](int col0) { return std::memcmp(old + col0 * 2, line + col0 * 2, 2) == 0; };
  first = 0;
  while (first < ScreenColumns && same_block(first)) first += 8;
  while (first < ScreenColumns && same_cell(first)) ++first;
  end = ScreenColumns;
  while (end - 8 >= first && end % 8 == 0 && same_block(end - 8)) end -= 8;
  while (end > first && same_cell(end - 1)) --end;
}

// Whether more than `limit` cells of the row's changed span [first, end)
// look different from what the terminal shows; stops counting there.
bool More_To_Draw_Than(const ShownCellRec* shownRow, const std::uint8_t* line, int first, int end,
                       int limit, ColourModel colours) {
  int count = 0;
  for (int col0 = first; col0 < end && count <= limit; ++col0) {
    count += !Looks_Same(shownRow[col0], Cell_Of(line, col0), colours);
  }
  return count > limit;
}

// The columns by which the row's new content is what the terminal shows
// moved right, when moving it (ICH, then the new cells) is cheaper than
// drawing what changed; 0 otherwise.
int Shift_Of(const ShownScreenRec& shown, int row0, const std::uint8_t* line, int first, int end,
             const RenderOptionsRec& options) {
  if (!options.Width80) return 0;
  const auto* old = reinterpret_cast<const std::uint8_t*>(shown.Cells[row0]);
  for (int k = 1; k <= MaxShift; ++k) {
    const std::size_t kept = static_cast<std::size_t>(ScreenColumns - k) * 2;
    if (std::memcmp(line + k * 2, old, kept) != 0) continue;
    // ICH costs about what the move to a changed cell would: it pays as
    // soon as more cells changed than come in.
    return More_To_Draw_Than(shown.Cells[row0], line, first, end, k, options.Colours) ? k : 0;
  }
  return 0;
}

// Moves the row `k` columns right on the terminal: what passes its right
// edge is gone, and the k cells that come in are drawn.
void Shift_Row(ShownScreenRec& shown, int row0, int k, const std::uint8_t* line,
               const RenderOptionsRec& options, std::string& out) {
  Send_Cursor_To(shown, 0, row0, options, out);
  out += "\x1b[";
  if (k > 1) Append_Number(out, static_cast<unsigned>(k));
  out += '@';
  ShownCellRec* cells = shown.Cells[row0];
  std::memmove(cells + k, cells,
               static_cast<std::size_t>(ScreenColumns - k) * sizeof(ShownCellRec));
  for (int col0 = 0; col0 < k; ++col0) {
    cells[col0] = Cell_Of(line, col0);
    Draw_Cell(shown, col0, row0, cells[col0], options, out);
  }
}

// After the cell at `col0` was drawn: the cells up to `end` that are the
// same as it are written by the terminal (REP) where that costs fewer
// bytes. Returns how many cells it wrote.
int Repeat_Cell(ShownScreenRec& shown, int row0, int col0, int end, const std::uint8_t* line,
                const RenderOptionsRec& options, std::string& out) {
  const ShownCellRec cell = Cell_Of(line, col0);
  int last = col0 + 1;
  while (last < end && Cell_Of(line, last) == cell) ++last;
  const int count = last - col0 - 1;
  const std::size_t written = Cell_Glyph(cell, options).size() * static_cast<std::size_t>(count);
  const std::size_t repeat = count < 10 ? 4 : count < 100 ? 5 : 6;
  if (count < 2 || repeat >= written) return 0;
  out += "\x1b[";
  Append_Number(out, static_cast<unsigned>(count));
  out += 'b';
  for (int col = col0 + 1; col < last; ++col) shown.Cells[row0][col] = cell;
  shown.TermCol0 = last < ScreenColumns ? last : -1;
  return count;
}

// Sends every cell of a row that looks different from what the terminal
// shows (all of them with `everything`), blank runs erased where the
// terminal erases in colour.
void Draw_Row(ShownScreenRec& shown, int row0, const std::uint8_t* line, bool everything,
              const RenderOptionsRec& options, std::string& out) {
  int first = 0, end = ScreenColumns;
  if (!everything) {
    Changed_Span(shown.Cells[row0], line, first, end);
    const int shift = Shift_Of(shown, row0, line, first, end, options);
    if (shift > 0) {
      Shift_Row(shown, row0, shift, line, options, out);
      return;  // the rest of the row is what moved
    }
  }
  const bool erase = options.ColourErase && Colour_Blanks(options.Colours);
  for (int col0 = first; col0 < end; ++col0) {
    const ShownCellRec cell = Cell_Of(line, col0);
    ShownCellRec& old = shown.Cells[row0][col0];
    if (!everything && old == cell) continue;
    const bool same = !everything && Looks_Same(old, cell, options.Colours);
    if (same) {
      old = cell;  // what the terminal shows is as good as this cell
      continue;
    }
    if (erase && Is_Blank(cell.Char)) {
      const int run = Blank_Run(line, col0);
      if (run >= EraseRunMin) {
        Erase_Run(shown, col0, row0, run, line, options, out);
        col0 += run - 1;
        continue;
      }
    }
    old = cell;
    Draw_Cell(shown, col0, row0, cell, options, out);
    if (options.Repeat) col0 += Repeat_Cell(shown, row0, col0, end, line, options, out);
  }
}

// Sends every cell that looks different from what the terminal shows. Rows
// that are as the terminal shows them cost one comparison, and within a
// row only the span that changed is looked at.
void Draw_Cells(ShownScreenRec& shown, const std::uint8_t* video, int rows, bool everything,
                const RenderOptionsRec& options, std::string& out) {
  static_assert(sizeof(ShownCellRec) == 2, "shown cells are laid out as video memory");
  for (int row0 = 0; row0 < rows; ++row0) {
    const std::uint8_t* line = video + static_cast<std::size_t>(row0) * RowBytes;
    if (!everything && std::memcmp(shown.Cells[row0], line, RowBytes) == 0) continue;
    Draw_Row(shown, row0, line, everything, options, out);
  }
}

// The backgrounds that most blank cells of the screen have, as attributes:
// the commonest, and the next (the commonest again where no other has any).
void Commonest_Blank_Backgrounds(const std::uint8_t* video, int rows, std::uint8_t (&backs)[2]) {
  int counts[16] = {};
  for (int i = 0; i < rows * ScreenColumns; ++i) {
    if (Is_Blank(video[i * 2])) ++counts[video[i * 2 + 1] >> 4];
  }
  int best = 0;
  for (int back = 1; back < 16; ++back) {
    if (counts[back] > counts[best]) best = back;
  }
  int next = best;
  for (int back = 0; back < 16; ++back) {
    if (back != best && counts[back] > 0 && (next == best || counts[back] > counts[next])) {
      next = back;
    }
  }
  backs[0] = static_cast<std::uint8_t>(best << 4);
  backs[1] = static_cast<std::uint8_t>(next << 4);
}

// Clears the terminal (and what lies beyond the screen on a larger one, or
// rows left from a taller mode). Where it erases in colour the clear takes
// the blank background `back`, and the cells count as such blanks, so
// the first frame draws only the rest; elsewhere, in colour, every cell is
// unknown and the result is true. The clear is an erase below from the
// top-left corner (ED 0), not ED 2: tmux draws an ED 2 that follows the
// start's line feeds in the outer terminal's default colour.
bool Clear_Terminal(ShownScreenRec& shown, std::uint8_t back, const RenderOptionsRec& options,
                    std::string& out) {
  ShownCellRec blank{' ', 0x07};
  if (options.ColourErase && Colour_Blanks(options.Colours)) {
    shown.AttrKnown = false;
    blank.Attr = static_cast<std::uint8_t>(back | 0x07);
    Set_Attribute(shown, blank.Attr, options.Colours, out);
    out += "\x1b[H\x1b[J";
  } else {
    out += "\x1b[m\x1b[H\x1b[J";
    // The reset is itself a monochrome style, the one of light grey on black.
    shown.AttrKnown = options.Colours == ColourModel::Monochrome;
    shown.Attr = 0x07;
  }
  shown.TermCol0 = 0;
  shown.TermRow0 = 0;
  for (int row0 = 0; row0 < MaxConsoleRows; ++row0) {
    for (ShownCellRec& cell : shown.Cells[row0]) cell = blank;
  }
  // In colour the terminal's own background is no PC colour.
  return !options.ColourErase && Colour_Blanks(options.Colours);
}

// The cursor in the foreground colour of its cell (OSC 12). The Linux
// console's cursor already is, and monochrome has no colours to give.
void Set_Cursor_Colour(ShownScreenRec& shown, std::uint8_t attr, const RenderOptionsRec& options,
                       std::string& out) {
  const ColourModel model = options.Colours;
  if (!options.CursorColour || (model != ColourModel::Ansi16 && model != ColourModel::TrueColour)) {
    if (shown.CursorColour >= 0) out += "\x1b]112\x1b\\";  // the terminal's own again
    shown.CursorColour = -1;
    return;
  }
  const int colour = attr & 0x0F;
  if (shown.CursorColour == colour) return;
  char text[24];
  std::snprintf(text, sizeof text, "\x1b]12;#%06X\x1b\\",
                static_cast<unsigned>(Vga_Rgb(static_cast<std::uint8_t>(colour))));
  out += text;
  shown.CursorColour = colour;
}

// Hides the cursor, or gives it its shape, colour and place.
void Place_Cursor(ShownScreenRec& shown, const std::uint8_t* video, int rows, int col0, int row0,
                  std::uint8_t start, std::uint8_t end, const RenderOptionsRec& options,
                  std::string& out) {
  // A cursor outside the screen cannot be shown: it is hidden.
  const bool inside = col0 >= 0 && col0 < ScreenColumns && row0 >= 0 && row0 < rows;
  if (!inside || (start & 0x20) != 0) {
    Set_Visibility(shown, CursorVisibility::Hidden, out);
    return;
  }
  const CursorShape shape = options.BlockCursor ? CursorShape::Block : Shape_Of(start, end);
  Send_Cursor_Shape(shown, shape, options.LinuxConsole, out);
  Set_Cursor_Colour(shown, video[static_cast<std::size_t>(row0) * RowBytes + col0 * 2 + 1], options,
                    out);
  Send_Cursor_To(shown, col0, row0, options, out);
  Set_Visibility(shown, CursorVisibility::Visible, out);
}

}  // namespace

void Render_Invalidate(ShownScreenRec& shown) {
  shown.Valid = false;
  shown.TermCol0 = -1;
  shown.TermRow0 = -1;
  shown.AttrKnown = false;
  shown.Shape = CursorShape::Unknown;
  shown.Visibility = CursorVisibility::Unknown;
  shown.CursorColour = -1;
}

namespace {

// What a frame is to show.
struct FrameRec {
  const std::uint8_t* Video;
  int Rows, CursorCol0, CursorRow0;
  std::uint8_t ShapeStart, ShapeEnd;
  bool Everything;  // the terminal's picture is not known: it is cleared first
};

// The frame's bytes into `text`, a clear in the blank background `back`
// first where everything is drawn.
void Draw_Frame(ShownScreenRec& shown, const FrameRec& frame, std::uint8_t back,
                const RenderOptionsRec& options, std::string& text) {
  if ((frame.ShapeStart & 0x20) != 0) Set_Visibility(shown, CursorVisibility::Hidden, text);
  const bool unknown = frame.Everything && Clear_Terminal(shown, back, options, text);
  shown.OverClear = frame.Everything;
  Draw_Cells(shown, frame.Video, frame.Rows, unknown, options, text);
  Place_Cursor(shown, frame.Video, frame.Rows, frame.CursorCol0, frame.CursorRow0, frame.ShapeStart,
               frame.ShapeEnd, options, text);
  shown.OverClear = false;
}

}  // namespace

void Render_Frame(ShownScreenRec& shown, const std::uint8_t* video, int rows, int cursorCol0,
                  int cursorRow0, std::uint8_t shapeStart, std::uint8_t shapeEnd,
                  const RenderOptionsRec& options, std::string& out) {
  if (video == nullptr || rows <= 0) return;  // nothing to show
  if (rows > MaxConsoleRows) rows = MaxConsoleRows;
  // Neither the cursor's colour nor the repeat changes how a cell looks:
  // the repeat that turns on once the terminal has shown it works redraws
  // nothing.
  RenderOptionsRec drawnLike = options;
  drawnLike.CursorColour = shown.Options.CursorColour;
  drawnLike.Repeat = shown.Options.Repeat;
  if (shown.Valid && !(shown.Options == drawnLike)) {
    if (shown.Options.LinuxConsole != options.LinuxConsole) shown.Shape = CursorShape::Unknown;
    shown.Valid = false;
  }
  const bool everything = !shown.Valid || shown.Rows != rows;
  shown.Options = options;  // what the cells are drawn with from here on

  // A whole screen is drawn over a clear in each of the two commonest blank
  // backgrounds, and the shorter goes: the commonest is not always the
  // cheaper (a blank margin on every row costs more than an erased box).
  FrameRec frame{video, rows, cursorCol0, cursorRow0, shapeStart, shapeEnd, everything};
  std::uint8_t backs[2] = {0, 0};
  if (everything) Commonest_Blank_Backgrounds(video, rows, backs);
  std::string text;
  if (everything && options.ColourErase && backs[1] != backs[0]) {
    ShownScreenRec other = shown;
    std::string otherText;
    Draw_Frame(other, frame, backs[1], options, otherText);
    Draw_Frame(shown, frame, backs[0], options, text);
    if (otherText.size() < text.size()) {
      shown = other;
      text.swap(otherText);
    }
  } else {
    Draw_Frame(shown, frame, backs[0], options, text);
  }

  shown.Valid = true;
  shown.Rows = rows;
  if (text.size() > SyncThreshold) {
    out += "\x1b[?2026h";
    out += text;
    out += "\x1b[?2026l";
  } else {
    out += text;
  }
}
