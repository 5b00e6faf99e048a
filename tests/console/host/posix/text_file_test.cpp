#include "tests/console/host/posix/text_file_fixture.h"

namespace {

TEST_F(TextFileTest, WritesTheContentAndLeavesNoTemporaryFile) {
  const HeadlessEndRec end = Run_Write();
  EXPECT_FALSE(end.Ended);
  EXPECT_EQ(Read_File("VN.CFG"), NewContent);
  EXPECT_EQ(Count_Entries(Folder), 1u);
}

TEST_F(TextFileTest, ContentLongerThanTheBufferArrivesWhole) {
  std::string expected;
  Headless_Start();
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
  EXPECT_GT(expected.size(), FileBufferSize * 2);
  EXPECT_EQ(Read_File("VN.CFG"), expected);
}

TEST_F(TextFileTest, ReplacesALongerFileAndKeepsItsMode) {
  Write_File("VN.CFG", std::string(500, 'x'));
  const auto mode =
      fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::set_gid;
  fs::permissions("VN.CFG", mode);
  Run_Write();
  EXPECT_EQ(Read_File("VN.CFG"), NewContent);
  EXPECT_EQ(fs::status("VN.CFG").permissions() & fs::perms::mask, mode);
}

TEST_F(TextFileTest, ANewFileGetsTheUsualPermissions) {
  const mode_t mask = umask(022);
  Run_Write();
  umask(mask);
  EXPECT_EQ(fs::status("VN.CFG").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);
}

// The folder's record of the new name is flushed after the rename, and a
// folder that cannot be flushed does not undo a file already in place.
TEST_F(TextFileTest, TheFolderIsFlushedAfterTheRename) {
  Run_Write();
  const std::vector<FileStep>& steps = Headless_File_Steps();
  const auto rename = std::find(steps.begin(), steps.end(), FileStep::Rename);
  ASSERT_NE(rename, steps.end());
  EXPECT_EQ(std::count(rename, steps.end(), FileStep::FolderFlush), 2) << "opened and flushed";
  for (const int occurrence : {1, 2}) {
    const HeadlessEndRec end = Run_Write(FileStep::FolderFlush, EIO, occurrence);
    EXPECT_FALSE(end.Ended) << occurrence;
    EXPECT_EQ(Read_File("VN.CFG"), NewContent);
  }
}

// What killed earlier runs left goes at the next run: their new files (of
// this version, and the one name of earlier ones) and their lock file, never
// a file that only looks alike.
void Check_Leftover_Removed() {
  Write_File("VN.CFG", OldContent);
  const char* left[] = {"VN.CFG.vninstall-new", "VN.CFG.vninstall-Ab3dE9xZ",
                        "VN.CFG.vninstall-00000000", "VN.CFG.vninstall-lock"};
  const char* kept[] = {"VN.CFG.vninstall-notes", "VN.CFG.vninstall-Ab3dE9x",
                        "VN.CFG.vninstall-Ab3d-9xZ", "OTHER.CFG.vninstall-Ab3dE9xZ",
                        "VN.CFG.vninstall-new-copy"};
  for (const char* name : left) Write_File(name, "half of a new");
  for (const char* name : kept) Write_File(name, "mine");
  const HeadlessEndRec end = Run_Write();
  EXPECT_FALSE(end.Ended);
  EXPECT_EQ(Read_File("VN.CFG"), NewContent);
  for (const char* name : left) EXPECT_FALSE(fs::exists(name)) << name;
  for (const char* name : kept) EXPECT_EQ(Read_File(name), "mine") << name;
  EXPECT_EQ(Count_Entries("."), 1u + std::size(kept));
  for (const char* name : kept) fs::remove(name);
}

// People keep configurations in a folder of their own and link them: the
// file the link names is replaced in its folder, and the link stays.
void Check_Links_Followed() {
  const fs::path here = fs::current_path();
  struct Case {
    const char* Target;      // what VN.CFG holds
    const char* SecondLink;  // a second link, or null
    const char* SecondText;  // what the second link holds, relative to its own folder
    const char* File;        // the file that must get the content
  };
  const fs::path absolute = here / "dots" / "abs.cfg";
  const Case cases[] = {
      {"dots/vn.cfg", nullptr, nullptr, "dots/vn.cfg"},
      {absolute.c_str(), nullptr, nullptr, "dots/abs.cfg"},
      {"chain", "chain", "dots/end.cfg", "dots/end.cfg"},
      {"dots/hop", "dots/hop", "end.cfg", "dots/end.cfg"},  // dots/end.cfg, not ./end.cfg
  };
  for (const Case& c : cases) {
    fs::remove_all("dots");
    fs::remove("VN.CFG");
    fs::remove("chain");
    fs::create_directory("dots");
    Write_File(c.File, OldContent);
    fs::create_symlink(c.Target, "VN.CFG");
    if (c.SecondLink != nullptr) fs::create_symlink(c.SecondText, c.SecondLink);
    const HeadlessEndRec end = Run_Write();
    EXPECT_FALSE(end.Ended) << c.Target;
    EXPECT_TRUE(fs::is_symlink("VN.CFG")) << c.Target;
    EXPECT_EQ(Read_File(c.File), NewContent) << c.Target;
    EXPECT_EQ(Count_Entries("dots"),
              c.SecondLink != nullptr && std::string(c.SecondLink) == "dots/hop" ? 2u : 1u)
        << "no temporary file left beside " << c.File;
  }
  fs::remove("chain");
  // A link to nothing yet creates the file it names, as opening it would.
  fs::remove_all("dots");
  fs::create_directory("dots");
  fs::remove("VN.CFG");
  fs::create_symlink("dots/new.cfg", "VN.CFG");
  Run_Write();
  EXPECT_TRUE(fs::is_symlink("VN.CFG"));
  EXPECT_EQ(Read_File("dots/new.cfg"), NewContent);
  // Links in a circle lead nowhere: path not found, nothing changes.
  fs::remove("VN.CFG");
  fs::create_symlink("loop", "VN.CFG");
  fs::create_symlink("VN.CFG", "loop");
  const HeadlessEndRec end = Run_Write();
  EXPECT_EQ(end.ExitCode, 3);
  EXPECT_TRUE(fs::is_symlink("VN.CFG") && fs::is_symlink("loop"));
}

// Every step of the file's life made to fail in turn, in the current folder:
// the documented number, the report, the old file intact and no temporary
// file left behind. Returns what did not hold.
std::vector<std::string> File_Fault_Mismatches() {
  struct Case {
    FileStep Step;
    int Error;
    int Number;               // 0: the run still succeeds
    std::size_t Left = 0;     // files left beside VN.CFG
    bool DiedBefore = false;  // a run died with its turn: its lock file is there
  };
  const Case cases[] = {
      {FileStep::Link, EACCES, 5},
      {FileStep::Link, ENOTDIR, 3},
      {FileStep::Access, EACCES, 5},
      {FileStep::Access, EROFS, 150},
      // Without a lock (a file system that has none, a lock file this user
      // cannot open) the run goes on, with a new file of its own.
      {FileStep::LockFile, EACCES, 0},
      {FileStep::LockFile, EMFILE, 0},
      {FileStep::Lock, ENOLCK, 0},
      {FileStep::Lock, EOPNOTSUPP, 0},
      {FileStep::Leftovers, EACCES, 0, 0, true},
      // The lock file that cannot be removed stays; the next turn takes it.
      {FileStep::Cleanup, EACCES, 0, 1},
      {FileStep::Create, EACCES, 5},
      {FileStep::Create, ENOENT, 3},
      {FileStep::Create, EMFILE, 4},
      {FileStep::Create, EROFS, 150},
      {FileStep::Create, EEXIST, 0},  // a name taken already: another one
      {FileStep::Owner, EPERM, 0},
      // A file system without permissions (FAT) keeps no mode: written all the same.
      {FileStep::Mode, EPERM, 0},
      {FileStep::Mode, ENOSYS, 0},
      {FileStep::Mode, EOPNOTSUPP, 0},
      {FileStep::Mode, EIO, 162},
      {FileStep::Write, ENOSPC, 101},
      {FileStep::Write, 0, 101},
      {FileStep::Write, EDQUOT, 101},
      {FileStep::Write, EIO, 162},
      {FileStep::Write, ENXIO, 152},
      {FileStep::Write, EINTR, 0},  // a signal came: write again
      {FileStep::Flush, EIO, 162},
      {FileStep::Flush, ENOSPC, 101},
      {FileStep::Flush, EINVAL, 0},  // a file system that cannot flush
      {FileStep::Close, EIO, 162},
      {FileStep::Close, ENODEV, 152},
      {FileStep::Close, EINTR, 0},  // closed all the same
      {FileStep::Rename, EACCES, 5},
      {FileStep::Rename, EPERM, 5},
      {FileStep::Rename, EIO, 162},
      {FileStep::Rename, ENOSPC, 101},
      {FileStep::FolderFlush, EIO, 0},
      // A signal cuts a call short: it is made again, and the run succeeds.
      {FileStep::Link, EINTR, 0},
      {FileStep::Access, EINTR, 0},
      {FileStep::LockFile, EINTR, 0},
      {FileStep::Lock, EINTR, 0},
      {FileStep::Leftovers, EINTR, 0, 0, true},
      {FileStep::Cleanup, EINTR, 0},
      {FileStep::Create, EINTR, 0},
      {FileStep::Mode, EINTR, 0},
      {FileStep::Flush, EINTR, 0},
      {FileStep::Rename, EINTR, 0},
      {FileStep::FolderFlush, EINTR, 0},
  };
  std::vector<std::string> mismatches;
  for (const Case& c : cases) {
    for (const fs::directory_entry& entry : fs::directory_iterator(".")) fs::remove(entry.path());
    Write_File("VN.CFG", OldContent);
    if (c.DiedBefore) Write_File("VN.CFG.vninstall-lock", "");
    const HeadlessEndRec end = Run_Write(c.Step, c.Error);
    const std::string label =
        std::string(Step_Name(c.Step)) + " errno " + std::to_string(c.Error) + ": ";
    const bool failed = c.Number != 0;
    if (end.Ended != failed || (failed && end.ExitCode != c.Number)) {
      mismatches.push_back(label + "exit " + std::to_string(end.ExitCode));
    }
    if (failed && Headless_Stdout().rfind(Report_For(c.Number), 0) != 0) {
      mismatches.push_back(label + "report " + Headless_Stdout());
    }
    if (failed && Headless_Stderr().find("cannot write VN.CFG: ") == std::string::npos) {
      mismatches.push_back(label + "reason " + Headless_Stderr());
    }
    if (Read_File("VN.CFG") != (failed ? OldContent : NewContent)) {
      mismatches.push_back(label + "content " + Read_File("VN.CFG"));
    }
    if (Count_Entries(".") != 1 + c.Left) mismatches.push_back(label + "files left behind");
    // A run that still succeeds must have met the fault, not missed the step.
    const std::vector<FileStep>& steps = Headless_File_Steps();
    if (!failed && std::find(steps.begin(), steps.end(), c.Step) == steps.end()) {
      mismatches.push_back(label + "the step was never reached");
    }
  }
  return mismatches;
}

TEST_F(TextFileTest, EveryFailingStepKeepsTheOldFile) {
  EXPECT_EQ(File_Fault_Mismatches(), std::vector<std::string>{});
}

TEST_F(TextFileTest, ATemporaryFileOfAnEarlierRunIsRemoved) {
  Check_Leftover_Removed();
  if (geteuid() == 0) {
    EXPECT_EQ(As_Nobody(Folder / "nobody", Check_Leftover_Removed), std::vector<std::string>{});
  }
}

TEST_F(TextFileTest, ASymbolicLinkIsFollowedAndStays) {
  Check_Links_Followed();
  if (geteuid() == 0) {
    EXPECT_EQ(As_Nobody(Folder / "nobody", Check_Links_Followed), std::vector<std::string>{});
  }
}

TEST_F(TextFileTest, EveryFailingStepKeepsTheOldFileForAnOrdinaryUser) {
  if (geteuid() != 0) GTEST_SKIP() << "runs as an ordinary user already";
  EXPECT_EQ(As_Nobody(Folder / "nobody", File_Fault_Mismatches), std::vector<std::string>{});
}

// A file the user could not open for writing stops with 5 and stays as it
// is, however the folder would let it be replaced: without a write bit (for
// root too), a folder of that name, a file of another owner.
TEST_F(TextFileTest, AFileThatCouldNotBeOpenedForWritingStopsWithFive) {
  Write_File("VN.CFG", OldContent);
  fs::permissions("VN.CFG", fs::perms::owner_read | fs::perms::group_read);
  HeadlessEndRec end = Run_Write();
  EXPECT_EQ(end.ExitCode, 5);
  EXPECT_EQ(Read_File("VN.CFG"), OldContent);
  EXPECT_EQ(Count_Entries(Folder), 1u);
  EXPECT_NE(Headless_Stdout().find(Report_For(5)), std::string::npos);
  EXPECT_NE(Headless_Stderr().find("VN.CFG"), std::string::npos);

  fs::remove("VN.CFG");
  fs::create_directory("VN.CFG");
  end = Run_Write();
  EXPECT_EQ(end.ExitCode, 5);
  EXPECT_TRUE(fs::is_directory("VN.CFG"));
  fs::remove("VN.CFG");

  if (geteuid() != 0) return;  // only root can make a file of another owner
  // root's file, 0644, in a folder anyone may write to: nobody may not replace it.
  const fs::path shared = Folder / "shared";
  fs::create_directory(shared);
  Write_File(shared / "VN.CFG", OldContent);
  fs::permissions(shared / "VN.CFG", fs::perms::owner_read | fs::perms::owner_write |
                                         fs::perms::group_read | fs::perms::others_read);
  const std::vector<std::string> found = As_Nobody(shared, [] {
    std::vector<std::string> mismatches;
    const HeadlessEndRec result = Run_Write();
    if (result.ExitCode != 5) mismatches.push_back("exit " + std::to_string(result.ExitCode));
    if (Read_File("VN.CFG") != OldContent) mismatches.push_back("content changed");
    if (Count_Entries(".") != 1) mismatches.push_back("files left behind");
    return mismatches;
  });
  EXPECT_EQ(found, std::vector<std::string>{});
  struct stat status {};
  ASSERT_EQ(stat((shared / "VN.CFG").c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, 0u);
}

// The replacement keeps the old file's owner and group where the user may
// give it to them (root may), else at least the group where the user is one
// of it; otherwise it is the user's, with the old mode.

}  // namespace
