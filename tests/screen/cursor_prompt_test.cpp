/*
 * Checks a key prompt, the saving and restoring of screen rectangles, cursor control and the
 * return to the start state, using a headless console in place of a real display. Start_Console
 * comes first, as it rebuilds the console and empties the shared list SeenWhileWaiting. Tests that
 * compare cells then paint a computed pattern, and prompt tests queue a key before calling
 * Run_Prompt. A watcher copies the screen at each wait for input, so a test can compare both what
 * was visible during the prompt and what is left afterwards with the pattern.
 */
#include "screen/cursor_prompt.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console/headless/headless_console.h"
#include "console/pc/console_backend.h"
#include "console/public/pc_console.h"
#include "keyboard/key_input.h"
#include "screen/screen_writer.h"
#include "screen/virtual_screens.h"

namespace {

using Cells = std::vector<std::uint8_t>;

Cells Screen_Copy() {
  const std::uint8_t* video = Video_Buffer(ColourSegment);
  // A cell takes two bytes, character then attribute, hence the doubling. The bytes are copied
  // because the video buffer changes again once the prompt restores the screen.
  return Cells(video, video + Video_Buffer_Cells() * 2);
}

// A copy of the screen each time the program waits for input: what the user saw.
std::vector<Cells> SeenWhileWaiting;

// Tests with several cases call this once per case, so the list of seen screens must be emptied
// here. The watcher is installed last, after the set-up calls.
void Start_Console(const HeadlessOptions& options = {}) {
  Headless_Start(options);
  Console_Start();
  Init_Writer();
  Init_Keyboard();
  Init_Screens();
  SeenWhileWaiting.clear();
  Headless_Watch_Waits([] { SeenWhileWaiting.push_back(Screen_Copy()); });
}

// A different character and attribute in every cell, so that any cell moved,
// lost or overwritten shows.
std::uint8_t Pattern_Char(int col, int row) {
  // The result stays within 33 to 122, so it is never a space (32) or the Mark byte 0xEE (238).
  // Column 1 of row 1 gives 33 + 10 = 43, '+'.
  return static_cast<std::uint8_t>(33 + (col * 3 + row * 7) % 90);
}
std::uint8_t Pattern_Attr(int col, int row) {
  // The cast keeps the low eight bits: column 80 of row 25 gives 400 + 275 = 675, stored as 163.
  return static_cast<std::uint8_t>(col * 5 + row * 11);
}

void Fill_Pattern() {
  std::uint8_t* video = Video_Buffer(ColourSegment);
  // The row count follows the buffer size, with 80 columns assumed: 2000 cells give 25 rows.
  const int rows = static_cast<int>(Video_Buffer_Cells() / 80);
  for (int row = 1; row <= rows; ++row) {
    for (int col = 1; col <= 80; ++col) {
      // Columns and rows count from 1 but the buffer from 0, so column 1 of row 2 starts at byte
      // (80 + 0) * 2 = 160.
      std::uint8_t* cell = video + ((row - 1) * 80 + (col - 1)) * 2;
      cell[0] = Pattern_Char(col, row);
      cell[1] = Pattern_Attr(col, row);
    }
  }
}

CellRec Cell_In(const Cells& screen, int col, int row) {
  // Uses the same layout as Fill_Pattern. The last cell of a 25-row screen, column 80 of row 25,
  // is at (1920 + 79) * 2 = 3998.
  const std::size_t at = static_cast<std::size_t>((row - 1) * 80 + (col - 1)) * 2;
  return CellRec{screen[at], screen[at + 1]};
}

CellRec Pattern_Cell(int col, int row) {
  return CellRec{Pattern_Char(col, row), Pattern_Attr(col, row)};
}

// Every cell of `screen` outside columns firstCol..lastCol of `textRow` holds
// the pattern; those inside hold `text` in `attr`.
void Expect_Text_On_Pattern(const Cells& screen, int firstCol, int textRow, const std::string& text,
                            std::uint8_t attr) {
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) {
      // Offset into the text, negative to the left of it. It is tested against zero before it
      // indexes the text, and the size is cast to int to keep the comparison signed.
      const int index = col - firstCol;
      const bool inText = row == textRow && index >= 0 && index < static_cast<int>(text.size());
      const CellRec expected =
          inText ? CellRec{static_cast<std::uint8_t>(text[index]), attr} : Pattern_Cell(col, row);
      // A failed ASSERT leaves only this helper, so the calling test carries on with its next
      // statement.
      ASSERT_EQ(Cell_In(screen, col, row), expected) << "column " << col << ", row " << row;
    }
  }
}

