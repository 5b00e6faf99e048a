// Text output to one file through a buffer of 128 bytes, replacing the file
// the way careful tools replace a configuration: the new content is written
// to a temporary file in the folder of the file it replaces, flushed, given
// the old file's owner, group and mode, and renamed over it, and the folder
// is flushed after it. A failure at any step leaves the old file byte for
// byte and no temporary file; a temporary file left by an earlier run that
// was killed goes at the next run.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "console/host/host_files.h"
#include "console/pc/pc_console.h"

namespace {

// The system follows no more links than this either.
constexpr int MaxLinkDepth = 40;
constexpr std::size_t MaxLinkText = 4096;
// Beside the file it replaces, so that the rename stays in one file system.
constexpr const char* TemporarySuffix = ".vninstall-new";

int Real_Open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
ssize_t Real_Write(int fd, const void* data, std::size_t size) { return ::write(fd, data, size); }
int Real_May_Write(const char* path) { return ::faccessat(AT_FDCWD, path, W_OK, AT_EACCESS); }
int Real_Lstat(const char* path, struct stat* status) { return ::lstat(path, status); }
ssize_t Real_Readlink(const char* path, char* buffer, std::size_t size) {
  return ::readlink(path, buffer, size);
}

constexpr HostFilesRec RealHostFiles = {
    Real_Open,      Real_Write, ::fsync,       ::close,  ::rename, ::unlink,
    Real_May_Write, Real_Lstat, Real_Readlink, ::fchmod, ::fchown,
};

// The one open text file.
struct TextFileRec {
  bool Open = false;
  int Fd = -1;
  std::string Name;       // as the program named it
  std::string Target;     // the file replaced: the name with its links followed
  std::string Temporary;  // the new content until it is complete; empty when none
  unsigned char Buffer[FileBufferSize] = {};
  std::size_t Count = 0;
};

struct TextFileStateRec {
  HostFilesRec Host = RealHostFiles;
  TextFileRec File;
};
TextFileStateRec TextFiles;

HostFilesRec& Host() { return TextFiles.Host; }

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

// Gives up the half-made file so that nothing of it stays behind.
void Abandon_File() {
  TextFileRec& file = TextFiles.File;
  if (file.Fd >= 0) Host().Close(file.Fd);
  if (!file.Temporary.empty()) Host().Unlink(file.Temporary.c_str());
  file.Fd = -1;
  file.Temporary.clear();
  file.Open = false;
}

[[noreturn]] void File_Failure(int number, const char* where, const std::string& why) {
  const std::string reason = "cannot write " + TextFiles.File.Name + ": " + why;
  Abandon_File();
  Runtime_Error(number, where, reason);
}

[[noreturn]] void File_Failure_Errno(int error, const char* where) {
  File_Failure(Dos_Error_Number(error), where, std::strerror(error));
}

std::string Folder_Of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a name stands for, its symbolic links followed as opening it
// would follow them; a link that leads nowhere gives the file to create.
// `existing` gets the file's status, `exists` whether there is one.
std::string Follow_Links(const std::string& name, const char* where, struct stat& existing,
                         bool& exists) {
  std::string path = name;
  for (int depth = 0; depth <= MaxLinkDepth; ++depth) {
    exists = Host().Lstat(path.c_str(), &existing) == 0;
    if (!exists) {
      if (errno == ENOENT) return path;
      File_Failure_Errno(errno, where);
    }
    if (!S_ISLNK(existing.st_mode)) return path;
    char link[MaxLinkText];
    const ssize_t length = Host().Readlink(path.c_str(), link, sizeof link);
    if (length < 0) File_Failure_Errno(errno, where);
    if (static_cast<std::size_t>(length) >= sizeof link) File_Failure_Errno(ENAMETOOLONG, where);
    const std::string next(link, static_cast<std::size_t>(length));
    path = !next.empty() && next.front() == '/' ? next : Folder_Of(path) + "/" + next;
  }
  File_Failure_Errno(ELOOP, where);
}

mode_t Current_Umask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// The old file must be one this user could open for writing; the mode bits
// alone do not tell (root may write anything, an ACL may forbid it), but a
// file without any write bit is read-only for everybody, root included.
void Check_Writable(const struct stat& existing, const char* where) {
  TextFileRec& file = TextFiles.File;
  if (S_ISDIR(existing.st_mode)) File_Failure(5, where, "it is a folder");
  if ((existing.st_mode & 0222) == 0) File_Failure(5, where, "it is read-only");
  if (Host().May_Write(file.Target.c_str()) != 0) File_Failure_Errno(errno, where);
}

// The replacement belongs to the old file's owner and group where this user
// may give it to them (root may), and keeps at least the group where the
// user is one of it; otherwise it is the user's, as any file the user makes.
void Keep_Owner(int fd, const struct stat& existing) {
  if (Host().Fchown(fd, existing.st_uid, existing.st_gid) == 0) return;
  Host().Fchown(fd, static_cast<uid_t>(-1), existing.st_gid);
}

void Flush_Buffer(const char* where) {
  TextFileRec& file = TextFiles.File;
  std::size_t done = 0;
  while (done < file.Count) {
    const ssize_t wrote = Host().Write(file.Fd, file.Buffer + done, file.Count - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) File_Failure_Errno(errno, where);
    if (wrote == 0) File_Failure(101, where, "the disk is full (short write)");
    done += static_cast<std::size_t>(wrote);
  }
  file.Count = 0;
}

// The folder's record of the new name goes to the disk too, so that it
// survives a power cut. The new file is in place whatever happens here, so
// a folder that cannot be flushed (some file systems cannot) is no failure.
void Flush_Folder(const std::string& folder) {
  const int fd = Host().Open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return;
  Host().Fsync(fd);
  Host().Close(fd);
}

}  // namespace

