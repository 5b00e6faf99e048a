// The display's cursor and its shapes, saving and restoring rectangles of
// screen cells, the one-line pop-up prompt and the console's return to the
// state it was found in.
#include "screen/cursor_prompt.h"

#include "console/public/pc_console.h"
#include "keyboard/key_input.h"
#include "screen/screen_writer.h"
#include "screen/virtual_screens.h"

namespace {

struct CursorShapeRec {
  std::uint8_t Start;
  std::uint8_t End;
};

constexpr CursorShapeRec ColourNormalShape{6, 7};
constexpr CursorShapeRec ColourBlockShape{0, 7};
constexpr CursorShapeRec MonoNormalShape{12, 13};
constexpr CursorShapeRec MonoBlockShape{0, 13};

constexpr std::uint8_t ScanLineBits = 0x0F;

// The prompt keeps the cells under it in a buffer of its own.
constexpr std::size_t PromptCells = 80;

constexpr int CellBytes = 2;

void Set_Shape(const CursorShapeRec& shape) { Set_Cursor_Shape(shape.Start, shape.End); }

// The rows of the output target that are there whole; a part of a row (a
// target shorter than its rows) is not saved or restored.
int Whole_Output_Rows() { return static_cast<int>(Writer.OutputCells / ScreenColumns); }

// The part of one row of a rectangle that lies on the output target, and
// where that part has its place in the caller's buffer.
struct RowSpanRec {
  std::uint8_t* Screen = nullptr;
  std::size_t BufferCell = 0;
  std::uint16_t Count = 0;
};

// The cells of row `row` of the rectangle x1..x2 that can be copied: those
// on the output target whose whole row of the buffer (rowIndex) fits in it.
// Cells off the target keep their places in the buffer but are not copied,
// so that saving and restoring the same rectangle always agree.
RowSpanRec Row_Span(int x1, int x2, int row, int rowIndex, std::size_t bufferCells) {
  RowSpanRec span;
  const int width = x2 - x1 + 1;
  if (width <= 0 || Writer.OutputBuffer == nullptr) return span;
  if (row < 1 || row > Whole_Output_Rows()) return span;
  const std::size_t rowEnd = static_cast<std::size_t>(rowIndex + 1) * width;
  if (rowEnd > bufferCells) return span;
  const int firstCol = x1 < 1 ? 1 : x1;
  const int lastCol = x2 > ScreenColumns ? ScreenColumns : x2;
  if (firstCol > lastCol) return span;
  const std::size_t screenCell = static_cast<std::size_t>(row - 1) * ScreenColumns + (firstCol - 1);
  span.Screen = Writer.OutputBuffer + screenCell * CellBytes;
  span.BufferCell = static_cast<std::size_t>(rowIndex) * width + (firstCol - x1);
  span.Count = static_cast<std::uint16_t>(lastCol - firstCol + 1);
  return span;
}

}  // namespace

// Outside the screen the cursor stays where it was; the console's window
// (the whole screen) is checked again when it places the cursor.
void Move_Cursor(std::uint8_t col, std::uint8_t row) {
  if (col < 1 || col > ScreenColumns || row < 1 || row > Screens.ConsoleRows) return;
  Console_Goto(col, row);
}

void Set_Cursor_Shape(std::uint8_t start, std::uint8_t end) { Video_Set_Cursor_Shape(start, end); }

void Set_Normal_Cursor() { Set_Shape(Is_Colour_Display() ? ColourNormalShape : MonoNormalShape); }

void Set_Block_Cursor() { Set_Shape(Is_Colour_Display() ? ColourBlockShape : MonoBlockShape); }

void Save_Area(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2,
               std::uint8_t* buffer, std::size_t bufferCells) {
  if (buffer == nullptr) return;
  for (int row = y1; row <= y2; ++row) {
    const RowSpanRec span = Row_Span(x1, x2, row, row - y1, bufferCells);
    if (span.Count == 0) continue;
    Fetch_Cells(span.Screen, buffer + span.BufferCell * CellBytes, span.Count);
  }
}

void Restore_Area(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2,
                  const std::uint8_t* buffer, std::size_t bufferCells) {
  if (buffer == nullptr) return;
  for (int row = y1; row <= y2; ++row) {
    const RowSpanRec span = Row_Span(x1, x2, row, row - y1, bufferCells);
    if (span.Count == 0) continue;
    Store_Cells(buffer + span.BufferCell * CellBytes, span.Screen, span.Count);
  }
}

// Only the part of the text that fits on its row, at most 80 characters, is
// shown; a position off the screen shows nothing and only waits for the key.
// Either way exactly the cells written are saved and given back.
void Prompt_Key(std::uint8_t col, std::uint8_t row, std::uint8_t fore, std::uint8_t back,
                std::string_view text, std::uint8_t& key) {
  std::size_t shown = 0;
  if (col >= 1 && col <= ScreenColumns && row >= 1 && row <= Whole_Output_Rows()) {
    const std::size_t room = static_cast<std::size_t>(ScreenColumns - col + 1);
    shown = text.size() < room ? text.size() : room;
  }
  const std::string_view prompt = text.substr(0, shown);
  const auto lastCol = static_cast<std::uint8_t>(col + shown - 1);

  std::uint8_t saved[PromptCells * CellBytes];
  if (shown > 0) {
    Save_Area(col, row, lastCol, row, saved, PromptCells);
    Put_Text(col, row, fore, back, prompt);
  }
  key = Get_Key();
  if (shown > 0) Restore_Area(col, row, lastCol, row, saved, PromptCells);
}

// Scan lines carry only four bits; the bits above them (on a PC, the bit that
// hides the cursor) are not given back.
void Restore_Start_State() {
  Console_Set_Text_Mode(Screens.StartMode);
  Set_Cursor_Shape(Screens.StartShapeStart & ScanLineBits, Screens.StartShapeEnd & ScanLineBits);
}
