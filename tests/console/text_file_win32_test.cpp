// VN.CFG's replacement on Windows: a new file of the run's own, flushed and
// moved over the old one; every failure keeps the old file and leaves no new
// one, with the same error numbers as on other systems.
#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "console/headless/headless_console.h"
#include "console/pc/pc_console.h"
#include "tests/support/scratch_folder.h"

namespace fs = std::filesystem;

namespace {

// Runs the console's text-file routines inside a headless session and judges each run by its exit
// code, its captured output and what is left in the folder. Put lays down the earlier state,
// Run_Write starts the session afresh, arms at most one failure and writes three lines, and
// Entries shows whether a temporary file was left behind. File names are relative, so the tests
// rely on the scratch folder being the current one. NewContent must match Write_Three_Lines byte
// for byte, CR LF line ends included.
constexpr const char* NewContent = "D:\\WAVE\r\nD:\\MODS\r\n1140\r\n";
constexpr const char* OldContent = "old content\r\n";

// Binary mode keeps "\r\n" from becoming "\r\r\n" on Windows. The stream is a temporary, so the
// file is closed when the statement ends and is not held open during the run that replaces it.
void Put(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

void Write_Three_Lines(const char* name) {
  File_Create_Text(name);
  File_Write_Text("D:\\WAVE");
  File_Write_Line_End();
  File_Write_Text("D:\\MODS");
  File_Write_Line_End();
  File_Write_Text("1140");
  File_Write_Line_End();
  File_Close();
}

// The failure is armed after both start calls and before the run, so it applies to the write
// itself. With FileStep::None nothing is armed and the error argument has no effect.
HeadlessEndRec Run_Write(FileStep step = FileStep::None, int error = 0,
                         const char* name = "VN.CFG") {
  Headless_Start();
  Console_Start();
  if (step != FileStep::None) Headless_Fail_File(step, error);
  return Headless_Run([name] { Write_Three_Lines(name); });
}

// Counts direct entries only, without going into subfolders. The empty braces become a default
// directory_iterator, which is the end marker.
std::size_t Entries(const fs::path& folder) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), {}));
}

// Stops before the address, which the tests do not fix. The number is padded to three digits: 5
// gives "Runtime error 005 at ".
std::string Report_For(int number) {
  char text[32];
  std::snprintf(text, sizeof text, "Runtime error %03d at ", number);
  return text;
}

class WindowsTextFileTest : public testing::Test {
 protected:
  // Must stay declared before Folder, which is initialised from its Path; members are initialised
  // in order of declaration.
  ScratchFolderRec Scratch{"vn-winfile"};
  const fs::path Folder = Scratch.Path;
};

TEST_F(WindowsTextFileTest, WritesANewFileAndReplacesAnOldOneLeavingNothingElse) {
  EXPECT_FALSE(Run_Write().Ended);
  EXPECT_EQ(Read_File("VN.CFG"), NewContent);
  Put("VN.CFG", OldContent);
  EXPECT_FALSE(Run_Write().Ended);
  EXPECT_EQ(Read_File("VN.CFG"), NewContent);
  EXPECT_EQ(Entries(Folder), 1u);
}

TEST_F(WindowsTextFileTest, AReadOnlyFileOrAFolderOfTheNameGivesError5AndStays) {
  Put("VN.CFG", OldContent);
  ASSERT_TRUE(SetFileAttributesW(L"VN.CFG", FILE_ATTRIBUTE_READONLY));
  HeadlessEndRec end = Run_Write();
  EXPECT_EQ(end.ExitCode, 5);
  EXPECT_NE(Headless_Stdout().find(Report_For(5)), std::string::npos);
  EXPECT_NE(Headless_Stderr().find("read-only"), std::string::npos) << Headless_Stderr();
  EXPECT_EQ(Read_File("VN.CFG"), OldContent);
  EXPECT_EQ(Entries(Folder), 1u);
  // Windows by default refuses to delete a read-only file, and the name must be free before a
  // folder can take it.
  SetFileAttributesW(L"VN.CFG", FILE_ATTRIBUTE_NORMAL);
  fs::remove("VN.CFG");

  fs::create_directory("VN.CFG");
  end = Run_Write();
  EXPECT_EQ(end.ExitCode, 5);
  EXPECT_TRUE(fs::is_directory("VN.CFG"));
  EXPECT_EQ(Entries(Folder), 1u);
}

TEST_F(WindowsTextFileTest, AFolderThatIsNotThereGivesError3) {
  const HeadlessEndRec end = Run_Write(FileStep::None, 0, "missing\\VN.CFG");
  EXPECT_EQ(end.ExitCode, 3);
  EXPECT_EQ(Entries(Folder), 0u);
}

// A killed run's new file goes; one that a running run holds open cannot be
// removed, stays, and is no hindrance.
TEST_F(WindowsTextFileTest, ANewFileOfAKilledRunGoesOneOfARunningRunStays) {
  Put("VN.CFG", OldContent);
  Put("VN.CFG.vninstall-new.4242", "half");
  // Share mode 0 keeps others from opening or deleting the file while this handle is open, which
  // stands in for a run still at work.
  const HANDLE running = CreateFileW(L"VN.CFG.vninstall-new.4343", GENERIC_WRITE, 0, nullptr,
                                     CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(running, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(Run_Write().Ended);
  EXPECT_EQ(Read_File("VN.CFG"), NewContent);
  EXPECT_FALSE(fs::exists("VN.CFG.vninstall-new.4242"));
  EXPECT_TRUE(fs::exists("VN.CFG.vninstall-new.4343"));
  CloseHandle(running);
  // The two entries are VN.CFG and the file numbered 4343.
  EXPECT_EQ(Entries(Folder), 2u);
}

// Each step that fails keeps the old file, removes the new one, and ends
// with the error number of its cause.
TEST_F(WindowsTextFileTest, EveryFailingStepKeepsTheOldFileAndGivesItsNumber) {
  struct CaseRec {
    FileStep Step;
    int Error;
    int Number;
  };
  // The number depends on step and cause together: a failed Create gives 5 for EACCES but 4 for
  // EMFILE, and a failed Write gives 101 even with error 0.
  const CaseRec cases[] = {
      {FileStep::Access, EACCES, 5},  {FileStep::Create, EACCES, 5}, {FileStep::Create, EMFILE, 4},
      {FileStep::Write, ENOSPC, 101}, {FileStep::Write, 0, 101},     {FileStep::Write, EROFS, 150},
      {FileStep::Flush, EIO, 162},    {FileStep::Close, EIO, 162},   {FileStep::Rename, EACCES, 5},
      {FileStep::Rename, ENXIO, 152},
  };
  for (const CaseRec& c : cases) {
    // Written again for each case, so that one case's result cannot carry over into the next.
    Put("VN.CFG", OldContent);
    const HeadlessEndRec end = Run_Write(c.Step, c.Error);
    const std::string label =
        "step " + std::to_string(static_cast<int>(c.Step)) + " error " + std::to_string(c.Error);
    EXPECT_EQ(end.ExitCode, c.Number) << label;
    EXPECT_NE(Headless_Stdout().find(Report_For(c.Number)), std::string::npos) << label;
    EXPECT_EQ(Read_File("VN.CFG"), OldContent) << label;
    EXPECT_EQ(Entries(Folder), 1u) << label;
  }
}

}  // namespace
