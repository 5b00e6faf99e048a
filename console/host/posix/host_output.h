// Writing to a descriptor that blocks (standard error, or standard output
// without a screen): everything, across interruptions, stopping only where
// nobody reads any more. Nothing above console/ includes this file.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <string_view>

inline void Write_Blocking(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t wrote = ::write(fd, text.data(), text.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return;  // what is left is lost
    text.remove_prefix(static_cast<std::size_t>(wrote));
  }
}
