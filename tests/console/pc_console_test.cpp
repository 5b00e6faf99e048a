/*
 * Exercises the screen, keyboard, speaker, heap, port and text file routines against a headless
 * machine whose cells, cursor, clock and output can be read back. A test sets up the machine with
 * Headless_Start, brings up the console with Console_Start where it needs one, calls the routines
 * and then compares the state. The machine is shared global state, so the fixtures start it afresh
 * before each test. Bodies that may end the program go through Headless_Run, which returns how
 * they ended instead of taking the test process down. The file tests also work in a temporary
 * folder of their own.
 */
#include "console/pc_console.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "console/headless_console.h"

namespace fs = std::filesystem;

namespace {

class PcConsoleTest : public testing::Test {
 protected:
  // A test that needs other options calls Headless_Start again with them, before Console_Start
  // reads the attribute, mode or adapter from the machine.
  void SetUp() override { Headless_Start(); }
};

TEST_F(PcConsoleTest, StartUpTakesTheAttributeUnderTheCursorWithoutBlink) {
  HeadlessOptions options;
  options.StartAttr = 0x9E;  // blinking yellow on blue
  Headless_Start(options);
  Console_Start();
  // Only the blink bit, 0x80, is dropped: 0x9E & 0x7F = 0x1E, so the yellow on blue survives.
  EXPECT_EQ(Console_Normal_Attr(), 0x1E);
  EXPECT_EQ(Console_Text_Attr(), 0x1E);
  EXPECT_EQ(Console_Window_Bottom(), 25);
}

TEST_F(PcConsoleTest, StartUpReplacesAGraphicsModeByColourText) {
  struct Case {
    std::uint16_t Mode;
    std::uint16_t Expected;
  };
  // The graphics modes 0x13 and 0x04 turn into mode 3, while the text modes 7, 2 and 3 must come
  // through unchanged.
  for (const Case c : {Case{0x13, 3}, Case{0x04, 3}, Case{7, 7}, Case{2, 2}, Case{3, 3}}) {
    HeadlessOptions options;
    options.Mode = c.Mode;
    Headless_Start(options);
    Console_Start();
    EXPECT_EQ(Console_Text_Mode(), c.Expected) << "mode " << c.Mode;
  }
}

TEST_F(PcConsoleTest, ClearConsoleFillsTheWindowInTheCurrentAttribute) {
  HeadlessOptions options;
  options.StartAttr = 0x1F;
  Headless_Start(options);
  Console_Start();
  // Gives the clear something to erase and moves the cursor off the home position, so the checks
  // below can't pass by themselves.
  Console_Write_Text("xyz");
  Clear_Console();
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) {
      // Columns and rows count from 1. The ASSERT stops at the first wrong cell instead of
      // reporting up to 2000 of them.
      ASSERT_EQ(Headless_Cell(col, row), (CellRec{' ', 0x1F})) << col << "," << row;
    }
  }
  int col = 0, row = 0;
  Headless_Cursor(col, row);
  EXPECT_EQ(col, 1);
  EXPECT_EQ(row, 1);
}

TEST_F(PcConsoleTest, EmptyLinesMoveTheCursorAndScrollOnlyOnTheLastRow) {
  Console_Start();
  Clear_Console();
  // From row 1, 23 line ends lead to row 24, one short of the last row, so nothing has to scroll
  // yet.
  for (int i = 0; i < 23; ++i) Console_Write_Line_End();
  int col = 0, row = 0;
  Headless_Cursor(col, row);
  EXPECT_EQ(col, 1);
  EXPECT_EQ(row, 24);

  Console_Goto(1, 1);
  Console_Write_Text("top");
  Console_Goto(1, 25);
  Console_Write_Line_End();  // on the last row: the window scrolls up one row
  // The scroll pushed "top" out of row 1 and brought the blank row 2 up in its place; the cursor
  // stays on row 25.
  EXPECT_EQ(Headless_Row_Text(1).substr(0, 3), "   ");
  Headless_Cursor(col, row);
  EXPECT_EQ(row, 25);
}

