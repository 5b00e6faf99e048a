// Direct writes into text-screen memory. Every access to a cell goes through
// Store_Cell or Load_Cell, which make the retrace wait when it is on.
//
// Where a write does not fit its target, the cells are addressed exactly as
// the PC lays them out: a text is a run of consecutive cells, so one that runs
// past column 80 goes on at column 1 of the next row, and a column of 0 is the
// last cell of the row above. Only cells that lie outside the target's cells
// altogether (before its first or after its last) are skipped. Rectangles
// (Clear_Area, Draw_Box, Framed_Area) are cut to columns 1 to 80 and to the
// target's rows instead, so that a rectangle never spills into another row.
#include "screen/screen_writer.h"

#include <cstdint>
#include <cstring>

#include "console/public/pc_console.h"

WriterStateRec Writer;

namespace {

constexpr std::uint8_t VerticalRetraceBit = 0x08;
constexpr std::uint8_t DisplayDisabledBit = 0x01;
constexpr std::uint8_t BlankChar = ' ';
constexpr int BoxStyleDouble = 2;

struct BoxCharsRec {
  char TopLeft, TopRight, BottomLeft, BottomRight, Horizontal, Vertical;
};
constexpr BoxCharsRec DoubleBox = {'\xC9', '\xBB', '\xC8', '\xBC', '\xCD', '\xBA'};

// Waits until the display is in a retrace in which a cell access cannot show
// as snow: at once in a vertical retrace, otherwise at the start of the next
// horizontal one (the one in progress may be about to end).
void Wait_For_Retrace() {
  std::uint8_t status;
  for (;;) {
    status = Port_In(StatusPort);
    if (status & VerticalRetraceBit) return;
    if (!(status & DisplayDisabledBit)) break;
  }
  do {
    status = Port_In(StatusPort);
  } while (!(status & DisplayDisabledBit));
}

// One cell: the character byte first in memory, the attribute byte second.
void Store_Cell(std::uint8_t* cell, std::uint8_t ch, std::uint8_t attr) {
  if (Writer.WaitForRetrace) {
    Disable_Interrupts();
    Wait_For_Retrace();
    cell[0] = ch;
    cell[1] = attr;
    Enable_Interrupts();
  } else {
    cell[0] = ch;
    cell[1] = attr;
  }
}

void Load_Cell(const std::uint8_t* cell, std::uint8_t& ch, std::uint8_t& attr) {
  if (Writer.WaitForRetrace) {
    Disable_Interrupts();
    Wait_For_Retrace();
    ch = cell[0];
    attr = cell[1];
    Enable_Interrupts();
  } else {
    ch = cell[0];
    attr = cell[1];
  }
}

// Rows of the output target; a last row that is only partly there counts.
long Output_Rows() {
  return static_cast<long>((Writer.OutputCells + ScreenColumns - 1) / ScreenColumns);
}

// Writes `text` into consecutive cells of the output target from the cell
// at (col, row), skipping the cells that lie outside the target.
void Write_Run(long col, long row, std::uint8_t attr, std::string_view text) {
  if (!Writer.OutputBuffer) return;
  const long cells = static_cast<long>(Writer.OutputCells);
  const long first = (row - 1) * ScreenColumns + (col - 1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const long index = first + static_cast<long>(i);
    if (index >= cells) return;
    if (index < 0) continue;
    Store_Cell(Writer.OutputBuffer + index * 2, static_cast<std::uint8_t>(text[i]), attr);
  }
}

// `count` copies of `ch` on one row from column `col`, cut to columns 1 to 80
// and to the target's rows.
void Put_Row_Run(long col, long row, std::uint8_t attr, char ch, long count) {
  if (row < 1 || row > Output_Rows()) return;
  long last = col + count - 1;
  if (col < 1) col = 1;
  if (last > ScreenColumns) last = ScreenColumns;
  if (last < col) return;
  Write_Run(col, row, attr, Repeat_Char(static_cast<std::uint8_t>(last - col + 1), ch));
}

void Clear_Rectangle(long x1, long y1, long x2, long y2, std::uint8_t attr) {
  if (x2 > ScreenColumns) x2 = ScreenColumns;
  if (y1 < 1) y1 = 1;
  if (y2 > Output_Rows()) y2 = Output_Rows();
  for (long row = y1; row <= y2; ++row) Put_Row_Run(x1, row, attr, BlankChar, x2 - x1 + 1);
}

void Draw_Outline(long x1, long y1, long x2, long y2, std::uint8_t attr, const BoxCharsRec& box) {
  const long w = x2 - x1 - 1;
  Put_Row_Run(x1, y1, attr, box.TopLeft, 1);
  Put_Row_Run(x1 + 1, y1, attr, box.Horizontal, w);
  Put_Row_Run(x2, y1, attr, box.TopRight, 1);
  const long lastSide = y2 - 1 < Output_Rows() ? y2 - 1 : Output_Rows();
  for (long row = y1 + 1 < 1 ? 1 : y1 + 1; row <= lastSide; ++row) {
    Put_Row_Run(x1, row, attr, box.Vertical, 1);
    Put_Row_Run(x2, row, attr, box.Vertical, 1);
  }
  Put_Row_Run(x1, y2, attr, box.BottomLeft, 1);
  Put_Row_Run(x1 + 1, y2, attr, box.Horizontal, w);
  Put_Row_Run(x2, y2, attr, box.BottomRight, 1);
}

// The number of whole cells from `address` to the end of the screen that
// starts at `base` and holds `cells` cells; 0 when the address is not in it.
std::size_t Cells_Left_In(const std::uint8_t* address, const std::uint8_t* base,
                          std::size_t cells) {
  if (!base || !address) return 0;
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  const auto start = reinterpret_cast<std::uintptr_t>(base);
  const std::uintptr_t end = start + cells * 2;
  if (at < start || at >= end) return 0;
  return (end - at) / 2;
}

bool Cells_Overlap(const std::uint8_t* a, const std::uint8_t* b, std::size_t cells) {
  const auto first = reinterpret_cast<std::uintptr_t>(a);
  const auto second = reinterpret_cast<std::uintptr_t>(b);
  return first < second + cells * 2 && second < first + cells * 2;
}

// How many of `count` cells from `address` lie in screen memory: the display
// or the current output target.
std::size_t Screen_Cells_From(const std::uint8_t* address, std::uint16_t count) {
  std::size_t left = Cells_Left_In(address, Writer.VisibleBuffer, Writer.VisibleCells);
  if (left == 0) left = Cells_Left_In(address, Writer.OutputBuffer, Writer.OutputCells);
  return count < left ? count : left;
}

}  // namespace

