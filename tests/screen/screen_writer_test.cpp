/*
 * Checks the functions that write text, boxes and cleared areas into screen memory, and the cell
 * copies between screen and buffers, on an emulated PC. Start_Pc sets up a blank display of a
 * given mode, adapter and height, and tests call it again when a case needs a fresh one. Writes go
 * through the shared Writer record, whose output target is the display until Set_Output_Buffer
 * changes it. Results are read back as cells or row texts, and Video_Snapshot shows whether memory
 * outside the expected cells changed. The retrace tests read the counters in Pc, which tell how
 * many cell accesses waited and when they took place.
 */
#include "screen/screen_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "console/headless/headless_console.h"

namespace {

// Takes the whole of Pc.Video, not just the 4000 bytes of 25 rows, so that a write past the last
// visible cell shows up in a comparison.
std::vector<std::uint8_t> Video_Snapshot() { return {Pc.Video, Pc.Video + sizeof Pc.Video}; }

// The console must run before Init_Writer, which takes the buffer, its size and the need to wait
// from the current mode and adapter.
void Start_Pc(std::uint16_t mode = ColourTextMode, AdapterKind adapter = AdapterKind::EgaClass,
              std::uint8_t rows = 25) {
  HeadlessOptions options;
  options.Mode = mode;
  options.Adapter = adapter;
  options.Rows = rows;
  Headless_Start(options);
  Console_Start();
  Init_Writer();
}

// "ABC...Z" repeated to `length` characters.
std::string Letters(std::size_t length) {
  std::string text;
  for (std::size_t i = 0; i < length; ++i) text += static_cast<char>('A' + i % 26);
  return text;
}

// Gives each TEST_F a blank 25-row colour display that needs no retrace wait. Tests that need
// another mode or adapter use plain TEST and call Start_Pc themselves.
class ScreenWriterTest : public testing::Test {
 protected:
  void SetUp() override { Start_Pc(); }
};

TEST(MakeAttr, PutsForegroundLowAndBackgroundHigh) {
  struct Case {
    std::uint8_t Fore, Back, Expected;
  };
  // The value is background * 16 + foreground, cut to a byte: 9 * 16 + 15 = 0x9F, while 16 * 16 =
  // 0x100 leaves 0x00. The foreground is not masked, so 17 stays 0x11.
  const Case cases[] = {
      {7, 0, 0x07},  {14, 1, 0x1E}, {15, 9, 0x9F},
      {14, 0, 0x0E}, {0, 15, 0xF0}, {0, 16, 0x00},  // background bits beyond bit 7 are lost
      {17, 0, 0x11},  // a foreground above 15 runs into the background
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Make_Attr(c.Fore, c.Back), c.Expected) << int(c.Fore) << "," << int(c.Back);
  }
}

TEST(DetectAdapter, ChoosesTheBufferAndTheRetraceWaitFromModeAndAdapter) {
  struct Case {
    std::uint16_t Mode;
    AdapterKind Adapter;
    bool Colour;
    std::uint16_t Segment;
    bool Wait;
  };
  // The mode alone chooses the segment. Waiting needs both a colour mode and a CGA-class adapter,
  // so a monochrome mode never waits, whichever adapter is reported.
  const Case cases[] = {
      {MonoMode, AdapterKind::EgaClass, false, MonoSegment, false},
      {MonoMode, AdapterKind::CgaClass, false, MonoSegment, false},
      {ColourTextMode, AdapterKind::EgaClass, true, ColourSegment, false},
      {ColourTextMode, AdapterKind::CgaClass, true, ColourSegment, true},
      {2, AdapterKind::CgaClass, true, ColourSegment, true},
  };
  for (const Case& c : cases) {
    Start_Pc(c.Mode, c.Adapter);
    SCOPED_TRACE("mode " + std::to_string(c.Mode));
    EXPECT_EQ(Is_Colour_Display(), c.Colour);
    EXPECT_EQ(Writer.VisibleSegment, c.Segment);
    EXPECT_EQ(Writer.WaitForRetrace, c.Wait);
    EXPECT_EQ(Is_EGA_Class(), c.Adapter == AdapterKind::EgaClass);
    EXPECT_EQ(Writer.VisibleBuffer, Video_Buffer(c.Segment));
    EXPECT_EQ(Writer.VisibleCells, 2000u);
    // After the start the output target is the display itself, so the writing functions work
    // without a call to Set_Output_Buffer.
    EXPECT_EQ(Writer.OutputBuffer, Writer.VisibleBuffer);
    EXPECT_EQ(Writer.OutputCells, Writer.VisibleCells);
  }
}

