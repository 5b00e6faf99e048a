// VN.CFG's replacement on Windows: a new file of the run's own, flushed and
// moved over the old one; every failure keeps the old file and leaves no new
// one, with the same error numbers as on other systems.
#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

#include "console/headless/headless_console.h"
#include "console/public/pc_console.h"
#include "tests/support/config_writing.h"
#include "tests/support/file_helpers.h"
#include "tests/support/scratch_folder.h"

namespace fs = std::filesystem;

namespace {

HeadlessEndRec Run_Write(FileStep step = FileStep::None, int error = 0,
                         const char* name = "VN.CFG") {
  Headless_Start();
  Console_Start();
  if (step != FileStep::None) Headless_Fail_File(step, error);
  return Headless_Run([name] { Write_Three_Lines(name); });
}

// Another run's turn, as that run takes it: the lock file open for it alone,
// gone when closed.
HANDLE Hold_Lock_As_Another_Run() {
  return CreateFileW(L"VN.CFG.vninstall-lock", GENERIC_READ, 0, nullptr, OPEN_ALWAYS,
                     FILE_FLAG_DELETE_ON_CLOSE, nullptr);
}

class WindowsTextFileTest : public testing::Test {
 protected:
  ScratchFolderRec Scratch{"vn-winfile"};
  const fs::path Folder = Scratch.Path;
};

TEST_F(WindowsTextFileTest, WritesANewFileAndReplacesAnOldOneLeavingNothingElse) {
  EXPECT_FALSE(Run_Write().Ended);
  EXPECT_EQ(Read_File("VN.CFG"), NewContent);
  Write_File("VN.CFG", OldContent);
  EXPECT_FALSE(Run_Write().Ended);
  EXPECT_EQ(Read_File("VN.CFG"), NewContent);
  EXPECT_EQ(Count_Entries(Folder), 1u);
}

TEST_F(WindowsTextFileTest, AReadOnlyFileOrAFolderOfTheNameGivesError5AndStays) {
  Write_File("VN.CFG", OldContent);
  ASSERT_TRUE(SetFileAttributesW(L"VN.CFG", FILE_ATTRIBUTE_READONLY));
  HeadlessEndRec end = Run_Write();
  EXPECT_EQ(end.ExitCode, 5);
  EXPECT_NE(Headless_Stdout().find(Report_For(5)), std::string::npos);
  EXPECT_NE(Headless_Stderr().find("read-only"), std::string::npos) << Headless_Stderr();
  EXPECT_EQ(Read_File("VN.CFG"), OldContent);
  EXPECT_EQ(Count_Entries(Folder), 1u);
  SetFileAttributesW(L"VN.CFG", FILE_ATTRIBUTE_NORMAL);
  fs::remove("VN.CFG");

  fs::create_directory("VN.CFG");
  end = Run_Write();
  EXPECT_EQ(end.ExitCode, 5);
  EXPECT_TRUE(fs::is_directory("VN.CFG"));
  EXPECT_EQ(Count_Entries(Folder), 1u);
}

TEST_F(WindowsTextFileTest, AFolderThatIsNotThereGivesError3) {
  const HeadlessEndRec end = Run_Write(FileStep::None, 0, "missing\\VN.CFG");
  EXPECT_EQ(end.ExitCode, 3);
  EXPECT_EQ(Count_Entries(Folder), 0u);
}

// A killed run's new file goes; one that a running run holds open cannot be
// removed, stays, and is no hindrance.
TEST_F(WindowsTextFileTest, ANewFileOfAKilledRunGoesOneOfARunningRunStays) {
  Write_File("VN.CFG", OldContent);
  Write_File("VN.CFG.vninstall-new.4242", "half");
  const HANDLE running = CreateFileW(L"VN.CFG.vninstall-new.4343", GENERIC_WRITE, 0, nullptr,
                                     CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(running, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(Run_Write().Ended);
  EXPECT_EQ(Read_File("VN.CFG"), NewContent);
  EXPECT_FALSE(fs::exists("VN.CFG.vninstall-new.4242"));
  EXPECT_TRUE(fs::exists("VN.CFG.vninstall-new.4343"));
  CloseHandle(running);
  EXPECT_EQ(Count_Entries(Folder), 2u);
}

// Runs that write VN.CFG take turns: while another run holds the lock file
// beside it, a run waits (naps on the virtual clock) and goes on once the
// other's turn ends; the lock file goes with the turn.
TEST_F(WindowsTextFileTest, ARunWaitsForTheTurnOfAnotherAndGoesOnWhenItEnds) {
  Write_File("VN.CFG", OldContent);
  HANDLE other = Hold_Lock_As_Another_Run();
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  Headless_Start();
  Console_Start();
  Headless_Watch_Naps([&other] {
    if (Headless_Napped_Ms() >= 200 && other != INVALID_HANDLE_VALUE) {
      EXPECT_EQ(Read_File("VN.CFG"), OldContent);  // nothing written while it waits
      CloseHandle(other);
      other = INVALID_HANDLE_VALUE;
    }
  });
  const HeadlessEndRec end = Headless_Run([] { Write_Three_Lines("VN.CFG"); });
  EXPECT_FALSE(end.Ended);
  EXPECT_GE(Headless_Napped_Ms(), 200u);
  EXPECT_LT(Headless_Napped_Ms(), 300u);
  EXPECT_EQ(Read_File("VN.CFG"), NewContent);
  EXPECT_EQ(Count_Entries(Folder), 1u);
}

TEST_F(WindowsTextFileTest, ATurnHeldForFiveSecondsEndsTheRunWithError5AndItsReason) {
  Write_File("VN.CFG", OldContent);
  const HANDLE other = Hold_Lock_As_Another_Run();
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  const HeadlessEndRec end = Run_Write();
  EXPECT_EQ(end.ExitCode, 5);
  EXPECT_GE(Headless_Napped_Ms(), 5000u);
  EXPECT_LT(Headless_Napped_Ms(), 5100u);
  EXPECT_NE(Headless_Stderr().find("another run has been writing it for 5 seconds; try again"),
            std::string::npos)
      << Headless_Stderr();
  EXPECT_EQ(Read_File("VN.CFG"), OldContent);
  EXPECT_EQ(Count_Entries(Folder), 2u);  // the other's lock file
  CloseHandle(other);
  EXPECT_EQ(Count_Entries(Folder), 1u);
}

// Where no lock file can be made, the run goes on without a turn; a lock
// file refused for a moment (one that is going just now) is tried again.
TEST_F(WindowsTextFileTest, WithoutALockFileTheRunStillWritesItsFile) {
  struct CaseRec {
    int Error;
    int Occurrence;
    std::uint64_t Napped;
  };
  const CaseRec cases[] = {{EIO, 1, 0}, {ENOENT, 1, 0}, {EACCES, 1, 5}};
  for (const CaseRec& c : cases) {
    Write_File("VN.CFG", OldContent);
    Headless_Start();
    Console_Start();
    Headless_Fail_File(FileStep::LockFile, c.Error, c.Occurrence);
    const HeadlessEndRec end = Headless_Run([] { Write_Three_Lines("VN.CFG"); });
    const std::string label = "error " + std::to_string(c.Error);
    EXPECT_FALSE(end.Ended) << label;
    EXPECT_EQ(Headless_Napped_Ms(), c.Napped) << label;
    EXPECT_EQ(Read_File("VN.CFG"), NewContent) << label;
    EXPECT_EQ(Count_Entries(Folder), 1u) << label;
  }
}

// Each step that fails keeps the old file, removes the new one, and ends
// with the error number of its cause.
TEST_F(WindowsTextFileTest, EveryFailingStepKeepsTheOldFileAndGivesItsNumber) {
  struct CaseRec {
    FileStep Step;
    int Error;
    int Number;
  };
  const CaseRec cases[] = {
      {FileStep::Access, EACCES, 5},  {FileStep::Create, EACCES, 5}, {FileStep::Create, EMFILE, 4},
      {FileStep::Write, ENOSPC, 101}, {FileStep::Write, 0, 101},     {FileStep::Write, EROFS, 150},
      {FileStep::Flush, EIO, 162},    {FileStep::Close, EIO, 162},   {FileStep::Rename, EACCES, 5},
      {FileStep::Rename, ENXIO, 152},
  };
  for (const CaseRec& c : cases) {
    Write_File("VN.CFG", OldContent);
    const HeadlessEndRec end = Run_Write(c.Step, c.Error);
    const std::string label =
        "step " + std::to_string(static_cast<int>(c.Step)) + " error " + std::to_string(c.Error);
    EXPECT_EQ(end.ExitCode, c.Number) << label;
    EXPECT_NE(Headless_Stdout().find(Report_For(c.Number)), std::string::npos) << label;
    EXPECT_EQ(Read_File("VN.CFG"), OldContent) << label;
    EXPECT_EQ(Count_Entries(Folder), 1u) << label;
  }
}

}  // namespace
