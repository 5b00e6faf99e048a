// A folder of a test's own under /tmp, the current folder while it lives,
// removed with all it holds at the end. What a test puts there and reads
// back: tests/support/file_helpers.h.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/file_helpers.h"

struct ScratchFolderRec {
  std::filesystem::path Path;
  std::filesystem::path Previous;

  explicit ScratchFolderRec(const std::string& name) {
#if defined(_WIN32)
    // No mkdtemp: a name made of a random number, taken only if it is new.
    std::error_code error;
    for (int tries = 0; Path.empty(); ++tries) {
      const auto candidate = std::filesystem::temp_directory_path() /
                             (name + "-" + std::to_string(std::rand()) + std::to_string(tries));
      if (std::filesystem::create_directory(candidate, error)) Path = candidate;
      if (tries == 100) {
        std::perror("scratch folder");
        std::abort();
      }
    }
#else
    std::string pattern = "/tmp/" + name + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("scratch folder");
      std::abort();
    }
    Path = pattern;
#endif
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
