// What the tests of the POSIX file replacement share: a fresh headless
// console writing VN.CFG (with a fault if one is given), a folder of its
// own for each test, and a child process that runs a check as the user
// nobody.
#pragma once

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

inline constexpr uid_t Nobody = 65534;
inline constexpr gid_t NoGroup = 65534;
inline constexpr gid_t ExtraGroup = 4242;  // one of nobody's groups in As_Nobody, not its own
inline constexpr uid_t Stranger = 4243;    // a user who is neither the runner nor a folder's owner

// Runs the writing of VN.CFG on a fresh headless console, with a fault if one is given.
inline HeadlessEndRec Run_Write(FileStep step = FileStep::None, int error = 0, int occurrence = 1) {
  Headless_Start();
  Console_Start();
  if (step != FileStep::None) Headless_Fail_File(step, error, occurrence);
  return Headless_Run([] { Write_Three_Lines(); });
}

// The same, with the console prepared by `setup` first (faults, watchers).
inline HeadlessEndRec Run_Write_After(const std::function<void()>& setup) {
  Headless_Start();
  Console_Start();
  setup();
  return Headless_Run([] { Write_Three_Lines(); });
}

inline const char* Step_Name(FileStep step) {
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

// Runs `check` in a child process as the user nobody, of the groups
// NoGroup and ExtraGroup, in `folder` (made if need be, opened to all, its
// sticky bit kept); what it finds comes back as lines, and a check that
// failed an expectation there shows as "the child failed". Only root can.
inline std::vector<std::string> As_Nobody(const fs::path& folder,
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

inline std::vector<std::string> As_Nobody(const fs::path& folder, void (*check)()) {
  return As_Nobody(folder, [check] {
    check();
    return std::vector<std::string>{};
  });
}

// Runs `check` in `folder`: as nobody in a child process, or as the runner
// here, coming back to `home` after it.
inline std::vector<std::string> Check_In_Folder(
    const fs::path& folder, bool byNobody, const fs::path& home,
    const std::function<std::vector<std::string>()>& check) {
  if (byNobody) return As_Nobody(folder, check);
  fs::current_path(folder);
  std::vector<std::string> found = check();
  fs::current_path(home);
  return found;
}