TEST_F(PcConsoleTest, TextWrapsAtTheRightEdge) {
  Console_Start();
  Clear_Console();
  // Two columns are left on row 3: a goes to 79, b to 80, and c wraps to column 1 of row 4.
  Console_Goto(79, 3);
  Console_Write_Text("abc");
  EXPECT_EQ(Headless_Cell(79, 3).Char, 'a');
  EXPECT_EQ(Headless_Cell(80, 3).Char, 'b');
  EXPECT_EQ(Headless_Cell(1, 4).Char, 'c');
  // The wrap happens on the screen only; no line end is added to the standard output.
  EXPECT_EQ(Headless_Stdout(), "abc");
}

TEST_F(PcConsoleTest, CursorPlacementOutsideTheWindowIsIgnored) {
  Console_Start();
  Console_Goto(10, 5);
  // Each pair oversteps one edge of the 80 by 25 window by one, so the position set before, 10,5,
  // has to remain.
  for (const auto& [c, r] : {std::pair{0, 5}, {81, 5}, {10, 0}, {10, 26}}) {
    Console_Goto(static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(r));
    int col = 0, row = 0;
    Headless_Cursor(col, row);
    EXPECT_EQ(col, 10);
    EXPECT_EQ(row, 5);
  }
}

TEST_F(PcConsoleTest, ModeSwitchClearsHomesAndResetsTheAttribute) {
  HeadlessOptions options;
  options.StartAttr = 0x17;
  Headless_Start(options);
  Console_Start();
  Console_Goto(5, 5);
  Console_Set_Text_Mode(0x13);  // not a text mode: colour text instead
  EXPECT_EQ(Console_Text_Mode(), 3);
  EXPECT_EQ(Console_Text_Attr(), 0x17);
  EXPECT_EQ(Headless_Cell(5, 5).Char, ' ');
  int col = 0, row = 0;
  Headless_Cursor(col, row);
  EXPECT_EQ(col, 1);
  EXPECT_EQ(row, 1);
  // The font flag is combined with the mode number, and the window grows from 25 to 50 rows.
  Console_Set_Text_Mode(3 | Font8x8Flag);
  EXPECT_EQ(Console_Window_Bottom(), 50);
}

TEST_F(PcConsoleTest, CtrlBreakEndsAtTheNextKeystrokeTaken) {
  Console_Start();
  Clear_Console();
  Headless_Type("ab");
  Headless_Break();
  // Keys typed ahead of the break are still delivered in order; the third read finds the break and
  // ends the run. The failure line is reached only if that read returns.
  const HeadlessEndRec end = Headless_Run([] {
    EXPECT_EQ(Keyboard_Read_Key().Char, 'a');
    EXPECT_EQ(Keyboard_Read_Key().Char, 'b');
    Keyboard_Read_Key();
    ADD_FAILURE() << "the break did not end the program";
  });
  EXPECT_TRUE(end.Ended);
  EXPECT_EQ(end.ExitCode, 255);
  EXPECT_EQ(Headless_Row_Text(1).substr(0, 2), "^C");
  int col = 0, row = 0;
  Headless_Cursor(col, row);
  EXPECT_EQ(row, 2);  // the line end after it
  EXPECT_EQ(Headless_Stdout(), "^C\r\n");
}

TEST_F(PcConsoleTest, AWaitWithNoScriptLeftEndsTheRunInsteadOfHanging) {
  // Nothing was typed, so the read could never be satisfied. The record tells this case,
  // ScriptExhausted, apart from a program that ended itself, Ended.
  const HeadlessEndRec end = Headless_Run([] { Keyboard_Read_Key(); });
  EXPECT_TRUE(end.ScriptExhausted);
  EXPECT_FALSE(end.Ended);
}

