/*
 * Checks the numbered off-screen text screens against a headless PC. A typical test makes a screen
 * in a slot, selects it, draws into it through the writer, shows or copies it, and then compares
 * raw bytes of the screen, of video memory or of the recorded frames. Screens, Writer and Pc are
 * globals shared by the tests, so Start_Pc has to run before anything is drawn, and a test calls
 * it again when it needs other options or a fresh display. Columns and rows count from 1, and a
 * cell is two bytes, character and then attribute.
 */
#include "screen/virtual_screens.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/headless/headless_console.h"
#include "screen/screen_writer.h"

namespace {

// 25 rows of 80 two-byte cells, 4000 bytes. The ScreenRec in front of them is not included; heap
// checks add its size separately.
constexpr std::size_t CellBytes25 = 25 * 160;

// Copies the whole array, rows beyond the console's last included, so comparing two snapshots also
// catches a store below the shown rows.
std::vector<std::uint8_t> Video_Snapshot() { return {Pc.Video, Pc.Video + sizeof Pc.Video}; }

// A second call within a test starts over: the wipe test expects exactly 80 frames after each
// restart, and the CGA test exactly 2000 guarded accesses after its own.
void Start_Pc(const HeadlessOptions& options = {}) {
  Headless_Start(options);
  Console_Start();
  Init_Writer();
  Init_Screens();
}

// The slot must hold a screen and the row must lie within its LineCount, since nothing is checked
// here. Column 80 of row 25 gives 24 * 160 + 158 = 3998, the last cell of a 25-line screen.
const std::uint8_t* Cell_Of(std::uint8_t n, int col, int row) {
  return Screens.ScreenTable[n]->Cells + (row - 1) * 160 + (col - 1) * 2;
}

CellRec Screen_Cell(std::uint8_t n, int col, int row) {
  const std::uint8_t* cell = Cell_Of(n, col, row);
  return CellRec{cell[0], cell[1]};
}

CellRec Frame_Cell(const std::vector<std::uint8_t>& frame, int col, int row) {
  const std::size_t at = static_cast<std::size_t>((row - 1) * 160 + (col - 1) * 2);
  return CellRec{frame[at], frame[at + 1]};
}

// A character for every cell that tells its column and row apart, and no
// blank, so that the display's own blanks can never be mistaken for it.
char Pattern_Char(int col, int row) { return static_cast<char>(33 + (col * 7 + row * 3) % 90); }

// Fills the selected screen with the pattern through the writer.
void Draw_Pattern(int rows) {
  for (int row = 1; row <= rows; ++row) {
    std::string text;
    for (int col = 1; col <= 80; ++col) text += Pattern_Char(col, row);
    // The background changes from row to row (row 1 has attribute 0x1F, row 2 has 0x2F, row 8 has
    // 0x0F), so a copy that slips by one row shows in the attributes too.
    Put_Text(1, static_cast<std::uint8_t>(row), 15, static_cast<std::uint8_t>(row % 8), text);
  }
}

// A failed ASSERT_EQ leaves only this function, at the first wrong cell; the calling test runs on.
void Expect_Blank_Screen(std::uint8_t n, int rows) {
  for (int row = 1; row <= rows; ++row) {
    for (int col = 1; col <= 80; ++col) {
      ASSERT_EQ(Screen_Cell(n, col, row), (CellRec{' ', 0x0E})) << col << "," << row;
    }
  }
}

// Starts with the default options. Tests that need another mode, adapter or heap budget call
// Start_Pc again on top of this.
class VirtualScreensTest : public testing::Test {
 protected:
  void SetUp() override { Start_Pc(); }
};

TEST(InitScreens, RecordsTheConsolesStartState) {
  struct Case {
    std::uint16_t Mode;
    std::uint8_t Rows;
    std::uint8_t CursorStart, CursorEnd;
    std::uint8_t ShapeStart, ShapeEnd;
  };
  // Of each cursor byte the low four bits are expected to survive: 0x26 gives 6, 0xF7 gives 7 and
  // 0x20 gives 0, while 11 and 12 pass whole.
  const Case cases[] = {
      {ColourTextMode, 25, 6, 7, 6, 7},
      {MonoMode, 25, 11, 12, 11, 12},
      {ColourTextMode | Font8x8Flag, 50, 0x26, 0xF7, 6, 7},  // high bits dropped
      {2, 25, 0x20, 0x00, 0, 0},
  };
  for (const Case& c : cases) {
    HeadlessOptions options;
    options.Mode = c.Mode;
    options.Rows = c.Rows;
    options.CursorStart = c.CursorStart;
    options.CursorEnd = c.CursorEnd;
    Start_Pc(options);
    SCOPED_TRACE("mode " + std::to_string(c.Mode));
    EXPECT_EQ(Screens.StartMode, c.Mode);
    EXPECT_EQ(Screens.ConsoleRows, c.Rows);
    EXPECT_EQ(Screens.StartShapeStart, c.ShapeStart);
    EXPECT_EQ(Screens.StartShapeEnd, c.ShapeEnd);
    EXPECT_EQ(Screens.SelectedScreen, 0);
    EXPECT_EQ(Writer.OutputBuffer, Writer.VisibleBuffer);
  }
}

TEST_F(VirtualScreensTest, MakeScreenTakesRecordAndCellsAndBlanksThemWithoutSelecting) {
  const auto display = Video_Snapshot();
  Make_Screen(2, 25);
  ASSERT_NE(Screens.ScreenTable[2], nullptr);
  EXPECT_EQ(Screens.ScreenTable[2]->LineCount, 25);
  // An exact sum, so any further allocation made along the way would fail here.
  EXPECT_EQ(Heap_Bytes_In_Use(), sizeof(ScreenRec) + CellBytes25);
  Expect_Blank_Screen(2, 25);
  EXPECT_EQ(Screens.SelectedScreen, 0);
  EXPECT_EQ(Writer.OutputBuffer, Writer.VisibleBuffer);
  EXPECT_EQ(Video_Snapshot(), display);
}

TEST_F(VirtualScreensTest, MakingAScreenAgainReusesItAndBlanksAll2000Cells) {
  Make_Screen(2, 25);
  Select_Screen(2);
  Draw_Pattern(25);
  // Back to the display first, so that the last check can tell whether making the screen again
  // selects it.
  Use_Visible_Screen();
  const std::uint8_t* cells = Screens.ScreenTable[2]->Cells;
  const std::size_t inUse = Heap_Bytes_In_Use();

  Make_Screen(2, 25);
  EXPECT_EQ(Heap_Bytes_In_Use(), inUse);
  // The byte count would also match after a free and a new allocation; the same address rules out
  // a move to another block.
  EXPECT_EQ(Screens.ScreenTable[2]->Cells, cells);
  Expect_Blank_Screen(2, 25);
  EXPECT_EQ(Screens.SelectedScreen, 0);
}

TEST_F(VirtualScreensTest, MakingAScreenAgainWithOtherLinesKeepsItsRows) {
  Make_Screen(2, 25);
  const std::size_t inUse = Heap_Bytes_In_Use();
  Make_Screen(2, 50);
  EXPECT_EQ(Heap_Bytes_In_Use(), inUse);
  // The cells still have room for 25 rows. A LineCount of 50 would let later writes run past their
  // 4000 bytes.
  EXPECT_EQ(Screens.ScreenTable[2]->LineCount, 25);
  Expect_Blank_Screen(2, 25);
}

TEST_F(VirtualScreensTest, WhileAScreenIsSelectedWritesGoIntoItAndNotOntoTheDisplay) {
  Make_Screen(2, 25);
  const auto display = Video_Snapshot();
  Select_Screen(2);
  EXPECT_EQ(Screens.SelectedScreen, 2);
  EXPECT_EQ(Writer.OutputBuffer, Screens.ScreenTable[2]->Cells);

  Put_Text(5, 3, 15, 1, "Banner");
  Framed_Area(1, 10, 80, 13, 14, 4, 2);
  EXPECT_EQ(Video_Snapshot(), display);
  EXPECT_EQ(Screen_Cell(2, 5, 3), (CellRec{'B', 0x1F}));
  // Six letters from column 5 end at column 10.
  EXPECT_EQ(Screen_Cell(2, 10, 3), (CellRec{'r', 0x1F}));
  EXPECT_EQ(Screen_Cell(2, 1, 10), (CellRec{0xC9, 0x4E}));
  EXPECT_EQ(Screen_Cell(2, 80, 13), (CellRec{0xBC, 0x4E}));
  EXPECT_EQ(Screen_Cell(2, 40, 11), (CellRec{' ', 0x4E}));
  // The row just below the frame keeps the blank it was made with.
  EXPECT_EQ(Screen_Cell(2, 40, 14), (CellRec{' ', 0x0E}));

  Use_Visible_Screen();
  EXPECT_EQ(Screens.SelectedScreen, 0);
  Put_Text(5, 3, 15, 1, "Shown");
  EXPECT_EQ(Headless_Cell(5, 3), (CellRec{'S', 0x1F}));
  EXPECT_EQ(Screen_Cell(2, 5, 3), (CellRec{'B', 0x1F}));
}

TEST_F(VirtualScreensTest, WritesIntoASelectedScreenStopAtItsLastCell) {
  Make_Screen(3, 2);
  Select_Screen(3);
  // Columns 75 to 80 take six characters; the other four would land past the screen's last byte.
  Put_Text(75, 2, 15, 1, "0123456789");
  Clear_Area(1, 1, 80, 25, 15, 1);
  Framed_Area(1, 1, 80, 25, 15, 1, 2);
  // Under the address sanitizer any store past the 320 bytes shows; the
  // cells themselves show the frame cut to two rows.
  EXPECT_EQ(Screen_Cell(3, 1, 1).Char, 0xC9);
  EXPECT_EQ(Screen_Cell(3, 1, 2).Char, 0xBA);
  // The frame's bottom edge belongs to row 25, so row 2 shows its sides and interior and no
  // closing border.
  EXPECT_EQ(Screen_Cell(3, 40, 2), (CellRec{' ', 0x1F}));
}

// Each step's video memory against the plain computation, on an adapter
// whose cells are copied one by one behind the retrace wait and on those
// whose cells go in one block.
TEST_F(VirtualScreensTest, TheWipeEntersFromTheLeftOneColumnAStep) {
  struct Case {
    const char* Name;
    std::uint16_t Mode;
    AdapterKind Adapter;
  };
  for (const Case c : {Case{"EGA", ColourTextMode, AdapterKind::EgaClass},
                       Case{"CGA", ColourTextMode, AdapterKind::CgaClass},
                       Case{"mode 7", MonoMode, AdapterKind::EgaClass}}) {
    SCOPED_TRACE(c.Name);
    HeadlessOptions options;
    options.Mode = c.Mode;
    options.Adapter = c.Adapter;
    Start_Pc(options);
    Make_Screen(2, 25);
    Select_Screen(2);
    Draw_Pattern(25);
    // A known place for the cursor, so that the checks after the wipe can tell whether it moved.
    Console_Goto(10, 20);
    const auto before = Video_Snapshot();

    Show_Screen(2, 3);
    const auto& frames = Headless_Frames();
    ASSERT_EQ(frames.size(), 80u);
    for (int step = 1; step <= 80; ++step) {
      const auto& frame = frames[step - 1];
      for (int row = 1; row <= 25; ++row) {
        for (int col = 1; col <= 80; ++col) {
          const std::size_t at = static_cast<std::size_t>((row - 1) * 160 + (col - 1) * 2);
          // After a step the left columns show the screen's last ones. At step 3, display columns
          // 1 to 3 hold screen columns 78 to 80, and column 4 onward is still the old display.
          const CellRec expected = col <= step ? Screen_Cell(2, 80 - step + col, row)
                                               : CellRec{before[at], before[at + 1]};
          ASSERT_EQ(Frame_Cell(frame, col, row), expected)
              << "step " << step << " col " << col << " row " << row;
        }
      }
    }
    // Step 1: only column 1 changed, and it holds the screen's column 80.
    EXPECT_EQ(Frame_Cell(frames[0], 1, 1), Screen_Cell(2, 80, 1));
    EXPECT_EQ(Frame_Cell(frames[0], 2, 1), (CellRec{' ', 0x07}));
    // The last step: the display's rows are the screen's.
    EXPECT_TRUE(std::equal(frames[79].begin(), frames[79].end(), Screens.ScreenTable[2]->Cells));

    EXPECT_EQ(Screens.SelectedScreen, 2);  // still selected, cursor unmoved
    EXPECT_EQ(Writer.OutputBuffer, Screens.ScreenTable[2]->Cells);
    int col = 0, row = 0;
    Headless_Cursor(col, row);
    EXPECT_EQ(col, 10);
    EXPECT_EQ(row, 20);
    Put_Text(1, 1, 15, 1, "after");
    EXPECT_EQ(Screen_Cell(2, 1, 1).Char, 'a');
    // The display keeps the pattern's first character, 33 + 7 + 3 = 43, a plus sign.
    EXPECT_NE(Headless_Cell(1, 1).Char, 'a');
  }
}

TEST_F(VirtualScreensTest, TheWipeMakesOneRetraceWaitPerCellOnTheCga) {
  HeadlessOptions options;
  options.Adapter = AdapterKind::CgaClass;
  Start_Pc(options);
  Make_Screen(2, 25);
  EXPECT_EQ(Pc.GuardedAccesses, 2000u);  // the blanking
  Show_Screen(2, 3);
  // Step s writes s columns of 25 rows, so the wipe takes 25 * (1 + 2 + ... + 80) = 25 * 3240 =
  // 81000 accesses.
  EXPECT_EQ(Pc.GuardedAccesses, 2000u + 81000u);
  EXPECT_EQ(Pc.AccessesInRetrace, Pc.GuardedAccesses);
}

TEST_F(VirtualScreensTest, TheWipeWaitsForNothingOnAnEgaOrInMode7) {
  for (const std::uint16_t mode : {ColourTextMode, MonoMode}) {
    HeadlessOptions options;
    options.Mode = mode;
    Start_Pc(options);
    Make_Screen(2, 25);
    Show_Screen(2, 3);
    EXPECT_EQ(Pc.GuardedAccesses, 0u) << "mode " << mode;
    EXPECT_EQ(Headless_Frames().size(), 80u);
  }
}

TEST_F(VirtualScreensTest, OnA50RowConsoleA25LineScreenCoversOnlyItsOwnRows) {
  HeadlessOptions options;
  options.Mode = ColourTextMode | Font8x8Flag;
  options.Rows = 50;
  Start_Pc(options);
  ASSERT_EQ(Screens.ConsoleRows, 50);
  // Markers on the first row below the 25-line screen and on the console's last one.
  Put_Text(1, 26, 15, 1, "row 26");
  Put_Text(1, 50, 15, 1, "row 50");
  Make_Screen(2, 25);
  Select_Screen(2);
  Draw_Pattern(25);
  const auto before = Video_Snapshot();

  Show_Screen(2, 3);
  ASSERT_EQ(Headless_Frames().size(), 80u);
  const auto after = Video_Snapshot();
  EXPECT_TRUE(
      std::equal(after.begin(), after.begin() + CellBytes25, Screens.ScreenTable[2]->Cells));
  EXPECT_TRUE(std::equal(after.begin() + CellBytes25, after.end(), before.begin() + CellBytes25));
  EXPECT_EQ(Headless_Row_Text(26).substr(0, 6), "row 26");
  EXPECT_EQ(Headless_Row_Text(50).substr(0, 6), "row 50");
}

TEST_F(VirtualScreensTest, AnotherTransitionShowsTheScreenAtOnce) {
  Make_Screen(2, 25);
  Select_Screen(2);
  Draw_Pattern(25);
  // Transition 3 is the wipe with its 80 frames; 0 must give a single one.
  Show_Screen(2, 0);
  ASSERT_EQ(Headless_Frames().size(), 1u);
  EXPECT_TRUE(std::equal(Pc.Video, Pc.Video + CellBytes25, Screens.ScreenTable[2]->Cells));
}

TEST_F(VirtualScreensTest, AnEmptySlotOrAnUnknownNumberChangesNothing) {
  Make_Screen(2, 25);
  const auto before = Video_Snapshot();
  const std::size_t inUse = Heap_Bytes_In_Use();
  // 0 stands for the display in SelectedScreen, 3 and 10 are slots with nothing made in them, and
  // 11 and 255 are numbers for which no screen can be made.
  for (const std::uint8_t n : {0, 3, 10, 11, 255}) {
    Select_Screen(n);
    // The cast makes the number print as digits; a std::uint8_t would be streamed as a character.
    EXPECT_EQ(Screens.SelectedScreen, 0) << int(n);
    EXPECT_EQ(Writer.OutputBuffer, Writer.VisibleBuffer) << int(n);
    Show_Screen(n, 3);
    Blank_Screen(n);
    Copy_To_Visible(n, 1, 1, 80, 25, 1, 1);
  }
  Make_Screen(0, 25);
  Make_Screen(11, 25);
  // A valid slot, but a screen of no lines is refused.
  Make_Screen(4, 0);
  EXPECT_EQ(Video_Snapshot(), before);
  EXPECT_TRUE(Headless_Frames().empty());
  EXPECT_EQ(Heap_Bytes_In_Use(), inUse);
  EXPECT_EQ(Screens.ScreenTable[4], nullptr);

  Select_Screen(2);
  Select_Screen(3);  // an empty slot leaves output where it went
  EXPECT_EQ(Screens.SelectedScreen, 2);
  EXPECT_EQ(Writer.OutputBuffer, Screens.ScreenTable[2]->Cells);
}

TEST_F(VirtualScreensTest, AHeapTooSmallMakesNothingAndKeepsNothing) {
  struct Case {
    std::size_t Budget;
    bool Made;
  };
  const Case cases[] = {
      {0, false},
      {sizeof(ScreenRec) - 1, false},  // not even the record
      {sizeof(ScreenRec), false},      // the record, then no room for cells
      {sizeof(ScreenRec) + CellBytes25 - 1, false},
      {sizeof(ScreenRec) + CellBytes25, true},
  };
  for (const Case& c : cases) {
    HeadlessOptions options;
    options.HeapBudget = c.Budget;
    Start_Pc(options);
    Make_Screen(2, 25);
    SCOPED_TRACE("budget " + std::to_string(c.Budget));
    EXPECT_EQ(Screens.ScreenTable[2] != nullptr, c.Made);
    // When the cells do not fit, the record has to be given back as well: a budget one byte short
    // of the full size must still end with 0 bytes in use.
    EXPECT_EQ(Heap_Bytes_In_Use(), c.Made ? c.Budget : 0u);
    if (c.Made) continue;

    // Later calls behave as for an empty slot: drawing goes onto the display.
    Select_Screen(2);
    EXPECT_EQ(Screens.SelectedScreen, 0);
    Put_Text(1, 1, 15, 1, "banner");
    EXPECT_EQ(Headless_Row_Text(1).substr(0, 6), "banner");
    Show_Screen(2, 3);
    EXPECT_TRUE(Headless_Frames().empty());
  }
}

TEST_F(VirtualScreensTest, ABudgetCutLaterStillLetsAMadeScreenBeReused) {
  Make_Screen(2, 25);
  // Leaves no byte to spare, so making screen 2 again succeeds only if it allocates nothing more,
  // while slot 5 must stay empty.
  Heap_Set_Budget(Heap_Bytes_In_Use());
  Make_Screen(2, 25);
  ASSERT_NE(Screens.ScreenTable[2], nullptr);
  Make_Screen(5, 25);
  EXPECT_EQ(Screens.ScreenTable[5], nullptr);
  EXPECT_EQ(Heap_Bytes_In_Use(), sizeof(ScreenRec) + CellBytes25);
}

TEST_F(VirtualScreensTest, CopyToVisibleKeepsEachRowOfTheRectangleInItsRow) {
  Make_Screen(2, 25);
  Select_Screen(2);
  Draw_Pattern(25);
  const auto before = Video_Snapshot();

  // 80 columns put at column 41: only 40 fit, and nothing runs on into the
  // next display row.
  Copy_To_Visible(2, 1, 1, 80, 25, 41, 1);
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 40; ++col) {
      ASSERT_EQ(Headless_Cell(col, row), (CellRec{before[(row - 1) * 160 + (col - 1) * 2],
                                                  before[(row - 1) * 160 + (col - 1) * 2 + 1]}));
    }
    for (int col = 41; col <= 80; ++col) {
      // Display column 41 shows screen column 1 and column 80 shows column 40; screen columns 41
      // to 80 are dropped.
      ASSERT_EQ(Headless_Cell(col, row), Screen_Cell(2, col - 40, row));
    }
  }
}

