// Off-screen copies of the text screen. A screen's record and cells come from
// the heap and stay until the program ends; selecting a screen points the
// screen writer's output at its cells.
#include "screen/virtual_screens.h"

#include <new>

#include "console/public/pc_console.h"
#include "screen/screen_writer.h"

ScreensStateRec Screens;

namespace {

constexpr std::uint8_t TransitionWipeFromLeft = 3;
constexpr std::uint8_t BlankFore = 14;  // yellow on black: attribute 0Eh
constexpr std::uint8_t BlankBack = 0;

// The made screen in slot n, or nullptr for an empty slot or a number
// outside 1 to MaxScreens.
ScreenRec* Made_Screen(std::uint8_t n) {
  if (n < 1 || n > MaxScreens) return nullptr;
  return Screens.ScreenTable[n];
}

std::size_t Screen_Cells(const ScreenRec& screen) {
  return static_cast<std::size_t>(screen.LineCount) * ScreenColumns;
}

std::size_t Screen_Bytes(std::uint8_t lines) { return static_cast<std::size_t>(lines) * RowBytes; }

// Takes a record and its cells from the heap, each after a check of the
// largest free block; gives the record back when the cells do not fit.
ScreenRec* Allocate_Screen(std::uint8_t lines) {
  if (Heap_Max_Available() < sizeof(ScreenRec)) return nullptr;
  void* record = Heap_Allocate(sizeof(ScreenRec));
  if (!record) return nullptr;
  if (Heap_Max_Available() < Screen_Bytes(lines)) {
    Heap_Release(record, sizeof(ScreenRec));
    return nullptr;
  }
  auto* cells = static_cast<std::uint8_t*>(Heap_Allocate(Screen_Bytes(lines)));
  if (!cells) {
    Heap_Release(record, sizeof(ScreenRec));
    return nullptr;
  }
  ScreenRec* screen = new (record) ScreenRec;
  screen->LineCount = lines;
  screen->Cells = cells;
  return screen;
}

// The wipe from the left edge: step k brings the screen's columns k to 80
// into the display's columns 1 to 81 - k, and each step is shown.
void Wipe_From_Left(std::uint8_t n, std::uint8_t rows) {
  for (int k = ScreenColumns; k >= 1; --k) {
    Copy_To_Visible(n, static_cast<std::uint8_t>(k), 1, ScreenColumns, rows, 1, 1);
    Display_Frame_Done();
  }
}

}  // namespace

// The slots are only marked empty: this runs once, before any screen is made.
void Init_Screens() {
  for (ScreenRec*& slot : Screens.ScreenTable) slot = nullptr;
  Screens.SelectedScreen = 0;
  Screens.StartMode = Console_Text_Mode();
  Screens.ConsoleRows = Console_Window_Bottom();
  std::uint8_t mode = 0, page = 0;
  Video_Read_Mode(mode, page);
  std::uint8_t start = 0, end = 0, row0 = 0, col0 = 0;
  Video_Read_Cursor(page, start, end, row0, col0);
  Screens.StartShapeStart = start & 0x0F;
  Screens.StartShapeEnd = end & 0x0F;
}

// A screen that is made already keeps the rows it was made with (its cells
// hold no more), whatever `lines` asks for now. A screen of 0 lines would
// hold nothing and is not made.
void Make_Screen(std::uint8_t n, std::uint8_t lines) {
  if (n < 1 || n > MaxScreens) return;
  if (!Screens.ScreenTable[n]) {
    if (lines == 0) return;
    Screens.ScreenTable[n] = Allocate_Screen(lines);
    if (!Screens.ScreenTable[n]) return;
  }
  Blank_Screen(n);
}

void Select_Screen(std::uint8_t n) {
  ScreenRec* screen = Made_Screen(n);
  if (!screen) return;
  Set_Output_Buffer(screen->Cells, Screen_Cells(*screen));
  Screens.SelectedScreen = n;
}

void Use_Visible_Screen() {
  Set_Output_Buffer(Writer.VisibleBuffer, Writer.VisibleCells);
  Screens.SelectedScreen = 0;
}

// Transition 3 wipes the screen in from the left edge; any other transition
// shows it at once. Only the rows that both the screen and the console have
// are copied; the display's rows below a shorter screen are left alone.
void Show_Screen(std::uint8_t n, std::uint8_t transition) {
  ScreenRec* screen = Made_Screen(n);
  if (!screen) return;
  const std::uint8_t rows =
      Screens.ConsoleRows < screen->LineCount ? Screens.ConsoleRows : screen->LineCount;
  if (transition == TransitionWipeFromLeft) {
    Wipe_From_Left(n, rows);
  } else {
    Copy_To_Visible(n, 1, 1, ScreenColumns, rows, 1, 1);
    Display_Frame_Done();
  }
}

void Blank_Screen(std::uint8_t n) {
  ScreenRec* screen = Made_Screen(n);
  if (!screen) return;
  std::uint8_t* const keptBuffer = Writer.OutputBuffer;
  const std::size_t keptCells = Writer.OutputCells;
  Set_Output_Buffer(screen->Cells, Screen_Cells(*screen));
  Clear_Area(1, 1, ScreenColumns, screen->LineCount, BlankFore, BlankBack);
  Set_Output_Buffer(keptBuffer, keptCells);
}

// The rectangle is cut to the cells that exist on both sides: the screen's
// columns 1 to 80 and rows 1 to its line count, the display's columns 1 to 80
// and its rows. A row of the rectangle never runs on into the next row.
void Copy_To_Visible(std::uint8_t n, std::uint8_t x1, std::uint8_t y1, std::uint8_t x2,
                     std::uint8_t y2, std::uint8_t col, std::uint8_t row) {
  ScreenRec* screen = Made_Screen(n);
  if (!screen || !Writer.VisibleBuffer) return;
  int fromCol = x1, toCol = col, width = x2 - x1 + 1;
  if (fromCol < 1) {
    width -= 1 - fromCol;
    toCol += 1 - fromCol;
    fromCol = 1;
  }
  if (toCol < 1) {
    width -= 1 - toCol;
    fromCol += 1 - toCol;
    toCol = 1;
  }
  if (fromCol + width - 1 > ScreenColumns) width = ScreenColumns - fromCol + 1;
  if (toCol + width - 1 > ScreenColumns) width = ScreenColumns - toCol + 1;
  if (width <= 0) return;

  const int displayRows = static_cast<int>(Writer.VisibleCells / ScreenColumns);
  for (int r = y1; r <= y2; ++r) {
    const int toRow = row + r - y1;
    if (r < 1 || r > screen->LineCount || toRow < 1 || toRow > displayRows) continue;
    const std::uint8_t* from = screen->Cells + (r - 1) * RowBytes + (fromCol - 1) * 2;
    std::uint8_t* to = Writer.VisibleBuffer + (toRow - 1) * RowBytes + (toCol - 1) * 2;
    Store_Cells(from, to, static_cast<std::uint16_t>(width));
  }
}