// Row 0 matches no row of the loop, so the whole screen is expected to hold the pattern.
void Expect_Pattern() { Expect_Text_On_Pattern(Screen_Copy(), 0, 0, "", 0); }

struct PromptRunRec {
  // No 8-bit key code equals -1, so this value remains only when Prompt_Key did not return.
  int Key = -1;
  bool Ended = false, Exhausted = false;
};

PromptRunRec Run_Prompt(std::uint8_t col, std::uint8_t row, std::uint8_t fore, std::uint8_t back,
                        const std::string& text) {
  PromptRunRec run;
  // The prompt runs inside Headless_Run, which reports whether the program ended or the scripted
  // keys ran out. The key is copied out only after Prompt_Key returns.
  const HeadlessEndRec end = Headless_Run([&] {
    std::uint8_t key = 0;
    Prompt_Key(col, row, fore, back, text, key);
    run.Key = key;
  });
  run.Ended = end.Ended;
  run.Exhausted = end.ScriptExhausted;
  return run;
}

std::string Letters(std::size_t count) {
  std::string text;
  // The alphabet repeats after 26 letters, so a shifted or wrongly cut text shows: the 80th letter
  // is 'b', the 81st 'c'.
  for (std::size_t i = 0; i < count; ++i) text += static_cast<char>('a' + i % 26);
  return text;
}

// ---------------------------------------------------------------- the prompt

TEST(PromptKey, ShowsTheTextAndPutsBackExactlyTheCellsUnderIt) {
  Start_Console();
  Fill_Pattern();
  // This position and the block shape are expected again at the end, so the prompt must leave the
  // cursor as it found it.
  Move_Cursor(5, 7);
  Set_Block_Cursor();
  Headless_Extended(68);  // F10
  const std::string text = Letters(40);
  const PromptRunRec run = Run_Prompt(1, 25, 14, 1, text);
  EXPECT_FALSE(run.Ended || run.Exhausted);
  // A key without a character is reported as its scan code plus 128: 68 + 128 = 196.
  EXPECT_EQ(run.Key, 196);
  ASSERT_EQ(SeenWhileWaiting.size(), 1u);
  // The attribute holds the background in the high four bits and the foreground in the low four: 1
  // * 16 + 14 = 0x1E.
  Expect_Text_On_Pattern(SeenWhileWaiting[0], 1, 25, text, 0x1E);
  Expect_Pattern();
  int col = 0, row = 0, start = 0, end = 0;
  Headless_Cursor(col, row);
  Headless_Cursor_Shape(start, end);
  EXPECT_EQ(col, 5);
  EXPECT_EQ(row, 7);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 7);
}

TEST(PromptKey, ReturnsWhateverKeyIsPressed) {
  struct Case {
    std::uint8_t Char, Scan;
    int Code;
  };
  // A non-zero character is returned as it is and the scan code ignored. With character 0 the
  // result is the scan code plus 128: 83 gives 211 and 18 gives 146.
  for (const Case c : {Case{'y', 21, 'y'}, Case{'N', 49, 'N'}, Case{27, 1, 27}, Case{0, 83, 211},
                       Case{0, 18, 146}, Case{13, 28, 13}}) {
    Start_Console();
    Fill_Pattern();
    Headless_Key(c.Char, c.Scan);
    const PromptRunRec run = Run_Prompt(20, 12, 0, 7, Letters(23));
    EXPECT_EQ(run.Key, c.Code);
    Expect_Pattern();
  }
}

TEST(PromptKey, ALongTextShowsOnlyItsFirst80Characters) {
  Start_Console();
  Fill_Pattern();
  Headless_Type("x");
  const std::string text = Letters(100);
  const PromptRunRec run = Run_Prompt(1, 3, 15, 4, text);
  EXPECT_EQ(run.Key, 'x');
  ASSERT_EQ(SeenWhileWaiting.size(), 1u);
  // The 20 letters that do not fit must not wrap, which the check of row 4 against the pattern
  // would show.
  Expect_Text_On_Pattern(SeenWhileWaiting[0], 1, 3, text.substr(0, 80), 0x4F);
  Expect_Pattern();
}

TEST(PromptKey, OneCharacterInTheLastCellOfTheScreen) {
  Start_Console();
  Fill_Pattern();
  Headless_Type("n");
  // This cell occupies the last two bytes of the 25-row screen, so saving or drawing one cell more
  // would leave it.
  const PromptRunRec run = Run_Prompt(80, 25, 14, 4, "?");
  EXPECT_EQ(run.Key, 'n');
  ASSERT_EQ(SeenWhileWaiting.size(), 1u);
  Expect_Text_On_Pattern(SeenWhileWaiting[0], 80, 25, "?", 0x4E);
  Expect_Pattern();
}

