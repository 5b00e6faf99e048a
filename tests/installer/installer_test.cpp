// The whole installer on the headless console: scripted keys in, the screen,
// VN.CFG and the exit code out.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "console/headless/headless_console.h"
#include "installer/program_frame.h"
#include "installer/settings_dialogue.h"
#include "tests/support/file_helpers.h"
#include "tests/support/installer_script.h"
#include "tests/support/scratch_folder.h"

namespace fs = std::filesystem;

namespace {

// What a field shows in its unused positions. Text comparisons need it as a char, while the
// CellRec checks write 0xFA as a number.
constexpr char MiddleDot = '\xFA';

// Packs a cell's two colours into one byte, the background in the upper four bits: Attr(14, 1) is
// 0x1E. A foreground above 15 would run into the background.
std::uint8_t Attr(std::uint8_t fore, std::uint8_t back) {
  return static_cast<std::uint8_t>(back << 4 | fore);
}

// Columns count from 1, hence the col - 1. Near the end of the row substr gives a shorter text,
// and a start beyond that end throws.
std::string Text_At(int col, int row, std::size_t length) {
  return Headless_Row_Text(row).substr(static_cast<std::size_t>(col - 1), length);
}

// Keys are scripted first, then Run plays the installer until it ends or the keys run out; Ended
// and ScriptExhausted tell which. Tests that need a second run or other options call
// Headless_Start again after SetUp.
class InstallerTest : public testing::Test {
 protected:
  void SetUp() override { Headless_Start(); }

  static HeadlessEndRec Run() {
    return Headless_Run([] { Run_Installer(); });
  }