// As on a terminal, input that arrives during a delay is there only when
// the program reads input again.
TEST_F(PcConsoleTest, TimedEventsArriveOnTheVirtualClockWhenInputIsRead) {
  // The key is due at 500 ms, and the two delays add up to exactly that, so it is due but not yet
  // taken when they are over.
  Headless_Key('x', 45, 500);
  Delay_Ms(200);
  Delay_Ms(300);
  EXPECT_EQ(Headless_Events_Left(), 1u) << "a delay reads no input";
  EXPECT_EQ(Pc.KeyCount, 0u);
  // Asking for a key is what moves the due event out of the script. The clock stays at 500, as no
  // waiting was needed.
  EXPECT_TRUE(Keyboard_Key_Waiting());
  EXPECT_EQ(Headless_Events_Left(), 0u);
  EXPECT_EQ(Headless_Clock_Ms(), 500u);
}

TEST_F(PcConsoleTest, ToneAndDelayAreRecordedNotSlept) {
  Speaker_On(750);
  Delay_Ms(150);
  Speaker_Off();
  ASSERT_EQ(Headless_Tones().size(), 1u);
  EXPECT_EQ(Headless_Tones()[0].Hertz, 750);
  // Both ends of the tone come from the virtual clock, so the length is exactly the 150 ms of the
  // delay.
  EXPECT_EQ(Headless_Tones()[0].EndMs - Headless_Tones()[0].StartMs, 150u);
}

TEST_F(PcConsoleTest, HeapAccountsEveryByteAndRefusesWhatDoesNotFit) {
  Heap_Set_Budget(1000);
  EXPECT_EQ(Heap_Max_Available(), 1000u);
  void* a = Heap_Allocate(600);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(Heap_Bytes_In_Use(), 600u);
  EXPECT_EQ(Heap_Max_Available(), 400u);
  // One byte more than the 400 left gives null, and the refusal must not use up budget: the next
  // request, for exactly 400, still fits.
  EXPECT_EQ(Heap_Allocate(401), nullptr);
  void* b = Heap_Allocate(400);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(Heap_Max_Available(), 0u);
  // The caller hands back the size with the block, and the count in use falls by it: 1000 - 600 -
  // 400 = 0.
  Heap_Release(a, 600);
  Heap_Release(b, 400);
  EXPECT_EQ(Heap_Bytes_In_Use(), 0u);
}

TEST_F(PcConsoleTest, TheEmulatedCgaStatusRegisterCyclesThroughRetraces) {
  bool sawDisplay = false, sawHorizontal = false, sawVertical = false;
  for (int i = 0; i < 1000; ++i) {
    const std::uint8_t status = Port_In(StatusPort);
    // Bit 0 clear means the display is being drawn, and bit 3 marks the vertical retrace.
    // Horizontal retrace is taken as exactly 0x01, so a vertical one, which has bit 3 set, isn't
    // counted as both.
    sawDisplay |= (status & 0x01) == 0;
    sawHorizontal |= status == 0x01;
    sawVertical |= (status & 0x08) != 0;
  }
  EXPECT_TRUE(sawDisplay && sawHorizontal && sawVertical);
}

TEST_F(PcConsoleTest, AdapterProbesAnswerOnlyOnEgaClass) {
  // A marker value: a probe that gets no answer leaves it as it was, which is how the two adapters
  // are told apart.
  std::uint16_t cx = 0xFFFF;
  Video_Probe_Ega_Info(cx);
  EXPECT_NE(cx, 0xFFFF);
  EXPECT_EQ(Video_Probe_State_Buffer(7), 0x1C);
  HeadlessOptions options;
  options.Adapter = AdapterKind::CgaClass;
  Headless_Start(options);
  // The first probe overwrote the marker, so it is set again before the CGA class adapter is
  // asked.
  cx = 0xFFFF;
  Video_Probe_Ega_Info(cx);
  EXPECT_EQ(cx, 0xFFFF);
  EXPECT_NE(Video_Probe_State_Buffer(7), 0x1C);
  EXPECT_NE(Video_Probe_Access(0), 0x12);
}