TEST_F(ScreenWriterTest, PutTextWritesItsCellsAndLeavesTheCursor) {
  Console_Goto(5, 7);
  Put_Text(10, 3, 14, 1, "Hi\xFA");
  EXPECT_EQ(Headless_Cell(10, 3), (CellRec{'H', 0x1E}));
  EXPECT_EQ(Headless_Cell(11, 3), (CellRec{'i', 0x1E}));
  EXPECT_EQ(Headless_Cell(12, 3), (CellRec{0xFA, 0x1E}));
  // The cells on both sides of the text keep the blank in 0x07 of a fresh screen: exactly three
  // cells were written.
  EXPECT_EQ(Headless_Cell(9, 3), (CellRec{' ', 0x07}));
  EXPECT_EQ(Headless_Cell(13, 3), (CellRec{' ', 0x07}));
  int col = 0, row = 0;
  Headless_Cursor(col, row);
  EXPECT_EQ(col, 5);
  EXPECT_EQ(row, 7);
}

TEST_F(ScreenWriterTest, PutPlainUsesThePlainColours) {
  Writer.PlainFore = 11;
  Writer.PlainBack = 4;
  Put_Plain(1, 25, "ok");
  EXPECT_EQ(Headless_Cell(1, 25), (CellRec{'o', 0x4B}));
  EXPECT_EQ(Headless_Cell(2, 25), (CellRec{'k', 0x4B}));
  EXPECT_EQ(Writer.PlainFore, 11);  // the writer never changes them
  EXPECT_EQ(Writer.PlainBack, 4);
}

TEST_F(ScreenWriterTest, AnEmptyTextChangesNoCell) {
  // Compares all of video memory, because a write of one cell too many could land anywhere, not
  // just at the given position.
  const auto before = Video_Snapshot();
  Write_String(1, 1, 0x1E, "");
  Put_Text(40, 12, 15, 1, "");
  Put_Plain(1, 1, "");
  Put_Centred(12, 15, 1, "");
  EXPECT_EQ(Video_Snapshot(), before);
}

TEST_F(ScreenWriterTest, TextsOfMoreThan80CharactersWriteOnly80) {
  // 81 is the first length that has to be cut and 255 a far longer one. The row after each text
  // must stay blank, since a text that was not cut would run on into it.
  for (const std::size_t length : {81u, 100u, 255u}) {
    Start_Pc();
    const std::string text = Letters(length);
    Put_Text(1, 1, 15, 1, text);
    Put_Plain(1, 3, text);
    Put_Centred(5, 15, 1, text);
    for (const int row : {1, 3, 5}) {
      EXPECT_EQ(Headless_Row_Text(row), text.substr(0, 80)) << length << " row " << row;
      EXPECT_EQ(Headless_Row_Text(row + 1), std::string(80, ' ')) << length << " row " << row;
    }
  }
}

TEST_F(ScreenWriterTest, PutCentredStartsAtColumn40LessHalfTheLength) {
  struct Case {
    std::size_t Length;
    int FirstCol;
  };
  // The half is rounded down, so 26 and 27 both start at 40 - 13 = 27, and 78 and 79 both at 40 -
  // 39 = 1.
  const Case cases[] = {{1, 40}, {2, 39}, {14, 33}, {20, 30}, {26, 27}, {27, 27}, {78, 1}, {79, 1}};
  for (const Case& c : cases) {
    Start_Pc();
    const std::string text = Letters(c.Length);
    Put_Centred(12, 14, 1, text);
    const std::string expected = std::string(c.FirstCol - 1, ' ') + text +
                                 std::string(80 - (c.FirstCol - 1) - c.Length, ' ');
    EXPECT_EQ(Headless_Row_Text(12), expected) << "length " << c.Length;
    EXPECT_EQ(Headless_Cell(c.FirstCol, 12).Attr, 0x1E);
    EXPECT_EQ(Headless_Row_Text(11), std::string(80, ' '));
    EXPECT_EQ(Headless_Row_Text(13), std::string(80, ' '));
  }
}

