#include "tests/console/host/posix/text_file_fixture.h"

namespace {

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
    EXPECT_EQ(Check_In_Folder(shared, c.ByNobody, Folder, write), std::vector<std::string>{})
        << label;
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
    EXPECT_EQ(Check_In_Folder(shared, c.ByNobody, Folder, write), std::vector<std::string>{})
        << label;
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
    EXPECT_EQ(Check_In_Folder(shared, c.ByNobody, Folder, write), std::vector<std::string>{})
        << c.Label;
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

}  // namespace