  ScratchFolderRec Scratch{"vn-installer"};
};

TEST_F(InstallerTest, ConfigFileForTheAnswersGiven) {
  struct Case {
    const char* Name;
    PassRec Pass;
    const char* Expected;
  };
  // VN.CFG holds the wave path, the mod path and four characters for width, length, sort and
  // order. The starting answers give 1140; N, N, 2 and D give 0021. S is kept only as the sort
  // character: for width, length and order it comes out as 1, hence 11S1. A path of backslashes
  // only loses them all and leaves an empty line.
  const Case cases[] = {
      {"starting answers", {}, "D:\\WAVE\r\nD:\\MODS\r\n1140\r\n"},
      {"N N 2 D",
       {.Width = "N", .Length = "N", .Sort = "2", .Order = "D"},
       "D:\\WAVE\r\nD:\\MODS\r\n0021\r\n"},
      {"lower case typed, stored upper case",
       {.ModPath = "d:\\mods", .WavePath = "c:\\sb", .Width = "n", .Order = "d"},
       "C:\\SB\r\nD:\\MODS\r\n0141\r\n"},
      {"S everywhere",
       {.Width = "S", .Length = "S", .Sort = "S", .Order = "S", .Confirm = "S"},
       "D:\\WAVE\r\nD:\\MODS\r\n11S1\r\n"},
      {"blanks ignored and trailing backslashes removed",
       {.ModPath = "D:\\ MODS\\\\", .WavePath = " D:\\WAVE\\"},
       "D:\\WAVE\r\nD:\\MODS\r\n1140\r\n"},
      {"a path of backslashes only", {.ModPath = "\\\\\\"}, "D:\\WAVE\r\n\r\n1140\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Headless_Start();
    fs::remove("VN.CFG");
    Script_Pass(c.Pass);
    const HeadlessEndRec end = Run();
    EXPECT_TRUE(end.Ended);
    EXPECT_EQ(end.ExitCode, 0);
    EXPECT_EQ(Read_Config(), c.Expected);
  }
}

TEST_F(InstallerTest, ClosingScreenBoxAndCursor) {
  // Longer than the new file, so bytes left over from the old one would show in the size. The 24
  // are two paths of 7, four characters and three CR LF pairs.
  Write_File("VN.CFG", std::string(300, 'o'));
  Script_Pass({});
  const HeadlessEndRec end = Run();
  ASSERT_TRUE(end.Ended);
  EXPECT_EQ(end.ExitCode, 0);
  EXPECT_EQ(Read_Config().size(), 24u);

  const std::uint8_t box = Attr(14, 1);
  EXPECT_EQ(Headless_Cell(10, 9), (CellRec{0xC9, box}));
  EXPECT_EQ(Headless_Cell(70, 9), (CellRec{0xBB, box}));
  EXPECT_EQ(Headless_Cell(10, 15), (CellRec{0xC8, box}));
  EXPECT_EQ(Headless_Cell(70, 15), (CellRec{0xBC, box}));
  for (int row = 10; row <= 14; ++row) {
    EXPECT_EQ(Headless_Cell(10, row), (CellRec{0xBA, box}));
    EXPECT_EQ(Headless_Cell(70, row), (CellRec{0xBA, box}));
  }
  const std::string line1 = "A configuration file has successfully been created.";
  const std::string line2 = "Run \"VN.EXE\" to enter VANTORI.";
  // Both lines are centred on column 40: 51 characters start at 40 - 25 = 15, and 30 characters at
  // 40 - 15 = 25.
  const int col1 = 40 - static_cast<int>(line1.size()) / 2;
  const int col2 = 40 - static_cast<int>(line2.size()) / 2;
  EXPECT_EQ(Text_At(col1, 11, line1.size()), line1);
  EXPECT_EQ(Text_At(col2, 13, line2.size()), line2);
  EXPECT_EQ(Headless_Cell(col1, 11).Attr, box);
  // Outside the box: the restored console's normal attribute, all blank.
  EXPECT_EQ(Headless_Row_Text(8), std::string(80, ' '));
  EXPECT_EQ(Headless_Cell(1, 1).Attr, 0x07);
  int col = 0, row = 0;
  Headless_Cursor(col, row);
  EXPECT_EQ(col, 1);
  EXPECT_EQ(row, 24);
}

TEST_F(InstallerTest, PathScreenWaitsForBothPathsWithoutAMessage) {
  // This F10 must leave the cursor on the MOD path field, since the path typed next has to land
  // there.
  F10();  // both empty
  Headless_Type("D:\\MODS");
  F10();  // the Wavecruiser path still empty
  const HeadlessEndRec end = Run();
  EXPECT_TRUE(end.ScriptExhausted);  // still waiting on the path screen
  EXPECT_EQ(Text_At(10, 8, 21), "Path to MOD files  : ");
  EXPECT_EQ(Text_At(31, 10, 30), std::string(30, MiddleDot));
  EXPECT_EQ(Headless_Row_Text(12).find("Error"), std::string::npos);
  int col = 0, row = 0;
  Headless_Cursor(col, row);
  EXPECT_EQ(row, 8);   // back on the MOD path field
  EXPECT_EQ(col, 38);  // after its seven characters
  EXPECT_FALSE(fs::exists("VN.CFG"));
}

TEST_F(InstallerTest, PathScreenLayoutAndFieldColours) {
  // With no keys scripted the run stops at the first wait for input, which leaves the path screen
  // as first drawn.
  const HeadlessEndRec end = Run();
  ASSERT_TRUE(end.ScriptExhausted);
  const std::uint8_t main = Attr(14, 1), second = Attr(7, 1);
  EXPECT_EQ(Headless_Cell(1, 1), (CellRec{0xC9, main}));
  EXPECT_EQ(Headless_Cell(80, 4), (CellRec{0xBC, main}));
  EXPECT_EQ(Text_At(30, 2, 20), "VANTORI INSTALLATION");
  EXPECT_EQ(Headless_Cell(30, 2).Attr, main);
  EXPECT_EQ(Text_At(33, 3, 14), "by: Farrowdale");
  EXPECT_EQ(Headless_Cell(33, 3).Attr, second);
  EXPECT_EQ(Headless_Cell(5, 6), (CellRec{0xC9, main}));
  EXPECT_EQ(Headless_Cell(75, 14), (CellRec{0xBC, main}));
  EXPECT_EQ(Text_At(10, 10, 21), "Path to Wavecruiser: ");
  EXPECT_EQ(Text_At(17, 13, 42), "Enter data and press F10 to complete input");
  EXPECT_EQ(Headless_Cell(1, 16), (CellRec{0xC9, second}));
  EXPECT_EQ(Headless_Cell(79, 25), (CellRec{0xBC, second}));
  EXPECT_EQ(Text_At(28, 17, 25), "Installation Instructions");
  EXPECT_EQ(Text_At(3, 21, 43), "                 Path to Wavecruiser: C:\\SB");
  EXPECT_EQ(Text_At(3, 23, 64),
            "Note: Do not include the \"\\\" or Wavecruiser's program file name.");
  // The MOD path field is current (14 on 0), the other field 7 on 1.
  for (int col = 31; col <= 60; ++col) {
    EXPECT_EQ(Headless_Cell(col, 8), (CellRec{0xFA, Attr(14, 0)}));
    EXPECT_EQ(Headless_Cell(col, 10), (CellRec{0xFA, Attr(7, 1)}));
  }
  int col = 0, row = 0;
  Headless_Cursor(col, row);
  EXPECT_EQ(col, 31);
  EXPECT_EQ(row, 8);
}

TEST_F(InstallerTest, OneLetterFieldsRefuseOtherKeysWithABeep) {
  // One screen is answered, so the next key goes to the width field. A small s is refused there
  // and the W stays; the capital S in the second half is taken and stored as W is, giving 1140.
  Script_Screens({}, 1);
  Headless_Type("s");  // refused by the field's set
  const HeadlessEndRec end = Run();
  ASSERT_TRUE(end.ScriptExhausted);
  EXPECT_EQ(Headless_Cell(66, 8).Char, 'W');
  // This has to stop the test, since back() on an empty container is undefined.
  ASSERT_FALSE(Headless_Tones().empty());
  EXPECT_EQ(Headless_Tones().back().Hertz, 750);

  Headless_Start();
  Script_Pass({.Width = "S"});
  EXPECT_TRUE(Run().Ended);
  EXPECT_EQ(Read_Config(), "D:\\WAVE\r\nD:\\MODS\r\n1140\r\n");
}

TEST_F(InstallerTest, SummaryShowsTheSixValues) {
  // Three screens are answered, so the run waits on the fourth, the summary.
  Script_Screens({.Width = "N", .Length = "N", .Sort = "3", .Order = "D"}, 3);
  const HeadlessEndRec end = Run();
  ASSERT_TRUE(end.ScriptExhausted);
  const std::uint8_t main = Attr(14, 1), second = Attr(7, 1);
  EXPECT_EQ(Text_At(32, 8, 16), "Current Settings");
  struct Line {
    int Row;
    const char* Label;
    const char* Value;
  };
  for (const Line& line :
       {Line{10, "Path to MOD files:", "D:\\MODS"}, Line{11, "Path to Wavecruiser:", "D:\\WAVE"},
        Line{13, "Initial display width:", "NORMAL"}, Line{14, "Initial display length:", "NORMAL"},
        Line{16, "Initial sort method:", "EXTENSION ORDER"},
        Line{17, "Initial sort order:", "DESCENDING"}}) {
    EXPECT_EQ(Text_At(22, line.Row, std::strlen(line.Label)), line.Label);
    EXPECT_EQ(Headless_Cell(22, line.Row).Attr, second);
    EXPECT_EQ(Text_At(47, line.Row, std::strlen(line.Value)), line.Value);
    EXPECT_EQ(Headless_Cell(47, line.Row).Attr, main);
  }
  EXPECT_EQ(Text_At(19, 20, 40), "Are the current settings correct (Y/N)? ");
  EXPECT_EQ(Headless_Cell(19, 20).Attr, main);
  // The question takes 40 characters from column 19, so its field is at 59, with Y already filled
  // in.
  EXPECT_EQ(Headless_Cell(59, 20), (CellRec{'Y', Attr(14, 0)}));
  EXPECT_EQ(Text_At(19, 22, 42), "Enter data and press F10 to complete input");
}

TEST_F(InstallerTest, AnsweringNStartsAFreshPassAndLeaksNothing) {
  Script_Pass({});
  const HeadlessEndRec once = Run();
  ASSERT_TRUE(once.Ended);
  // The measure for the later run of five passes: records that a refused pass did not free would
  // raise that figure above this one.
  const std::size_t afterOnePass = Heap_Bytes_In_Use();

  Headless_Start();
  for (int pass = 0; pass < 4; ++pass) {
    Script_Pass(
        {.ModPath = "X:\\OLD", .WavePath = "Y:\\OLD", .Width = "N", .Sort = "S", .Confirm = "n"});
  }
  Headless_Type("D:\\MODS");  // the fifth pass: both paths empty again
  const HeadlessEndRec waiting = Run();
  ASSERT_TRUE(waiting.ScriptExhausted);
  EXPECT_EQ(Text_At(31, 8, 30), "D:\\MODS" + std::string(23, MiddleDot));
  EXPECT_EQ(Text_At(31, 10, 30), std::string(30, MiddleDot));

  Headless_Start();
  for (int pass = 0; pass < 4; ++pass) Script_Pass({.Confirm = "N"});
  Script_Pass({});
  const HeadlessEndRec many = Run();
  ASSERT_TRUE(many.Ended);
  EXPECT_EQ(Heap_Bytes_In_Use(), afterOnePass);  // only the banner's screen stays
  EXPECT_EQ(Read_Config(), "D:\\WAVE\r\nD:\\MODS\r\n1140\r\n");
}

// Waiting on the summary of the first pass and of the fifth, the heap holds
// the same: the banner's screen and one pass's four tables and seven fields.
TEST_F(InstallerTest, EveryPassHoldsTheSameRecords) {
  // Gives the heap in use while the summary waits, after that many passes answered with N: 0
  // stands for the first pass, 4 for the fifth.
  auto inUseOnSummary = [](int earlierPasses) {
    Headless_Start();
    for (int pass = 0; pass < earlierPasses; ++pass) Script_Pass({.Confirm = "N"});
    Script_Screens({}, 3);
    const HeadlessEndRec end = Headless_Run([] { Run_Installer(); });
    EXPECT_TRUE(end.ScriptExhausted);
    EXPECT_EQ(Text_At(32, 8, 16), "Current Settings");
    return Heap_Bytes_In_Use();
  };
  const std::size_t first = inUseOnSummary(0);
  EXPECT_EQ(inUseOnSummary(4), first);
  // A floor of 720 + 4,837 + 4,000 = 9,557 bytes, so two equal counts that miss the records cannot
  // pass. The seven fields are two paths, four one-letter answers and the confirmation.
  EXPECT_GE(first, 4u * 180 + 7u * 691 + 4000);
}

TEST_F(InstallerTest, LaterPassesStartFromTheStartingAnswers) {
  // The first pass sets width and length to N and is then refused, so W and Z on the second can
  // only be starting answers.
  Script_Pass({.Width = "N", .Length = "N", .Sort = "2", .Order = "D", .Confirm = "N"});
  Script_Screens({}, 1);
  const HeadlessEndRec end = Run();
  ASSERT_TRUE(end.ScriptExhausted);
  EXPECT_EQ(Headless_Cell(66, 8).Char, 'W');
  EXPECT_EQ(Headless_Cell(66, 10).Char, 'Z');
}

TEST_F(InstallerTest, SortSGivesNoNameOnTheFirstPassAndKeepsThePreviousOneLater) {
  Script_Pass({.Sort = "S"});
  // Run_Dialogue is called directly, so that it returns once the settings are confirmed and
  // Installer can be examined; that is why Ended is false here.
  const HeadlessEndRec first = Headless_Run([] {
    Start_Up();
    // Installer outlives a run, so without this reset a sort name from earlier could stand where
    // the first pass must leave an empty one.
    Installer = InstallerStateRec{};
    Run_Dialogue(Installer.Settings, Installer.ColourScheme);
  });
  ASSERT_FALSE(first.Ended);
  EXPECT_EQ(Installer.Settings.SortName, "");
  EXPECT_EQ(Installer.Settings.SortAnswer, "S");

  Headless_Start();
  Script_Pass({.Sort = "5", .Confirm = "N"});
  Script_Pass({.Sort = "S"});
  Headless_Run([] {
    Start_Up();
    // Reset once, before both passes: they run inside one Run_Dialogue call, so SIZE ORDER from
    // the 5 of the first is still there when S in the second leaves the name alone.
    Installer = InstallerStateRec{};
    Run_Dialogue(Installer.Settings, Installer.ColourScheme);
  });
  EXPECT_EQ(Installer.Settings.SortName, "SIZE ORDER");
}

TEST_F(InstallerTest, AFolderNamedLikeTheFileEndsWithRuntimeError5) {
  // A folder in the file's place makes writing the file fail whatever rights the user running the
  // test has.
  fs::create_directory("VN.CFG");
  Script_Pass({});
  const HeadlessEndRec end = Run();
  ASSERT_TRUE(end.Ended);
  EXPECT_EQ(end.ExitCode, 5);
  EXPECT_EQ(Headless_Stdout().rfind("Runtime error 005 at ", 0), 0u);
  EXPECT_EQ(Text_At(32, 8, 16), "Current Settings");  // the summary stays on the screen
  EXPECT_TRUE(fs::is_directory("VN.CFG"));
  EXPECT_NE(Headless_Stderr().find("VN.CFG"), std::string::npos);
}

TEST_F(InstallerTest, CtrlBreakEndsWith255AndWritesNothing) {
  Headless_Type("D:\\MO");
  Headless_Break();
  const HeadlessEndRec end = Run();
  EXPECT_TRUE(end.Ended);
  EXPECT_EQ(end.ExitCode, 255);
  EXPECT_NE(Headless_Stdout().find("^C"), std::string::npos);
  EXPECT_FALSE(fs::exists("VN.CFG"));
}

TEST_F(InstallerTest, MonochromeDisplayTakesTheMonochromeScheme) {
  HeadlessOptions options;
  options.Mode = 7;
  Headless_Start(options);
  const HeadlessEndRec end = Run();
  ASSERT_TRUE(end.ScriptExhausted);
  // The two main attributes change places in brightness: the frame, 14 on 1 in colour, is 7 on 0
  // here, while the line that was 7 on 1 becomes 15 on 0.
  EXPECT_EQ(Headless_Cell(1, 1), (CellRec{0xC9, Attr(7, 0)}));
  EXPECT_EQ(Headless_Cell(33, 3).Attr, Attr(15, 0));
  EXPECT_EQ(Headless_Cell(31, 8).Attr, Attr(15, 0));  // current field
  EXPECT_EQ(Headless_Cell(31, 10).Attr, Attr(7, 0));  // other field
}

TEST_F(InstallerTest, ATooSmallHeapEndsWithTheEngineMessage) {
  HeadlessOptions options;
  // After 4,000 bytes for the banner's screen 200 remain, too few for a field of 691 by the
  // figures in EveryPassHoldsTheSameRecords.
  options.HeapBudget = 4200;  // the banner screen fits, the fields do not
  Headless_Start(options);
  Headless_Type("x");
  const HeadlessEndRec end = Run();
  ASSERT_TRUE(end.Ended);
  EXPECT_EQ(end.ExitCode, 2);
  // Only the first 45 characters are compared, so the rest of the message is left open.
  EXPECT_EQ(Text_At(1, 12, 45), "Error 2 : Insufficient Memory on Heap. Availa");
}

}  // namespace