TEST_F(ScreenWriterTest, ACentredTextOf80CharactersFillsItsRowExactly) {
  const std::string text = Letters(80);
  // The formula would give 40 - 40 = 0 here, and column 0 of row 12 is the last cell of row 11.
  // The text has to start in column 1 instead, or it would sit one cell too far left.
  Put_Centred(12, 14, 1, text);
  EXPECT_EQ(Headless_Row_Text(12), text);
  EXPECT_EQ(Headless_Row_Text(11), std::string(80, ' '));
  EXPECT_EQ(Headless_Row_Text(13), std::string(80, ' '));
}

TEST(RepeatChar, GivesCountCopiesUpTo80) {
  EXPECT_EQ(Repeat_Char(0, 'x').Str(), "");
  EXPECT_EQ(Repeat_Char(3, '\xCD').Str(), "\xCD\xCD\xCD");
  EXPECT_EQ(Repeat_Char(80, ' ').Str(), std::string(80, ' '));
  // Counts above 80 are cut to one full row.
  EXPECT_EQ(Repeat_Char(200, '-').Str(), std::string(80, '-'));
}

TEST_F(ScreenWriterTest, ClearAreaBlanksTheRectangleInItsColours) {
  Put_Text(1, 2, 15, 0, Letters(80));
  Put_Text(1, 3, 15, 0, Letters(80));
  Clear_Area(5, 2, 7, 3, 14, 1);
  for (const int row : {2, 3}) {
    // Both edge columns are cleared: 5 to 7 held E, F and G. The rest comes from position 26 on,
    // where the alphabet starts again.
    EXPECT_EQ(Headless_Row_Text(row), "ABCD   HIJKLMNOPQRSTUVWXYZ" + Letters(80).substr(26));
    EXPECT_EQ(Headless_Cell(5, row).Attr, 0x1E);
    EXPECT_EQ(Headless_Cell(7, row).Attr, 0x1E);
    EXPECT_EQ(Headless_Cell(8, row).Attr, 0x0F);
  }
}

TEST_F(ScreenWriterTest, ClearAreaCutsX2To80AndWritesNothingWhenY1IsBelowY2) {
  Put_Text(1, 4, 15, 0, Letters(80));
  Put_Text(1, 5, 15, 0, Letters(80));
  Clear_Area(70, 4, 85, 4, 14, 1);
  // Columns 70 to 80 are 11 cells. Without the cut, x2 = 85 would also clear the first five cells
  // of row 5.
  EXPECT_EQ(Headless_Row_Text(4), Letters(69) + std::string(11, ' '));
  EXPECT_EQ(Headless_Cell(80, 4).Attr, 0x1E);
  EXPECT_EQ(Headless_Row_Text(5), Letters(80));  // nothing ran on into the next row

  const auto before = Video_Snapshot();
  Clear_Area(1, 10, 80, 9, 14, 1);
  Clear_Area(10, 1, 9, 25, 14, 1);  // x2 < x1: no cell on any row
  EXPECT_EQ(Video_Snapshot(), before);
}

TEST_F(ScreenWriterTest, FramedAreaDrawsTheDoubleBorderAndBlanksTheInside) {
  // Row 2 holds letters to show that the inside is blanked, row 5 to show that nothing is written
  // below the frame.
  Put_Text(1, 2, 15, 0, Letters(80));
  Put_Text(1, 5, 15, 0, Letters(80));
  Framed_Area(1, 1, 80, 4, 14, 1, 2);
  const std::uint8_t attr = 0x1E;
  const std::string top = "\xC9" + std::string(78, '\xCD') + "\xBB";
  const std::string side = "\xBA" + std::string(78, ' ') + "\xBA";
  const std::string bottom = "\xC8" + std::string(78, '\xCD') + "\xBC";
  EXPECT_EQ(Headless_Row_Text(1), top);
  EXPECT_EQ(Headless_Row_Text(2), side);
  EXPECT_EQ(Headless_Row_Text(3), side);
  EXPECT_EQ(Headless_Row_Text(4), bottom);
  for (int row = 1; row <= 4; ++row) {
    for (int col = 1; col <= 80; ++col) {
      ASSERT_EQ(Headless_Cell(col, row).Attr, attr) << col << "," << row;
    }
  }
  EXPECT_EQ(Headless_Row_Text(5), Letters(80));
}