// ---------------------------------------------------------------- files

class TextFileTest : public testing::Test {
 protected:
  void SetUp() override {
    Headless_Start();
    Console_Start();
    char pattern[] = "/tmp/vn-file-XXXXXX";
    // mkdtemp fills in the X characters of the array itself and returns a pointer to it; the path
    // keeps its own copy after the array is gone.
    Folder = mkdtemp(pattern);
    Previous = fs::current_path();
    // The tests name the file without a folder, so the working directory has to be the temporary
    // one.
    fs::current_path(Folder);
  }
  void TearDown() override {
    // Leaves the folder before it is deleted, so the next test doesn't start in a directory that
    // no longer exists.
    fs::current_path(Previous);
    fs::permissions(Folder, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(Folder);
  }

  // Binary mode keeps the \r\n pairs comparable byte by byte. A file that can't be opened reads as
  // an empty string.
  static std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // The shared body for Headless_Run: create, write, close. It comes to 24 bytes, 9 + 9 + 6 with
  // the line ends.
  static void Write_Three_Lines() {
    File_Create_Text("VN.CFG");
    File_Write_Text("D:\\WAVE");
    File_Write_Line_End();
    File_Write_Text("D:\\MODS");
    File_Write_Line_End();
    File_Write_Text("1140");
    File_Write_Line_End();
    File_Close();
  }

  // Counts what the folder holds under any name, so a leftover temporary file shows without its
  // name being known.
  std::size_t Entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(Folder), {}));
  }

  fs::path Folder;
  fs::path Previous;
};

TEST_F(TextFileTest, WritesTheContentAndLeavesNoTemporaryFile) {
  const HeadlessEndRec end = Headless_Run(Write_Three_Lines);
  EXPECT_FALSE(end.Ended);
  EXPECT_EQ(Read("VN.CFG"), "D:\\WAVE\r\nD:\\MODS\r\n1140\r\n");
  EXPECT_EQ(Entries(), 1u);
}

TEST_F(TextFileTest, ContentLongerThanTheBufferArrivesWhole) {
  std::string expected;
  Headless_Run([&] {
    File_Create_Text("VN.CFG");
    for (int i = 0; i < 40; ++i) {
      const std::string line = "line " + std::to_string(i);
      File_Write_Text(line);
      File_Write_Line_End();
      expected += line + "\r\n";
    }
    File_Close();
  });
  // The 40 lines make 350 bytes, 10 of 8 and 30 of 9. This check keeps the test meaningful if the
  // buffer size changes: the content must overflow it more than once.
  EXPECT_GT(expected.size(), FileBufferSize * 2);
  EXPECT_EQ(Read("VN.CFG"), expected);
}