TEST(PromptKey, AnEmptyTextOnlyWaitsForAKey) {
  Start_Console();
  Fill_Pattern();
  Headless_Type("q");
  const PromptRunRec run = Run_Prompt(10, 10, 15, 0, "");
  EXPECT_EQ(run.Key, 'q');
  ASSERT_EQ(SeenWhileWaiting.size(), 1u);
  Expect_Text_On_Pattern(SeenWhileWaiting[0], 0, 0, "", 0);
  Expect_Pattern();
}

// Positions that the system never uses: the text is cut at the screen's
// edge, and nothing outside the screen is read or written.
TEST(PromptKey, ATextRunningOffTheScreenIsCutAtItsEdge) {
  Start_Console();
  Fill_Pattern();
  Headless_Type("1");
  const std::string text = Letters(40);
  Run_Prompt(61, 25, 14, 1, text);
  ASSERT_EQ(SeenWhileWaiting.size(), 1u);
  // Columns 61 to 80 have room for 20 of the 40 letters.
  Expect_Text_On_Pattern(SeenWhileWaiting[0], 61, 25, text.substr(0, 20), 0x1E);
  Expect_Pattern();

  // Each start lies one step beyond one edge. Nothing is drawn, yet the prompt still waits once
  // and returns the key.
  for (const auto& [col, row] :
       {std::pair{0, 5}, std::pair{81, 5}, std::pair{10, 0}, std::pair{10, 26}}) {
    Start_Console();
    Fill_Pattern();
    Headless_Type("2");
    const PromptRunRec run =
        Run_Prompt(static_cast<std::uint8_t>(col), static_cast<std::uint8_t>(row), 14, 1, text);
    EXPECT_EQ(run.Key, '2');
    ASSERT_EQ(SeenWhileWaiting.size(), 1u);
    Expect_Text_On_Pattern(SeenWhileWaiting[0], 0, 0, "", 0);
    Expect_Pattern();
  }
}

// ---------------------------------------------------------------- saving and restoring

constexpr std::uint8_t Mark = 0xEE;

TEST(SaveArea, CopiesTheRectangleRowAfterRowAndRestoreGivesItBack) {
  Start_Console();
  Fill_Pattern();
  // Room for 20 columns by 4 rows at two bytes each, 160 bytes, and 8 guard bytes that must keep
  // the mark.
  std::uint8_t buffer[20 * 4 * 2 + 8];
  std::memset(buffer, Mark, sizeof buffer);
  // The last argument is the buffer's capacity in cells, not bytes: 20 * 4 = 80.
  Save_Area(10, 5, 29, 8, buffer, 80);
  for (int row = 5; row <= 8; ++row) {
    for (int col = 10; col <= 29; ++col) {
      // Rows are packed at the rectangle's width, not the screen's: column 10 of row 6 is at byte
      // 20 * 2 = 40.
      const int at = ((row - 5) * 20 + (col - 10)) * 2;
      ASSERT_EQ((CellRec{buffer[at], buffer[at + 1]}), Pattern_Cell(col, row)) << col << "," << row;
    }
  }
  for (std::size_t i = 160; i < sizeof buffer; ++i)
    EXPECT_EQ(buffer[i], Mark) << "past the rectangle";

  // Blanks with attribute 3 * 16 + 2 = 0x32 replace the pattern, so only cells that Restore_Area
  // writes can match it again.
  Clear_Area(1, 1, 80, 25, 2, 3);
  Restore_Area(10, 5, 29, 8, buffer, 80);
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) {
      const bool inside = row >= 5 && row <= 8 && col >= 10 && col <= 29;
      const CellRec expected = inside ? Pattern_Cell(col, row) : CellRec{' ', 0x32};
      ASSERT_EQ(Headless_Cell(col, row), expected) << col << "," << row;
    }
  }
}