TEST_F(ScreenWriterTest, DrawBoxLeavesTheInsideAsItWas) {
  Put_Text(1, 11, 15, 0, Letters(80));
  Draw_Box(10, 10, 14, 12, 14, 1, 2);
  EXPECT_EQ(Headless_Row_Text(10).substr(9, 5), "\xC9\xCD\xCD\xCD\xBB");
  // Columns 11 to 13 of row 11 still hold K, L and M in their old attribute; this is the
  // difference from Framed_Area, which blanks them.
  EXPECT_EQ(Headless_Row_Text(11).substr(9, 5), "\xBAKLM\xBA");
  EXPECT_EQ(Headless_Row_Text(12).substr(9, 5), "\xC8\xCD\xCD\xCD\xBC");
  EXPECT_EQ(Headless_Cell(11, 11).Attr, 0x0F);
}

TEST_F(ScreenWriterTest, TheSmallestBoxesHaveNoSidesOrNoEdges) {
  Draw_Box(1, 1, 3, 2, 7, 0, 2);    // y2 = y1 + 1: no side rows
  Draw_Box(10, 5, 11, 7, 7, 0, 2);  // x2 = x1 + 1: empty edges
  EXPECT_EQ(Headless_Row_Text(1).substr(0, 4), "\xC9\xCD\xBB ");
  EXPECT_EQ(Headless_Row_Text(2).substr(0, 4), "\xC8\xCD\xBC ");
  EXPECT_EQ(Headless_Row_Text(5).substr(8, 4), " \xC9\xBB ");
  EXPECT_EQ(Headless_Row_Text(6).substr(8, 4), " \xBA\xBA ");
  EXPECT_EQ(Headless_Row_Text(7).substr(8, 4), " \xC8\xBC ");
}

TEST_F(ScreenWriterTest, AnotherBorderStyleDrawsNoOutline) {
  const auto before = Video_Snapshot();
  // Only the style value differs from the calls that draw a double border; with 1, not even the
  // corners appear.
  Draw_Box(1, 1, 10, 5, 14, 1, 1);
  EXPECT_EQ(Video_Snapshot(), before);
}

TEST_F(ScreenWriterTest, ATextRunsOnInMemoryButNeverPastTheLastCell) {
  // Unlike rectangles, text is addressed as one run of cells: six characters fill columns 75 to 80
  // and the other four go to row 2. In row 25 those four have no cell and are dropped.
  Put_Text(75, 1, 15, 0, "0123456789");
  EXPECT_EQ(Headless_Row_Text(1).substr(74), "012345");
  EXPECT_EQ(Headless_Row_Text(2).substr(0, 5), "6789 ");

  const auto before = Video_Snapshot();
  Put_Text(75, 25, 15, 0, "0123456789");
  Put_Text(1, 26, 15, 0, "below");
  Put_Text(1, 255, 15, 0, "far below");
  auto after = Video_Snapshot();
  EXPECT_EQ(Headless_Row_Text(25).substr(74), "012345");
  // The PC keeps more video memory than 25 rows use: none of it is touched.
  EXPECT_TRUE(std::equal(after.begin() + 4000, after.end(), before.begin() + 4000));
}

TEST_F(ScreenWriterTest, CellsBeforeTheFirstAreSkipped) {
  Put_Text(0, 1, 15, 0, "xabc");  // column 0 of row 1 lies before the screen
  EXPECT_EQ(Headless_Row_Text(1).substr(0, 4), "abc ");
  Put_Text(0, 3, 15, 0, "yz");  // column 0 of row 3 is the last cell of row 2
  EXPECT_EQ(Headless_Cell(80, 2).Char, 'y');
  EXPECT_EQ(Headless_Cell(1, 3).Char, 'z');
  const auto before = Video_Snapshot();
  // Row 0 lies 80 cells before the screen, so the eight characters would take cells -80 to -73 and
  // none reaches the first row.
  Put_Text(1, 0, 15, 0, "row zero");
  EXPECT_EQ(Video_Snapshot(), before);
}

