#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "console/headless/headless_console.h"
#include "console/host/posix/host_files.h"
#include "console/public/pc_console.h"
#include "tests/support/config_writing.h"
#include "tests/support/file_helpers.h"
#include "tests/support/scratch_folder.h"

namespace fs = std::filesystem;

namespace {

constexpr uid_t Nobody = 65534;
constexpr gid_t NoGroup = 65534;
constexpr gid_t ExtraGroup = 4242;  // one of nobody's groups in As_Nobody, not its own
constexpr uid_t Stranger = 4243;    // a user who is neither the runner nor a folder's owner

// Runs the writing of VN.CFG on a fresh headless console, with a fault if one is given.
HeadlessEndRec Run_Write(FileStep step = FileStep::None, int error = 0, int occurrence = 1) {
  Headless_Start();
  Console_Start();
  if (step != FileStep::None) Headless_Fail_File(step, error, occurrence);
  return Headless_Run([] { Write_Three_Lines(); });
}

// The same, with the console prepared by `setup` first (faults, watchers).
HeadlessEndRec Run_Write_After(const std::function<void()>& setup) {
  Headless_Start();
  Console_Start();
  setup();
  return Headless_Run([] { Write_Three_Lines(); });
}

const char* Step_Name(FileStep step) {
  static constexpr const char* Names[] = {
      "none",  "link", "access", "lock file", "lock",  "leftovers", "cleanup",     "create",
      "owner", "mode", "write",  "flush",     "close", "rename",    "folder flush"};
  return Names[static_cast<int>(step)];
}

// A folder of its own for each test, as the current folder.
class TextFileTest : public testing::Test {
 protected:
  ScratchFolderRec Scratch{"vn-file"};
  const fs::path Folder = Scratch.Path;
};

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

// Runs `check` in a child process as the user nobody, of the groups
// NoGroup and ExtraGroup, in `folder` (made if need be, opened to all, its
// sticky bit kept); what it finds comes back as lines, and a check that
// failed an expectation there shows as "the child failed". Only root can.
std::vector<std::string> As_Nobody(const fs::path& folder,
                                   const std::function<std::vector<std::string>()>& check) {
  fs::create_directory(folder);
  fs::permissions(folder, fs::perms::all, fs::perm_options::add);
  fs::permissions(folder.parent_path(), fs::perms::all, fs::perm_options::add);
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {"no pipe"};
  const pid_t child = fork();
  if (child == 0) {
    close(pipeFds[0]);
    std::string found;
    const gid_t groups[] = {NoGroup, ExtraGroup};
    if (setgroups(2, groups) != 0 || setgid(NoGroup) != 0 || setuid(Nobody) != 0 ||
        chdir(folder.c_str()) != 0) {
      found = "cannot become nobody\n";
    } else {
      for (const std::string& mismatch : check()) found += mismatch + "\n";
    }
    if (write(pipeFds[1], found.data(), found.size()) < 0) _exit(2);
    _exit(testing::Test::HasFailure() ? 1 : 0);
  }
  close(pipeFds[1]);
  std::string text;
  char buffer[512];
  for (ssize_t got; (got = read(pipeFds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, got);
  close(pipeFds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  std::vector<std::string> found;
  for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    found.push_back(text.substr(at, end - at));
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) found.push_back("the child failed");
  return found;
}

std::vector<std::string> As_Nobody(const fs::path& folder, void (*check)()) {
  return As_Nobody(folder, [check] {
    check();
    return std::vector<std::string>{};
  });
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
TEST_F(TextFileTest, OwnerGroupAndModeAreKeptWhereTheUserMay) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can make files of another owner";
  struct Case {
    bool ByNobody;  // written by nobody (of NoGroup and ExtraGroup), else by root
    uid_t Owner;
    gid_t Group;
    mode_t Mode;
    uid_t NewOwner;
    gid_t NewGroup;
  };
  const Case cases[] = {
      {false, Nobody, NoGroup, 0640, Nobody, NoGroup},
      {false, Nobody, ExtraGroup, 0604, Nobody, ExtraGroup},  // owner and group not swapped
      {true, 0, ExtraGroup, 0666, Nobody, ExtraGroup},        // the group kept alone
      {true, 0, 0, 0666, Nobody, NoGroup},                    // neither: the user's own
  };
  for (const Case& c : cases) {
    const std::string label = std::to_string(c.Owner) + ":" + std::to_string(c.Group) +
                              (c.ByNobody ? " by nobody" : " by root");
    const fs::path shared = Folder / "shared";
    fs::remove_all(shared);
    fs::create_directory(shared);
    const fs::path config = shared / "VN.CFG";
    Write_File(config, OldContent);
    ASSERT_EQ(chown(config.c_str(), c.Owner, c.Group), 0);
    ASSERT_EQ(chmod(config.c_str(), c.Mode), 0);
    const auto write = [] {
      std::vector<std::string> mismatches;
      const HeadlessEndRec result = Run_Write();
      if (result.Ended) mismatches.push_back("exit " + std::to_string(result.ExitCode));
      if (Read_File("VN.CFG") != NewContent) mismatches.push_back("content not replaced");
      return mismatches;
    };
    if (c.ByNobody) {
      EXPECT_EQ(As_Nobody(shared, write), std::vector<std::string>{}) << label;
    } else {
      fs::current_path(shared);
      EXPECT_EQ(write(), std::vector<std::string>{}) << label;
      fs::current_path(Folder);
    }
    struct stat status {};
    ASSERT_EQ(stat(config.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, c.NewOwner) << label;
    EXPECT_EQ(status.st_gid, c.NewGroup) << label;
    EXPECT_EQ(status.st_mode & 07777, c.Mode) << label;
  }
}

// Any write bit lets root replace a file, as the system lets root open it;
// an owner's file is judged by the owner's bits alone.
TEST_F(TextFileTest, TheWriteBitsThatLetAFileBeReplaced) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, and nobody as the owner";
  struct Case {
    bool ByNobody;  // nobody, the file's owner; else root
    mode_t Mode;
    int ExitCode;  // -1: replaced
  };
  const Case cases[] = {
      {false, 0444, 5}, {false, 0464, -1}, {false, 0446, -1}, {false, 0644, -1},
      {false, 0000, 5}, {true, 0464, 5},   {true, 0446, 5},   {true, 0644, -1},
  };
  for (const Case& c : cases) {
    char label[32];
    std::snprintf(label, sizeof label, "%04o by %s", unsigned(c.Mode),
                  c.ByNobody ? "nobody" : "root");
    const fs::path shared = Folder / "shared";
    fs::remove_all(shared);
    fs::create_directory(shared);
    const fs::path config = shared / "VN.CFG";
    Write_File(config, OldContent);
    ASSERT_EQ(chown(config.c_str(), c.ByNobody ? Nobody : 0, NoGroup), 0);
    ASSERT_EQ(chmod(config.c_str(), c.Mode), 0);
    const int expected = c.ExitCode;
    const auto write = [expected] {
      std::vector<std::string> mismatches;
      const HeadlessEndRec result = Run_Write();
      if (result.ExitCode != expected)
        mismatches.push_back("exit " + std::to_string(result.ExitCode));
      if (Read_File("VN.CFG") != (expected < 0 ? NewContent : OldContent)) {
        mismatches.push_back("content " + Read_File("VN.CFG"));
      }
      if (Count_Entries(".") != 1) mismatches.push_back("files left behind");
      return mismatches;
    };
    if (c.ByNobody) {
      EXPECT_EQ(As_Nobody(shared, write), std::vector<std::string>{}) << label;
    } else {
      fs::current_path(shared);
      EXPECT_EQ(write(), std::vector<std::string>{}) << label;
      fs::current_path(Folder);
    }
  }
}

// A link is followed only as the system follows it where it guards links:
// in a sticky folder open to all, only a link of the folder's owner or of
// the user. Another's link there is refused with 5, nothing changes.
TEST_F(TextFileTest, ALinkOfAnotherUserInASharedFolderIsNotFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can make links of another owner";
  struct Case {
    const char* Label;
    mode_t FolderMode;
    uid_t FolderOwner;
    uid_t LinkOwner;
    bool ByNobody;
    bool SecondHop;  // VN.CFG is the user's link to the planted one beside it
    bool Refused;
  };
  const Case cases[] = {
      {"another's link", 01777, 0, Nobody, false, false, true},
      {"another's second link", 01777, 0, Nobody, false, true, true},
      {"the folder owner's link", 01777, Nobody, Nobody, false, false, false},
      {"the user's own link", 01777, Nobody, 0, false, false, false},
      {"a folder not sticky", 0777, 0, Nobody, false, false, false},
      {"a sticky folder not open to all", 01775, 0, Nobody, false, false, false},
      {"another's link, for nobody", 01777, 0, Stranger, true, false, true},
      {"the folder owner's link, for nobody", 01777, 0, 0, true, false, false},
  };
  for (const Case& c : cases) {
    const fs::path shared = Folder / "shared";
    const fs::path elsewhere = Folder / "elsewhere";
    fs::remove_all(shared);
    fs::remove_all(elsewhere);
    fs::create_directory(shared);
    fs::create_directory(elsewhere);
    const fs::path victim = elsewhere / "system.conf";
    Write_File(victim, OldContent);
    ASSERT_EQ(chmod(victim.c_str(), 0666), 0);
    ASSERT_EQ(chmod(elsewhere.c_str(), 0777), 0);
    const fs::path planted = shared / (c.SecondHop ? "hop" : "VN.CFG");
    fs::create_symlink(victim, planted);
    ASSERT_EQ(lchown(planted.c_str(), c.LinkOwner, c.LinkOwner), 0);
    if (c.SecondHop) fs::create_symlink("hop", shared / "VN.CFG");
    ASSERT_EQ(chown(shared.c_str(), c.FolderOwner, c.FolderOwner), 0);
    ASSERT_EQ(chmod(shared.c_str(), c.FolderMode), 0);
    const bool refused = c.Refused;
    const auto write = [refused] {
      std::vector<std::string> mismatches;
      const HeadlessEndRec result = Run_Write();
      if (result.ExitCode != (refused ? 5 : -1)) {
        mismatches.push_back("exit " + std::to_string(result.ExitCode));
      }
      if (refused && Headless_Stderr().find("link of another user") == std::string::npos) {
        mismatches.push_back("reason " + Headless_Stderr());
      }
      return mismatches;
    };
    if (c.ByNobody) {
      EXPECT_EQ(As_Nobody(shared, write), std::vector<std::string>{}) << c.Label;
    } else {
      fs::current_path(shared);
      EXPECT_EQ(write(), std::vector<std::string>{}) << c.Label;
      fs::current_path(Folder);
    }
    EXPECT_EQ(Read_File(victim), refused ? OldContent : NewContent) << c.Label;
    EXPECT_TRUE(fs::is_symlink(planted)) << c.Label;
    EXPECT_EQ(Count_Entries(shared), c.SecondHop ? 2u : 1u) << c.Label;
    EXPECT_EQ(Count_Entries(elsewhere), 1u) << c.Label;
  }
}

// A FIFO, a socket, a device or a link to one is not a file to replace: 5
// with the reason, and everything stays as it was (nothing is opened: a
// FIFO would hang the run).
TEST_F(TextFileTest, WhatIsNotARegularFileIsRefused) {
  struct Case {
    const char* Label;
    void (*Make)();
  };
  std::vector<Case> cases = {
      {"FIFO", [] { mkfifo("VN.CFG", 0666); }},
      {"socket",
       [] {
         const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         std::snprintf(address.sun_path, sizeof address.sun_path, "VN.CFG");
         if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
           std::perror("bind");
         }
         close(fd);
       }},
      {"link to a FIFO",
       [] {
         mkfifo("pipe", 0666);
         fs::create_symlink("pipe", "VN.CFG");
       }},
  };
  if (geteuid() == 0) {
    // A null device of the test's own: nothing of the system's is at stake.
    cases.push_back({"link to a device", [] {
                       mknod("null", S_IFCHR | 0666, makedev(1, 3));
                       fs::create_symlink("null", "VN.CFG");
                     }});
  } else {
    cases.push_back({"link to /dev/null", [] { fs::create_symlink("/dev/null", "VN.CFG"); }});
  }
  for (const Case& c : cases) {
    for (const fs::directory_entry& entry : fs::directory_iterator(".")) fs::remove(entry.path());
    c.Make();
    std::vector<std::pair<std::string, fs::file_type>> before;
    for (const fs::directory_entry& entry : fs::directory_iterator(".")) {
      before.emplace_back(entry.path().filename(), entry.symlink_status().type());
    }
    ASSERT_FALSE(before.empty()) << c.Label;
    const HeadlessEndRec end = Run_Write();
    EXPECT_EQ(end.ExitCode, 5) << c.Label;
    EXPECT_NE(Headless_Stdout().find(Report_For(5)), std::string::npos) << c.Label;
    EXPECT_NE(Headless_Stderr().find("not a regular file"), std::string::npos)
        << c.Label << ": " << Headless_Stderr();
    std::vector<std::pair<std::string, fs::file_type>> after;
    for (const fs::directory_entry& entry : fs::directory_iterator(".")) {
      after.emplace_back(entry.path().filename(), entry.symlink_status().type());
    }
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, before) << c.Label;
  }
}

// Holds the lock beside VN.CFG as another run would.
struct HeldLockRec {
  int Fd = -1;
  void Take() {
    Fd = open("VN.CFG.vninstall-lock", O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    if (Fd < 0 || flock(Fd, LOCK_EX | LOCK_NB) != 0) ADD_FAILURE() << "cannot hold the lock";
  }
  void Let_Go() {  // as a run's turn ends: the file goes, then the lock
    if (Fd < 0) return;
    unlink("VN.CFG.vninstall-lock");
    close(Fd);
    Fd = -1;
  }
  HeldLockRec() = default;
  HeldLockRec(const HeldLockRec&) = delete;
  HeldLockRec& operator=(const HeldLockRec&) = delete;
  ~HeldLockRec() {
    if (Fd >= 0) close(Fd);
  }
};

// A run that cannot have its turn in 5 s stops with 5 and the reason,
// leaving the other run's lock and the old file as they are.
TEST_F(TextFileTest, ATurnNotHadInFiveSecondsStopsWithFive) {
  Write_File("VN.CFG", OldContent);
  HeldLockRec other;
  other.Take();
  const HeadlessEndRec end = Run_Write();
  EXPECT_EQ(end.ExitCode, 5);
  EXPECT_EQ(Headless_Napped_Ms(), 5000u);
  EXPECT_NE(Headless_Stderr().find("another run has been writing it"), std::string::npos)
      << Headless_Stderr();
  EXPECT_EQ(Read_File("VN.CFG"), OldContent);
  const std::vector<FileStep>& steps = Headless_File_Steps();
  EXPECT_EQ(std::find(steps.begin(), steps.end(), FileStep::Create), steps.end())
      << "no new file begun without the turn";
  EXPECT_TRUE(fs::exists("VN.CFG.vninstall-lock")) << "the other run's lock stays";
  EXPECT_EQ(Count_Entries("."), 2u);
}

// The lock that a waiting run gets may be one its holder removed as it let
// go, while a third run holds the one now at the name: the waiting run
// takes its turn only after that one, and leaves no lock behind.
TEST_F(TextFileTest, ALockNoLongerAtItsNameIsNoTurn) {
  Write_File("VN.CFG", OldContent);
  HeldLockRec first, third;
  first.Take();
  int naps = 0;
  std::string contentWhileWaiting;
  const HeadlessEndRec end = Run_Write_After([&] {
    Headless_Watch_Naps([&] {
      ++naps;
      if (naps == 2) {  // the first lets go, the third has its turn at once
        first.Let_Go();
        third.Take();
      }
      if (naps == 10) {
        contentWhileWaiting = Read_File("VN.CFG");
        third.Let_Go();
      }
    });
  });
  EXPECT_FALSE(end.Ended) << Headless_Stderr();
  EXPECT_EQ(naps, 10);
  EXPECT_EQ(contentWhileWaiting, OldContent);
  EXPECT_EQ(Read_File("VN.CFG"), NewContent);
  EXPECT_EQ(Count_Entries("."), 1u);
}

// Without a lock (the file system has none) a run cannot tell a killed
// run's new file from a live run's: it leaves them and writes its own.
TEST_F(TextFileTest, WithoutATurnNothingOfOtherRunsIsRemoved) {
  Write_File("VN.CFG", OldContent);
  Write_File("VN.CFG.vninstall-Ab3dE9xZ", "another run's");
  const HeadlessEndRec end = Run_Write(FileStep::Lock, ENOLCK);
  EXPECT_FALSE(end.Ended);
  EXPECT_EQ(Read_File("VN.CFG"), NewContent);
  EXPECT_EQ(Read_File("VN.CFG.vninstall-Ab3dE9xZ"), "another run's");
  EXPECT_EQ(Count_Entries("."), 2u);
}

// A run whose turn lock somebody removed shares the folder with the run that
// came after: each one's new file is locked for as long as it writes, so the
// other one, looking for what died, takes only what it can lock.
TEST_F(TextFileTest, ANewFileOfARunThatLivesIsNotRemoved) {
  Write_File("VN.CFG", OldContent);
  Write_File("VN.CFG.vninstall-lock", "");  // a run died with its turn
  Write_File("VN.CFG.vninstall-Ab3dE9xZ", "a live run's");
  Write_File("VN.CFG.vninstall-Zz9yX8wV", "a dead run's");
  const int live = open("VN.CFG.vninstall-Ab3dE9xZ", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(live, 0);
  ASSERT_EQ(flock(live, LOCK_EX | LOCK_NB), 0);
  const HeadlessEndRec end = Run_Write();
  close(live);
  EXPECT_FALSE(end.Ended) << Headless_Stderr();
  EXPECT_EQ(Read_File("VN.CFG"), NewContent);
  EXPECT_EQ(Read_File("VN.CFG.vninstall-Ab3dE9xZ"), "a live run's");
  EXPECT_FALSE(fs::exists("VN.CFG.vninstall-Zz9yX8wV"));
  EXPECT_FALSE(fs::exists("VN.CFG.vninstall-lock"));
}

// Where no run died with its turn (no lock file was there), nothing can be
// left, and the folder is not looked through: a folder of many files costs
// a run nothing.
TEST_F(TextFileTest, AFolderIsLookedThroughOnlyAfterARunDied) {
  struct Case {
    const char* Left;  // what is there beside VN.CFG
    bool LookedThrough;
  };
  const Case cases[] = {
      {nullptr, false},
      {"VN.CFG.vninstall-lock", true},
      {"VN.CFG.vninstall-new", true},  // what an earlier version left
  };
  for (const Case& c : cases) {
    for (const fs::directory_entry& entry : fs::directory_iterator(".")) fs::remove(entry.path());
    Write_File("VN.CFG", OldContent);
    if (c.Left != nullptr) Write_File(c.Left, "");
    const HeadlessEndRec end = Run_Write();
    EXPECT_FALSE(end.Ended);
    const std::vector<FileStep>& steps = Headless_File_Steps();
    EXPECT_EQ(std::find(steps.begin(), steps.end(), FileStep::Leftovers) != steps.end(),
              c.LookedThrough)
        << (c.Left ? c.Left : "nothing");
    EXPECT_EQ(Count_Entries("."), 1u) << (c.Left ? c.Left : "nothing");
  }
}

// The lock file of this turn that somebody removed, and that another run
// has made again and holds, is the other run's: the end of this turn leaves it.
TEST_F(TextFileTest, TheEndOfATurnLeavesAnotherRunsLockFile) {
  Write_File("VN.CFG", OldContent);
  static HeldLockRec* other = nullptr;
  HeldLockRec newcomer;
  other = &newcomer;
  const HeadlessEndRec end = Run_Write_After([] {
    Host_Files().Rename = [](const char* from, const char* to) {
      unlink("VN.CFG.vninstall-lock");  // removed by hand meanwhile
      other->Take();
      return Real_Host_Files().Rename(from, to);
    };
  });
  EXPECT_FALSE(end.Ended) << Headless_Stderr();
  EXPECT_EQ(Read_File("VN.CFG"), NewContent);
  EXPECT_TRUE(fs::exists("VN.CFG.vninstall-lock")) << "the newcomer's lock file stays";
  newcomer.Let_Go();
  other = nullptr;
}

// The system follows 40 links in a row and no more; so does the writer.
TEST_F(TextFileTest, FortyLinksInARowAreFollowedAndNotOneMore) {
  for (const int links : {40, 41}) {
    for (const fs::directory_entry& entry : fs::directory_iterator(".")) fs::remove(entry.path());
    Write_File("end.cfg", OldContent);
    // VN.CFG -> l1 -> ... -> l(links-1) -> end.cfg
    for (int i = 1; i < links; ++i) {
      fs::create_symlink(i + 1 < links ? "l" + std::to_string(i + 1) : "end.cfg",
                         "l" + std::to_string(i));
    }
    fs::create_symlink(links > 1 ? "l1" : "end.cfg", "VN.CFG");
    const HeadlessEndRec end = Run_Write();
    if (links == 40) {
      EXPECT_FALSE(end.Ended) << Headless_Stderr();
      EXPECT_EQ(Read_File("end.cfg"), NewContent);
    } else {
      EXPECT_EQ(end.ExitCode, 3) << "too many links: path not found";
      EXPECT_EQ(Read_File("end.cfg"), OldContent);
    }
    EXPECT_TRUE(fs::is_symlink("VN.CFG")) << links;
  }
}

// Another run may point VN.CFG elsewhere while this one waits for its turn:
// the name is looked at again within the turn, and the file written is the
// one it names then, under that file's own turn.
TEST_F(TextFileTest, ATargetChangedBeforeTheTurnIsLookedAtAgain) {
  Write_File("a.cfg", OldContent);
  Write_File("b.cfg", OldContent);
  fs::create_symlink("a.cfg", "VN.CFG");
  static std::vector<std::string>* lockedFiles = nullptr;
  std::vector<std::string> locked;
  lockedFiles = &locked;
  const HeadlessEndRec end = Run_Write_After([] {
    Host_Files().Flock = [](int fd, int operation) {
      const int result = Real_Host_Files().Flock(fd, operation);
      char path[64];
      std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
      const std::string name = fs::read_symlink(path).filename();
      if (name.find("-lock") != std::string::npos) lockedFiles->push_back(name);
      if (name == "a.cfg.vninstall-lock") {  // a's turn: somebody re-points the name
        fs::remove("VN.CFG");
        fs::create_symlink("b.cfg", "VN.CFG");
      }
      return result;
    };
  });
  lockedFiles = nullptr;
  EXPECT_FALSE(end.Ended) << Headless_Stderr();
  EXPECT_EQ(Read_File("a.cfg"), OldContent);
  EXPECT_EQ(Read_File("b.cfg"), NewContent);
  EXPECT_EQ(locked, (std::vector<std::string>{"a.cfg.vninstall-lock", "b.cfg.vninstall-lock"}));
  EXPECT_FALSE(fs::exists("a.cfg.vninstall-lock") || fs::exists("b.cfg.vninstall-lock"));
}

// A cleaner may take a new file for a dead run's in the moment between its
// making and its lock: its writer sees that it went and makes another.
TEST_F(TextFileTest, ANewFileRemovedBeforeItsLockIsMadeAgain) {
  Write_File("VN.CFG", OldContent);
  static int removed = 0;
  removed = 0;
  const HeadlessEndRec end = Run_Write_After([] {
    Host_Files().Flock = [](int fd, int operation) {
      char path[64];
      std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
      const fs::path file = fs::read_symlink(path);
      const std::string name = file.filename();
      if (removed == 0 && name.rfind("VN.CFG.vninstall-", 0) == 0 &&
          name.find("-lock") == std::string::npos) {
        ++removed;
        unlink(file.c_str());
      }
      return Real_Host_Files().Flock(fd, operation);
    };
  });
  EXPECT_EQ(removed, 1);
  EXPECT_FALSE(end.Ended) << Headless_Stderr();
  EXPECT_EQ(Read_File("VN.CFG"), NewContent);
  EXPECT_EQ(Count_Entries("."), 1u);
}

}  // namespace