TEST(SaveArea, EmptyRectanglesCopyNothing) {
  struct Case {
    std::uint8_t X1, Y1, X2, Y2;
    const char* What;
  };
  // Width is x2 - x1 + 1, here 0 for 10 to 9 and -6 for 10 to 3. A negative width must not turn
  // into a large unsigned count.
  for (const Case c : {Case{10, 8, 20, 7, "y1 above y2"}, Case{10, 5, 9, 8, "width 0"},
                       Case{10, 5, 3, 8, "x2 left of x1"}}) {
    Start_Console();
    Fill_Pattern();
    std::uint8_t buffer[80 * 2];
    std::memset(buffer, Mark, sizeof buffer);
    Save_Area(c.X1, c.Y1, c.X2, c.Y2, buffer, 80);
    for (const std::uint8_t byte : buffer) ASSERT_EQ(byte, Mark) << c.What;
    // The buffer still holds marks, so a single cell written from it would break the pattern.
    Restore_Area(c.X1, c.Y1, c.X2, c.Y2, buffer, 80);
    Expect_Pattern();
  }
}

TEST(SaveArea, NeverGoesPastTheCallersBuffer) {
  Start_Console();
  Fill_Pattern();
  std::uint8_t buffer[40 * 2];
  std::memset(buffer, Mark, sizeof buffer);
  Save_Area(31, 2, 40, 4, buffer, 25);  // three rows of 10 cells, room for two and a half
  for (int i = 0; i < 20; ++i) {
    const int col = 31 + i % 10, row = 2 + i / 10;
    EXPECT_EQ((CellRec{buffer[i * 2], buffer[i * 2 + 1]}), Pattern_Cell(col, row)) << i;
  }
  // The stated 25 cells reach to byte 49, but a row that does not fit whole is left out, so the
  // marks begin at byte 40.
  for (int i = 40; i < 80; ++i) EXPECT_EQ(buffer[i], Mark) << "byte " << i;

  std::memset(buffer, 'Z', sizeof buffer);
  Restore_Area(31, 2, 40, 4, buffer, 25);
  for (int col = 31; col <= 40; ++col) {
    EXPECT_EQ(Headless_Cell(col, 2), (CellRec{'Z', 'Z'}));
    EXPECT_EQ(Headless_Cell(col, 3), (CellRec{'Z', 'Z'}));
    EXPECT_EQ(Headless_Cell(col, 4), Pattern_Cell(col, 4)) << "row 4 lies past the buffer";
  }
}

TEST(SaveArea, CellsOffTheScreenAreNeitherReadNorWritten) {
  Start_Console();
  Fill_Pattern();
  // Columns 75 to 84 of rows 24 to 26: only columns 75 to 80 of rows 24 and 25 exist.
  std::uint8_t buffer[30 * 2];
  std::memset(buffer, Mark, sizeof buffer);
  Save_Area(75, 24, 84, 26, buffer, 30);
  for (int i = 0; i < 30; ++i) {
    // Cells off the screen keep their slots in the buffer, so later rows stay aligned: i = 16 is
    // column 81 of row 25, skipped, and i = 10 is column 75 of that row.
    const int col = 75 + i % 10, row = 24 + i / 10;
    const CellRec saved{buffer[i * 2], buffer[i * 2 + 1]};
    if (col <= 80 && row <= 25) {
      EXPECT_EQ(saved, Pattern_Cell(col, row)) << i;
    } else {
      EXPECT_EQ(saved, (CellRec{Mark, Mark})) << i;
    }
  }
  std::memset(buffer, 'Z', sizeof buffer);
  Restore_Area(75, 24, 84, 26, buffer, 30);
  // Column 0 uses up the first buffer cell without being written. Its computed offset in row 1
  // would be -2, before the video buffer.
  Restore_Area(0, 1, 3, 1, buffer, 4);
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) {
      const bool written = (row >= 24 && col >= 75) || (row == 1 && col <= 3);
      ASSERT_EQ(Headless_Cell(col, row), (written ? CellRec{'Z', 'Z'} : Pattern_Cell(col, row)))
          << col << "," << row;
    }
  }
}

// ---------------------------------------------------------------- the cursor

TEST(MoveCursor, PositionsOutsideTheScreenAreIgnored) {
  Start_Console();
  Move_Cursor(10, 5);
  int col = 0, row = 0;
  Headless_Cursor(col, row);
  EXPECT_EQ(col, 10);
  EXPECT_EQ(row, 5);
  for (const auto& [c, r] : {std::pair{0, 5}, std::pair{81, 5}, std::pair{10, 0}, std::pair{10, 26},
                             std::pair{255, 255}}) {
    // A bad position is dropped, not moved to the nearest edge, so the cursor stays at 10, 5.
    Move_Cursor(static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(r));
    Headless_Cursor(col, row);
    EXPECT_EQ(col, 10) << c << "," << r;
    EXPECT_EQ(row, 5) << c << "," << r;
  }
  Move_Cursor(80, 25);
  Headless_Cursor(col, row);
  EXPECT_EQ(col, 80);
  EXPECT_EQ(row, 25);
}