TEST_F(ScreenWriterTest, RectanglesAreCutToTheScreen) {
  const auto before = Video_Snapshot();
  // All four edges of this frame lie outside the screen, so no border shows and only the blanked
  // inside is left, in attribute 0x1E.
  Framed_Area(-5, -5, 100, 60, 14, 1, 2);
  auto after = Video_Snapshot();
  EXPECT_TRUE(std::equal(after.begin() + 4000, after.end(), before.begin() + 4000));
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(Headless_Row_Text(row), std::string(80, ' '));
  EXPECT_EQ(Headless_Cell(1, 1).Attr, 0x1E);

  Start_Pc();
  const auto fresh = Video_Snapshot();
  // Coordinates at the ends of the 16-bit range must not wrap round into the screen when the
  // width, the height or a neighbouring column is worked out.
  Framed_Area(32767, 32767, 32767, 32767, 14, 1, 2);
  Framed_Area(-32768, -32768, -32768, -32768, 14, 1, 2);
  Clear_Area(-32768, 26, 32767, 32767, 14, 1);
  EXPECT_EQ(Video_Snapshot(), fresh);

  // Row 24 shows the top edge from column 75 to 80, row 25 a left side only, as the right one
  // belongs in column 84. Column 81 of row 24 would be the first cell of row 25 in memory, which
  // has to stay blank.
  Framed_Area(75, 24, 84, 30, 14, 1, 2);  // corners past column 80 do not wrap
  EXPECT_EQ(Headless_Row_Text(24).substr(74), "\xC9\xCD\xCD\xCD\xCD\xCD");
  EXPECT_EQ(Headless_Row_Text(25).substr(74), "\xBA     ");
  EXPECT_EQ(Headless_Cell(1, 25), (CellRec{' ', 0x07}));
}

// A target of three cells between guard bytes, as a small virtual screen.
struct GuardedTargetRec {
  // Arrays of bytes need no padding between them, so the guards touch the cells on both sides and
  // a write even one byte off is caught.
  std::uint8_t Before[16];
  std::uint8_t Cells[6];
  std::uint8_t After[16];
};

TEST_F(ScreenWriterTest, WritesGoToTheOutputTargetAndNeverPastIt) {
  GuardedTargetRec target;
  std::memset(&target, 0xAA, sizeof target);
  const auto display = Video_Snapshot();
  Set_Output_Buffer(target.Cells, 3);
  Put_Text(1, 1, 15, 1, "longer than three");
  Clear_Area(1, 1, 80, 25, 14, 1);
  Framed_Area(1, 1, 80, 25, 14, 1, 2);
  // Written last, it checks the lower end of the target: x belongs one cell before it and is
  // skipped, y goes into the first cell over the frame's corner.
  Put_Text(0, 1, 15, 1, "xy");
  EXPECT_EQ(Video_Snapshot(), display);
  for (const std::uint8_t byte : target.Before) EXPECT_EQ(byte, 0xAA);
  for (const std::uint8_t byte : target.After) EXPECT_EQ(byte, 0xAA);
  EXPECT_EQ(target.Cells[0], 'y');
  EXPECT_EQ(target.Cells[1], 0x1F);
  // Of the whole-screen frame only the start of its top edge lies in the
  // target's one short row.
  EXPECT_EQ(target.Cells[2], 0xCD);
  EXPECT_EQ(target.Cells[4], 0xCD);
}

TEST_F(ScreenWriterTest, NoTargetMeansNoWrite) {
  const auto before = Video_Snapshot();
  // The count still says 2000 cells, so it is the null pointer alone that must stop the writes.
  Set_Output_Buffer(nullptr, 2000);
  Put_Text(1, 1, 15, 1, "nowhere");
  Clear_Area(1, 1, 80, 25, 14, 1);
  EXPECT_EQ(Video_Snapshot(), before);
}