TEST_F(TextFileTest, ReplacesALongerFileAndKeepsItsPermissionBits) {
  { std::ofstream("VN.CFG") << std::string(500, 'x'); }
  // The old file is longer than the new 24 bytes, so a leftover tail would show, and 0640 differs
  // from the 0644 a new file gets under the mask 022.
  fs::permissions("VN.CFG", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  Headless_Run(Write_Three_Lines);
  EXPECT_EQ(Read("VN.CFG"), "D:\\WAVE\r\nD:\\MODS\r\n1140\r\n");
  EXPECT_EQ(fs::status("VN.CFG").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(TextFileTest, ANewFileGetsTheUsualPermissions) {
  // The mask belongs to the whole process, so it is fixed for the run and put back before the
  // checks. With it, 0666 & ~022 = 0644.
  const mode_t mask = umask(022);
  Headless_Run(Write_Three_Lines);
  umask(mask);
  EXPECT_EQ(fs::status("VN.CFG").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);
}

TEST_F(TextFileTest, AReadOnlyFileOrAFolderStopsWithFiveBeforeAnythingChanges) {
  { std::ofstream("VN.CFG") << "old content\r\n"; }
  fs::permissions("VN.CFG", fs::perms::owner_read | fs::perms::group_read);
  HeadlessEndRec end = Headless_Run(Write_Three_Lines);
  EXPECT_TRUE(end.Ended);
  EXPECT_EQ(end.ExitCode, 5);
  EXPECT_EQ(Read("VN.CFG"), "old content\r\n");
  EXPECT_EQ(Entries(), 1u);
  EXPECT_NE(Headless_Stdout().find("Runtime error 005 at "), std::string::npos);
  EXPECT_NE(Headless_Stderr().find("VN.CFG"), std::string::npos);

  fs::permissions("VN.CFG", fs::perms::owner_write, fs::perm_options::add);
  fs::remove("VN.CFG");
  fs::create_directory("VN.CFG");
  // The second half starts from a fresh machine, so the first run's error and output don't mix
  // with those of the folder case.
  Headless_Start();
  Console_Start();
  end = Headless_Run(Write_Three_Lines);
  EXPECT_EQ(end.ExitCode, 5);
  EXPECT_TRUE(fs::is_directory("VN.CFG"));
  EXPECT_EQ(Entries(), 1u);
}

// Every step of the file's life made to fail in turn: the documented number,
// the report, the old file intact and no temporary file left behind.
TEST_F(TextFileTest, EveryFailingStepKeepsTheOldFile) {
  // The step to fail, the errno it fails with, and the runtime error number expected as the exit
  // code. The same errno gives the same number at different steps, as EIO gives 162 from the write
  // to the rename.
  struct Case {
    FileStep Step;
    int Error;
    int Number;
  };
  const Case cases[] = {
      {FileStep::Create, EACCES, 5},  {FileStep::Create, ENOENT, 3},  {FileStep::Create, EMFILE, 4},
      {FileStep::Create, EROFS, 150}, {FileStep::Write, ENOSPC, 101}, {FileStep::Write, 0, 101},
      {FileStep::Write, EDQUOT, 101}, {FileStep::Write, EIO, 162},    {FileStep::Write, ENXIO, 152},
      {FileStep::Flush, EIO, 162},    {FileStep::Flush, ENOSPC, 101}, {FileStep::Close, EIO, 162},
      {FileStep::Close, ENODEV, 152}, {FileStep::Rename, EACCES, 5},  {FileStep::Rename, EPERM, 5},
      {FileStep::Rename, EIO, 162},
  };
  for (const Case& c : cases) {
    { std::ofstream("VN.CFG") << "old content\r\n"; }
    Headless_Start();
    Console_Start();
    Headless_Fail_File(c.Step, c.Error);
    const HeadlessEndRec end = Headless_Run(Write_Three_Lines);
    const std::string label =
        "step " + std::to_string(int(c.Step)) + " errno " + std::to_string(c.Error);
    EXPECT_TRUE(end.Ended) << label;
    EXPECT_EQ(end.ExitCode, c.Number) << label;
    char expected[32];
    std::snprintf(expected, sizeof expected, "Runtime error %03d at ", c.Number);
    // Searching backwards from position 0 can match only at the start, so the report must be the
    // first thing printed. The number is padded to three digits, 5 as 005.
    EXPECT_EQ(Headless_Stdout().rfind(expected, 0), 0u) << label << ": " << Headless_Stdout();
    EXPECT_EQ(Read("VN.CFG"), "old content\r\n") << label;
    // The one entry is the old file. This matters most for the rename cases, where the new content
    // has already been written and closed.
    EXPECT_EQ(Entries(), 1u) << label;
  }
}

TEST_F(TextFileTest, AFailedWriteLeavesNoFileWhereThereWasNone) {
  Headless_Fail_File(FileStep::Write, ENOSPC);
  const HeadlessEndRec end = Headless_Run(Write_Three_Lines);
  EXPECT_EQ(end.ExitCode, 101);
  // With no old file to keep, the folder must end up empty: neither a partial VN.CFG nor a
  // temporary file.
  EXPECT_EQ(Entries(), 0u);
}

}  // namespace