void Init_Writer() { Detect_Adapter(); }

void Detect_Adapter() {
  std::uint8_t mode = 0;
  std::uint8_t page = 0;
  Video_Read_Mode(mode, page);
  if (mode == MonoMode) {
    Writer.VisibleSegment = MonoSegment;
    Writer.WaitForRetrace = false;
  } else {
    Writer.VisibleSegment = ColourSegment;
    Writer.WaitForRetrace = !Is_EGA_Class();
  }
  Writer.VisibleBuffer = Video_Buffer(Writer.VisibleSegment);
  Writer.VisibleCells = Video_Buffer_Cells();
  Set_Output_Buffer(Writer.VisibleBuffer, Writer.VisibleCells);
}

// An EGA, MCGA or VGA answers at least one of three video-service probes; a
// CGA answers none.
bool Is_EGA_Class() {
  if (Video_Probe_State_Buffer(0x0007) == 0x1C) return true;
  if (Video_Probe_Access(0x00) == 0x12) return true;
  std::uint16_t info = 0xFFFF;
  Video_Probe_Ega_Info(info);
  return info != 0xFFFF;
}

bool Is_Colour_Display() { return Writer.VisibleSegment == ColourSegment; }

void Set_Output_Buffer(std::uint8_t* cells, std::size_t cellCount) {
  Writer.OutputBuffer = cells;
  Writer.OutputCells = cells ? cellCount : 0;
}

std::uint8_t Make_Attr(std::uint8_t fore, std::uint8_t back) {
  return static_cast<std::uint8_t>((back * 16) | fore);
}

void Write_String(std::uint8_t col, std::uint8_t row, std::uint8_t attr, std::string_view text) {
  if (text.empty()) return;
  Write_Run(col, row, attr, text);
}

void Put_Text(std::uint8_t col, std::uint8_t row, std::uint8_t fore, std::uint8_t back,
              std::string_view text) {
  const Text80 local = text;
  Write_String(col, row, Make_Attr(fore, back), local);
}

void Put_Plain(std::uint8_t col, std::uint8_t row, std::string_view text) {
  const Text80 local = text;
  Write_String(col, row, Make_Attr(Writer.PlainFore, Writer.PlainBack), local);
}

// An 80-character text would start at column 0; it starts at column 1 and
// fills the row instead.
void Put_Centred(std::uint8_t row, std::uint8_t fore, std::uint8_t back, std::string_view text) {
  const Text80 local = text;
  int col = 40 - static_cast<int>(local.Size()) / 2;
  if (col < 1) col = 1;
  Write_String(static_cast<std::uint8_t>(col), row, Make_Attr(fore, back), local);
}

Text80 Repeat_Char(std::uint8_t count, char ch) {
  Text80 result;
  for (std::uint8_t i = 0; i < count && i < Text80::Max(); ++i) result.Append(ch);
  return result;
}

void Clear_Area(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2,
                std::uint8_t fore, std::uint8_t back) {
  Clear_Rectangle(x1, y1, x2, y2, Make_Attr(fore, back));
}

// Only the double-line border (style 2) exists; another style draws no outline.
void Draw_Box(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2, std::uint8_t fore,
              std::uint8_t back, std::int16_t style) {
  if (style != BoxStyleDouble) return;
  Draw_Outline(x1, y1, x2, y2, Make_Attr(fore, back), DoubleBox);
}

void Framed_Area(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2,
                 std::uint8_t fore, std::uint8_t back, std::int16_t style) {
  Draw_Box(x1, y1, x2, y2, fore, back, style);
  // In wide arithmetic, so that an edge at the end of the 16-bit range
  // cannot wrap round into a huge rectangle.
  Clear_Rectangle(long{x1} + 1, long{y1} + 1, long{x2} - 1, long{y2} - 1, Make_Attr(fore, back));
}

void Fetch_Cells(const std::uint8_t* from, std::uint8_t* to, std::uint16_t count) {
  if (!to) return;
  const std::size_t cells = Screen_Cells_From(from, count);
  for (std::size_t i = 0; i < cells; ++i) Load_Cell(from + i * 2, to[i * 2], to[i * 2 + 1]);
}

void Store_Cells(const std::uint8_t* from, std::uint8_t* to, std::uint16_t count) {
  if (!from) return;
  const std::size_t cells = Screen_Cells_From(to, count);
  // With no wait to make the cells go in one block copy: the wipe stores
  // 81,000 cells to show one screen. Overlapping cells keep the order.
  if (!Writer.WaitForRetrace && !Cells_Overlap(from, to, cells)) {
    if (cells > 0) std::memcpy(to, from, cells * 2);
    return;
  }
  for (std::size_t i = 0; i < cells; ++i) {
    const std::uint8_t ch = from[i * 2];  // loaded before the wait
    const std::uint8_t attr = from[i * 2 + 1];
    Store_Cell(to + i * 2, ch, attr);
  }
}