TEST(MoveCursor, ReachesTheLastRowOfA50RowScreen) {
  HeadlessOptions options;
  options.Mode = ColourTextMode | Font8x8Flag;
  options.Rows = 50;
  Start_Console(options);
  Move_Cursor(1, 50);
  int col = 0, row = 0;
  Headless_Cursor(col, row);
  EXPECT_EQ(col, 1);
  EXPECT_EQ(row, 50);
  // Row 51 is refused where row 50 was accepted, so the limit follows the screen's real height and
  // is not fixed at 25.
  Move_Cursor(2, 51);
  Headless_Cursor(col, row);
  EXPECT_EQ(row, 50);
}

TEST(CursorShape, NormalAndBlockShapesFollowTheDisplay) {
  struct Case {
    std::uint16_t Mode;
    int NormalStart, NormalEnd, BlockStart, BlockEnd;
  };
  for (const Case c : {Case{3, 6, 7, 0, 7}, Case{2, 6, 7, 0, 7}, Case{7, 12, 13, 0, 13}}) {
    HeadlessOptions options;
    options.Mode = c.Mode;
    Start_Console(options);
    int start = 0, end = 0;
    // The block shape is set first, so the normal shape checked later must come from a real
    // change.
    Set_Block_Cursor();
    Headless_Cursor_Shape(start, end);
    EXPECT_EQ(start, c.BlockStart) << "mode " << c.Mode;
    EXPECT_EQ(end, c.BlockEnd) << "mode " << c.Mode;
    Set_Normal_Cursor();
    Headless_Cursor_Shape(start, end);
    EXPECT_EQ(start, c.NormalStart) << "mode " << c.Mode;
    EXPECT_EQ(end, c.NormalEnd) << "mode " << c.Mode;
  }
}

TEST(CursorShape, AnyScanLinesAreSetUnchecked) {
  Start_Console();
  // A start line below the end line is passed on as given, neither swapped nor limited.
  Set_Cursor_Shape(9, 3);
  int start = 0, end = 0;
  Headless_Cursor_Shape(start, end);
  EXPECT_EQ(start, 9);
  EXPECT_EQ(end, 3);
}

// ---------------------------------------------------------------- the start state

TEST(RestoreStartState, GivesBackTheModeAndTheCursorShapeOnABlankScreen) {
  struct Case {
    std::uint16_t Mode;
    std::uint8_t Start, End;
    int ShapeStart, ShapeEnd;
  };
  // Only the low four bits of the start lines count: 0x21 gives 1 and 0x0C gives 12.
  for (const Case c : {Case{2, 0x21, 0x0C, 1, 12}, Case{7, 11, 12, 11, 12}, Case{3, 6, 7, 6, 7}}) {
    HeadlessOptions options;
    options.Mode = c.Mode;
    options.CursorStart = c.Start;
    options.CursorEnd = c.End;
    Start_Console(options);
    // Picks a mode other than the starting one, 1 for mode 3 and 3 for the rest, so that the
    // restore has something to undo.
    Console_Set_Text_Mode(c.Mode == 3 ? 1 : 3);
    Fill_Pattern();
    Set_Block_Cursor();
    Move_Cursor(30, 10);

    Restore_Start_State();
    EXPECT_EQ(Console_Text_Mode(), c.Mode);
    for (int row = 1; row <= 25; ++row) {
      ASSERT_EQ(Headless_Row_Text(row), std::string(80, ' '))
          << "mode " << c.Mode << " row " << row;
    }
    int col = 0, row = 0, start = 0, end = 0;
    Headless_Cursor(col, row);
    Headless_Cursor_Shape(start, end);
    EXPECT_EQ(col, 1);
    EXPECT_EQ(row, 1);
    EXPECT_EQ(start, c.ShapeStart) << "mode " << c.Mode;
    EXPECT_EQ(end, c.ShapeEnd) << "mode " << c.Mode;
  }
}

TEST(RestoreStartState, KeepsOnlyTheLowFourBitsOfEachScanLine) {
  Start_Console();
  // Written straight into the shared record from which Restore_Start_State takes the shape: 0x2B
  // keeps 0xB = 11, and 0xF7 keeps 7.
  Screens.StartShapeStart = 0x2B;
  Screens.StartShapeEnd = 0xF7;
  Restore_Start_State();
  int start = 0, end = 0;
  Headless_Cursor_Shape(start, end);
  EXPECT_EQ(start, 11);
  EXPECT_EQ(end, 7);
}

}  // namespace
