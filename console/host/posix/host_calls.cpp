// The host's file calls: the real ones, or those a test put in their
// place, each made again when a signal cuts it short; and the DOS error
// number that the run-time error report gives for a host error.
#include "console/host/posix/host_calls.h"

#include <fcntl.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "console/host/posix/host_files.h"

namespace {

int Real_Open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
ssize_t Real_Write(int fd, const void* data, std::size_t size) { return ::write(fd, data, size); }
int Real_May_Write(const char* path) { return ::faccessat(AT_FDCWD, path, W_OK, AT_EACCESS); }
int Real_Lstat(const char* path, struct stat* status) { return ::lstat(path, status); }
int Real_Stat(const char* path, struct stat* status) { return ::stat(path, status); }
int Real_Fstat(int fd, struct stat* status) { return ::fstat(fd, status); }
ssize_t Real_Readlink(const char* path, char* buffer, std::size_t size) {
  return ::readlink(path, buffer, size);
}
// Whole, though signals (a resize) come, so that the wait's bound is in time.
void Real_Nap(unsigned milliseconds) {
  timespec pause{static_cast<time_t>(milliseconds / 1000),
                 static_cast<long>(milliseconds % 1000) * 1000000L};
  while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

constexpr HostFilesRec RealHostFiles = {
    Real_Open,      Real_Write, ::fsync,   ::close,    ::rename,      ::unlink,
    Real_May_Write, Real_Lstat, Real_Stat, Real_Fstat, Real_Readlink, ::fchmod,
    ::fchown,       ::flock,    ::opendir, ::readdir,  ::closedir,    Real_Nap,
};

HostFilesRec Calls = RealHostFiles;

// A signal (a resize, the end of a child) cuts a call short with EINTR
// where its handler does not ask for calls to be made again: the call is
// made again, a bounded number of times, so that a signal never fails a run.
// A close is never made again: the descriptor is gone whatever it says.
constexpr int MaxInterruptedTries = 100;

template <typename Call>
auto Again_If_Interrupted(Call call) {
  for (int tries = 1;; ++tries) {
    const auto result = call();
    if (!(result < 0 && errno == EINTR) || tries == MaxInterruptedTries) return result;
  }
}

}  // namespace

HostFilesRec& Host_Files() { return Calls; }
const HostFilesRec& Real_Host_Files() { return RealHostFiles; }

// The calls below made again when a signal cut them short.
int Host_Open(const char* path, int flags, mode_t mode) {
  return Again_If_Interrupted([&] { return Calls.Open(path, flags, mode); });
}
int Host_Fsync(int fd) {
  return Again_If_Interrupted([&] { return Calls.Fsync(fd); });
}
int Host_Rename(const char* from, const char* to) {
  return Again_If_Interrupted([&] { return Calls.Rename(from, to); });
}
int Host_Unlink(const char* path) {
  return Again_If_Interrupted([&] { return Calls.Unlink(path); });
}
int Host_May_Write(const char* path) {
  return Again_If_Interrupted([&] { return Calls.May_Write(path); });
}
int Host_Lstat(const char* path, struct stat* status) {
  return Again_If_Interrupted([&] { return Calls.Lstat(path, status); });
}
int Host_Stat(const char* path, struct stat* status) {
  return Again_If_Interrupted([&] { return Calls.Stat(path, status); });
}
int Host_Fstat(int fd, struct stat* status) {
  return Again_If_Interrupted([&] { return Calls.Fstat(fd, status); });
}
ssize_t Host_Readlink(const char* path, char* buffer, std::size_t size) {
  return Again_If_Interrupted([&] { return Calls.Readlink(path, buffer, size); });
}
int Host_Fchmod(int fd, mode_t mode) {
  return Again_If_Interrupted([&] { return Calls.Fchmod(fd, mode); });
}
int Host_Fchown(int fd, uid_t owner, gid_t group) {
  return Again_If_Interrupted([&] { return Calls.Fchown(fd, owner, group); });
}
int Host_Flock(int fd, int operation) {
  return Again_If_Interrupted([&] { return Calls.Flock(fd, operation); });
}
DIR* Host_Open_Folder(const char* path) {
  for (int tries = 1;; ++tries) {
    DIR* const folder = Calls.Open_Folder(path);
    if (folder != nullptr || errno != EINTR || tries == MaxInterruptedTries) return folder;
  }
}

// The DOS error number for a host error.
int Dos_Error_Number(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
    case EISDIR:
      return 5;
    case ENOENT:
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG:
      return 3;
    case EMFILE:
    case ENFILE:
      return 4;
    case ENOSPC:
    case EDQUOT:
      return 101;
    case EROFS:
      return 150;
    case ENXIO:
    case ENODEV:
      return 152;
    default:
      return 162;
  }
}