TEST_F(ScreenWriterTest, CellCopiesRunBothWaysInAscendingOrder) {
  Put_Text(1, 1, 14, 1, "ABCDE");
  std::uint8_t saved[10] = {};
  Fetch_Cells(Writer.VisibleBuffer, saved, 5);
  // The literal is split after each attribute because a hex escape takes all the hex digits that
  // follow: in \x1EB the B would become part of the number.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(saved), 10),
            "A\x1E"
            "B\x1E"
            "C\x1E"
            "D\x1E"
            "E\x1E");

  // A row is 160 bytes, so ten rows on is row 11, column 1.
  Store_Cells(saved, Writer.VisibleBuffer + 10 * 160, 5);
  EXPECT_EQ(Headless_Row_Text(11).substr(0, 6), "ABCDE ");
  EXPECT_EQ(Headless_Cell(5, 11), (CellRec{'E', 0x1E}));

  const auto before = Video_Snapshot();
  Store_Cells(saved, Writer.VisibleBuffer, 0);
  EXPECT_EQ(Video_Snapshot(), before);
}

// Cells copied onto cells they overlap go one at a time from the first, as
// the PC's copy runs: a copy one cell on repeats the first cell.
TEST_F(ScreenWriterTest, ACellCopyOntoItselfRunsInAscendingOrder) {
  Put_Text(1, 1, 14, 1, "ABCDE");
  Store_Cells(Writer.VisibleBuffer, Writer.VisibleBuffer + 2, 4);
  EXPECT_EQ(Headless_Row_Text(1).substr(0, 6), "AAAAA ");
  Put_Text(1, 2, 14, 1, "ABCDE");
  // Copying one cell back shifts the text to the left: each source cell is read before it is
  // overwritten. The fifth cell is no target and keeps its E, hence the second E.
  Store_Cells(Writer.VisibleBuffer + 160 + 2, Writer.VisibleBuffer + 160, 4);
  EXPECT_EQ(Headless_Row_Text(2).substr(0, 6), "BCDEE ");
}

TEST_F(ScreenWriterTest, CellCopiesStopAtTheEndOfTheirScreen) {
  const std::uint8_t cells[10] = {'1', 0x1E, '2', 0x1E, '3', 0x1E, '4', 0x1E, '5', 0x1E};
  const auto before = Video_Snapshot();
  // Cell 1999 is the last of the 2000, so one of the five cells fits and the other four are
  // dropped.
  Store_Cells(cells, Writer.VisibleBuffer + 1999 * 2, 5);
  auto after = Video_Snapshot();
  EXPECT_EQ(Headless_Cell(80, 25), (CellRec{'1', 0x1E}));
  EXPECT_TRUE(std::equal(after.begin() + 4000, after.end(), before.begin() + 4000));

  std::uint8_t fetched[10];
  std::memset(fetched, 0xAA, sizeof fetched);
  // Reading stops at the same place: the first cell arrives, and from byte 2 on the buffer keeps
  // its 0xAA.
  Fetch_Cells(Writer.VisibleBuffer + 1999 * 2, fetched, 5);
  EXPECT_EQ(fetched[0], '1');
  EXPECT_EQ(fetched[2], 0xAA);

  // Memory that is neither the display nor the output target is no screen.
  std::uint8_t elsewhere[10];
  std::memset(elsewhere, 0x55, sizeof elsewhere);
  Store_Cells(cells, elsewhere, 5);
  Fetch_Cells(elsewhere, fetched, 5);
  for (const std::uint8_t byte : elsewhere) EXPECT_EQ(byte, 0x55);
  // Still the value from the earlier fetch; a copy from elsewhere would have left 0x55 here.
  EXPECT_EQ(fetched[0], '1');
}

