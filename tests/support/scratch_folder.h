// A folder of a test's own under /tmp, the current folder while it lives,
// removed with all it holds at the end.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

struct ScratchFolderRec {
  std::filesystem::path Path;
  std::filesystem::path Previous;

  explicit ScratchFolderRec(const std::string& name) {
    std::string pattern = "/tmp/" + name + "-XXXXXX";
    Path = mkdtemp(pattern.data());
    Previous = std::filesystem::current_path();
    std::filesystem::current_path(Path);
  }
  ~ScratchFolderRec() {
    std::filesystem::current_path(Previous);
    std::error_code ignored;
    std::filesystem::permissions(Path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(Path, ignored);
  }
  ScratchFolderRec(const ScratchFolderRec&) = delete;
  ScratchFolderRec& operator=(const ScratchFolderRec&) = delete;
};