HostFilesRec& Host_Files() { return TextFiles.Host; }
const HostFilesRec& Real_Host_Files() { return RealHostFiles; }

void Text_File_Reset() {
  Abandon_File();
  TextFiles.File = TextFileRec{};
}

void File_Create_Text(std::string_view name) {
  static constexpr const char* where = "File_Create_Text";
  Text_File_Reset();
  TextFileRec& file = TextFiles.File;
  file.Name = std::string(name);
  struct stat existing {};
  bool existed = false;
  file.Target = Follow_Links(file.Name, where, existing, existed);
  if (existed) Check_Writable(existing, where);
  const mode_t mode = existed ? existing.st_mode & 07777 : 0666 & ~Current_Umask();

  const std::string temporary = file.Target + TemporarySuffix;
  if (Host().Unlink(temporary.c_str()) != 0 && errno != ENOENT) File_Failure_Errno(errno, where);
  const int fd =
      Host().Open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) File_Failure_Errno(errno, where);
  file.Fd = fd;
  file.Temporary = temporary;
  if (existed) Keep_Owner(fd, existing);
  if (Host().Fchmod(fd, mode) != 0) File_Failure_Errno(errno, where);
  file.Open = true;
}

void File_Write_Text(std::string_view text) {
  TextFileRec& file = TextFiles.File;
  if (!file.Open) return;
  for (const char ch : text) {
    if (file.Count == FileBufferSize) Flush_Buffer("File_Write_Text");
    file.Buffer[file.Count++] = static_cast<unsigned char>(ch);
  }
}

void File_Write_Line_End() { File_Write_Text("\r\n"); }

void File_Close() {
  static constexpr const char* where = "File_Close";
  TextFileRec& file = TextFiles.File;
  if (!file.Open) return;
  Flush_Buffer(where);
  if (Host().Fsync(file.Fd) != 0 && errno != EINVAL) File_Failure_Errno(errno, where);
  const int fd = file.Fd;
  file.Fd = -1;
  if (Host().Close(fd) != 0 && errno != EINTR) File_Failure_Errno(errno, where);
  if (Host().Rename(file.Temporary.c_str(), file.Target.c_str()) != 0) {
    File_Failure_Errno(errno, where);
  }
  file.Temporary.clear();
  file.Open = false;
  Flush_Folder(Folder_Of(file.Target));
}