TEST(RetraceWait, EveryCellAccessOnTheCgaIsGuardedAndInRetrace) {
  Start_Pc(ColourTextMode, AdapterKind::CgaClass);
  Put_Text(1, 1, 15, 1, "0123456789");
  EXPECT_EQ(Pc.GuardedAccesses, 10u);
  EXPECT_EQ(Pc.AccessesInRetrace, 10u);

  Clear_Area(1, 1, 80, 25, 14, 1);
  // The count runs on from the 10 cells of the text: 80 * 25 = 2000 more make 2010.
  EXPECT_EQ(Pc.GuardedAccesses, 2010u);

  Framed_Area(1, 1, 80, 4, 14, 1, 2);  // 80 + 80 + 2 x 2 sides + 2 x 78 inside
  EXPECT_EQ(Pc.GuardedAccesses, 2010u + 320u);

  std::uint8_t buffer[40];
  Fetch_Cells(Writer.VisibleBuffer, buffer, 20);
  Store_Cells(buffer, Writer.VisibleBuffer + 160, 20);
  // Each copy waits once a cell, on the screen side only: 2330 + 20 + 20 = 2370.
  EXPECT_EQ(Pc.GuardedAccesses, 2370u);
  EXPECT_EQ(Pc.AccessesInRetrace, Pc.GuardedAccesses);
  EXPECT_FALSE(Pc.InterruptsOff);
}

// The emulated CGA shows a horizontal retrace on status reads 5 to 7 of each
// 8, and a vertical retrace on reads 240 to 255 of each 256. A cell access
// must wait for the start of a horizontal retrace (one already under way may
// end any moment) but may go at once in a vertical retrace.
TEST(RetraceWait, AccessesWaitForTheStartOfAHorizontalRetrace) {
  Start_Pc(ColourTextMode, AdapterKind::CgaClass);
  int horizontal = 0, vertical = 0;
  for (int i = 0; i < 600; ++i) {
    Put_Text(static_cast<std::uint8_t>(i % 80 + 1), 1, 15, 1, "x");
    // StatusReads counts the reads made so far, so the last one has that number less 1, counted
    // from 0 as in the rule above.
    const std::uint32_t lastRead = Pc.StatusReads - 1;
    if (lastRead % 256 >= 240) {
      ++vertical;
    } else {
      // Only the first read of a retrace will do. After an access at read 5, reads 6 and 7 still
      // show that retrace, so the next access has to wait for read 13.
      ASSERT_EQ(lastRead % 8, 5u) << "access " << i;
      ++horizontal;
    }
  }
  // Both counts must be above 0, or the loop would have tested only one of the two ways to go
  // ahead.
  EXPECT_GT(horizontal, 0);
  EXPECT_GT(vertical, 0);
}

TEST(RetraceWait, NoAccessIsGuardedWhereNothingWaits) {
  struct Case {
    std::uint16_t Mode;
    AdapterKind Adapter;
  };
  for (const Case c :
       {Case{ColourTextMode, AdapterKind::EgaClass}, Case{MonoMode, AdapterKind::CgaClass},
        Case{MonoMode, AdapterKind::EgaClass}}) {
    Start_Pc(c.Mode, c.Adapter);
    Put_Text(1, 1, 15, 1, "0123456789");
    Framed_Area(1, 1, 80, 25, 14, 1, 2);
    std::uint8_t buffer[40];
    Fetch_Cells(Writer.VisibleBuffer, buffer, 20);
    Store_Cells(buffer, Writer.VisibleBuffer + 160, 20);
    // No status read at all means that the waiting path is not entered, while the corner character
    // shows that the frame was still drawn.
    EXPECT_EQ(Pc.GuardedAccesses, 0u) << "mode " << c.Mode;
    EXPECT_EQ(Pc.StatusReads, 0u) << "mode " << c.Mode;
    EXPECT_EQ(Headless_Cell(1, 1).Char, 0xC9);
  }
}

TEST(ScreenWriterRows, A50RowDisplayIsWrittenToTheEnd) {
  Start_Pc(ColourTextMode | Font8x8Flag, AdapterKind::EgaClass, 50);
  EXPECT_EQ(Writer.VisibleCells, 4000u);
  Put_Text(1, 50, 15, 1, "last");
  // The bottom edge would be in row 60, so row 50 is an ordinary side row: its border and blanks
  // replace the word written there, which shows that clipping goes by the real height and not by
  // 25 rows.
  Framed_Area(1, 1, 80, 60, 14, 1, 2);
  EXPECT_EQ(Headless_Row_Text(50).substr(0, 5), "\xBA    ");
  EXPECT_EQ(Headless_Cell(80, 50).Char, 0xBA);
}

}  // namespace
