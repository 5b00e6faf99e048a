// The plain lines on the process's own streams: standard input (or a named
// file), standard output and standard error, and the program's end without
// a screen.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/host/posix/host_output.h"
#include "console/lines/line_backend.h"
#include "console/pc/console_backend.h"
#include "console/public/line_console.h"

namespace {

struct StreamLines final : LineBackend {
  int Fd = STDIN_FILENO;
  char Buffer[4096];
  std::size_t Filled = 0, Taken = 0;
  int Ended = 0;  // 0 while bytes may come, else LineInputEnded or LineInputFailed
  int Failure = 0;

  const char* Open_Source(std::string_view name) override {
    if (name == "-") {
      if (Fd != STDIN_FILENO) Use(STDIN_FILENO);  // standard input goes on where it was
      return nullptr;
    }
    const std::string path(name);
    int fd = -1;
    do {
      fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);  // a signal came: open again
    if (fd < 0) return std::strerror(errno);
    struct stat info = {};
    int looked = -1;
    do {
      looked = ::fstat(fd, &info);
    } while (looked != 0 && errno == EINTR);
    if (looked == 0 && S_ISDIR(info.st_mode)) {
      ::close(fd);
      return std::strerror(EISDIR);  // it opens, but would read as an empty file
    }
    Use(fd);
    return nullptr;
  }

  void Use(int fd) {
    if (Fd != STDIN_FILENO) ::close(Fd);
    Fd = fd;
    Filled = Taken = 0;
    Ended = Failure = 0;
  }

  // Input that is not ready yet (a non-blocking pipe or terminal) is waited
  // for: only a read that gives 0 bytes is the end, and any other failure is
  // one, never taken for the end.
  void Fill() {
    for (;;) {
      const ssize_t n = ::read(Fd, Buffer, sizeof Buffer);
      if (n > 0) {
        Filled = static_cast<std::size_t>(n);
        Taken = 0;
        return;
      }
      if (n == 0) {
        Ended = LineInputEnded;
        return;
      }
      if (errno == EINTR) continue;
      if ((errno == EAGAIN || errno == EWOULDBLOCK) && Wait_Until_Ready(Fd, POLLIN)) continue;
      Failure = errno;
      Ended = LineInputFailed;
      return;
    }
  }

  // Returns when a read (POLLIN) or a write (POLLOUT) of `fd` would not
  // block: a hang-up or an error makes that call say which; false, with
  // errno, when it cannot wait.
  static bool Wait_Until_Ready(int fd, short events) {
    struct pollfd ready = {fd, events, 0};
    for (;;) {
      if (::poll(&ready, 1, -1) >= 0) return true;
      if (errno != EINTR) return false;
    }
  }

  int Read_Byte() override {
    if (Taken == Filled && Ended == 0) Fill();
    if (Taken == Filled) return Ended;
    return static_cast<unsigned char>(Buffer[Taken++]);
  }

  const char* Read_Failure() const override { return std::strerror(Failure); }

  // Output that cannot take more yet (a non-blocking pipe) is waited for;
  // any other failure, or a write that takes nothing, is one.
  const char* Write_Output(std::string_view text) override {
    while (!text.empty()) {
      const ssize_t wrote = ::write(STDOUT_FILENO, text.data(), text.size());
      if (wrote > 0) {
        text.remove_prefix(static_cast<std::size_t>(wrote));
        continue;
      }
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
          Wait_Until_Ready(STDOUT_FILENO, POLLOUT)) {
        continue;
      }
      return std::strerror(wrote == 0 ? EIO : errno);
    }
    return nullptr;
  }

  void Write_Error(std::string_view text) override { Write_Blocking(STDERR_FILENO, text); }
};
StreamLines Lines;

// Ctrl-C at a question: the line is left, and the program ends as Ctrl-C
// ends it with a screen. Nothing has been written then, as the file comes
// last.
void On_Interrupt(int) {
  static const char lineEnd = '\n';
  [[maybe_unused]] const ssize_t n = ::write(STDOUT_FILENO, &lineEnd, 1);
  std::_Exit(255);
}

}  // namespace

void Power_On_Lines() {
  Lines_Use_Backend(&Lines);
  Console_Use_Backend(Line_Services(&Lines));
  struct sigaction action = {};
  action.sa_handler = On_Interrupt;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
}
