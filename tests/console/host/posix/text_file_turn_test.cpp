#include "tests/console/host/posix/text_file_fixture.h"

namespace {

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