TEST_F(VirtualScreensTest, CopyToVisibleReadsOnlyTheScreensOwnRowsAndColumns) {
  Make_Screen(3, 5);
  Select_Screen(3);
  Draw_Pattern(5);
  const auto before = Video_Snapshot();

  Copy_To_Visible(3, 70, 3, 200, 40, 1, 10);  // screen rows 3 to 5, columns 70 to 80
  for (int row = 10; row <= 12; ++row) {
    for (int col = 1; col <= 11; ++col) {
      // The rectangle is cut to 11 columns by 3 rows. Display cell 1,10 comes from screen cell
      // 70,3, hence the offsets 69 and 7.
      ASSERT_EQ(Headless_Cell(col, row), Screen_Cell(3, col + 69, row - 7)) << col << "," << row;
    }
    // Column 12 would have come from column 81, which in memory is the first cell of the next row.
    EXPECT_EQ(Headless_Cell(12, row), (CellRec{' ', 0x07}));
  }
  EXPECT_EQ(Headless_Row_Text(13), std::string(80, ' '));

  Start_Pc();
  Make_Screen(3, 5);
  // The new screen is blank, yet a stray copy would still show, because its blanks have attribute
  // 0x0E and the display's have 0x07.
  const auto fresh = Video_Snapshot();
  Copy_To_Visible(3, 0, 0, 0, 0, 0, 0);
  Copy_To_Visible(3, 1, 6, 80, 9, 1, 1);   // rows below the screen's last
  Copy_To_Visible(3, 1, 1, 80, 5, 81, 1);  // columns right of the display
  Copy_To_Visible(3, 1, 1, 80, 5, 1, 26);  // rows below the display
  EXPECT_EQ(Video_Snapshot(), fresh);
}

}  // namespace
