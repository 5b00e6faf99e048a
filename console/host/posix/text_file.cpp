// The file that the PC's text output (console/pc/text_file_output.cpp)
// writes, replaced the way careful tools replace a configuration: the new
// content is written to a file of this run's own in the folder of the file
// it replaces, flushed, given the old file's owner, group and mode, and
// renamed over it, and the folder is flushed after it. Runs that write the
// same file take turns through a lock file beside it. A failure at any step
// leaves the old file byte for byte and nothing of this run behind; what an
// earlier run that was killed left goes at the next run's turn.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "console/host/posix/host_calls.h"
#include "console/host/posix/host_files.h"
#include "console/pc/pc_files.h"
#include "console/public/char_class.h"
#include "console/public/pc_console.h"

namespace {

// The system follows no more symlinks than this either.
constexpr int MaxSymlinkDepth = 40;
constexpr std::size_t MaxSymlinkText = 4096;
// Beside the file it replaces, so that the rename stays in one file system:
// the new content under the name + ".vninstall-" + a random part of this
// length, the lock under the name + ".vninstall-lock". Earlier versions
// wrote the one name + ".vninstall-new"; what they left goes too.
constexpr const char* NewFileInfix = ".vninstall-";
constexpr std::size_t RandomPartLength = 8;
constexpr const char* LockSuffix = ".vninstall-lock";
constexpr const char* OldNewFileSuffix = ".vninstall-new";
constexpr int MaxNameTries = 100;
// A turn takes milliseconds; a run that has held the lock this long is stuck.
constexpr unsigned LockNapMs = 5;
constexpr unsigned LockWaitMs = 5000;
constexpr int MaxLockTries = 1000;

// The one open text file.
struct TextFileRec {
  int Fd = -1;
  std::string Name;       // as the program named it
  std::string Target;     // the file replaced: the name with its symlinks followed
  std::string Temporary;  // the new content until it is complete; empty when none
  // A lock on the new file, held while it exists, says that its writer is
  // alive: a cleaner removes only new files it can lock. -1 when none.
  int TemporaryLockFd = -1;
  int LockFd = -1;         // this run's turn with the target; -1 when it has none
  std::string Lock;        // the lock file's name while the turn lasts
  bool LockFound = false;  // the lock file was there before this turn: a run died with it
};

struct TextFileStateRec {
  TextFileRec File;
  std::uint64_t NameSeed = 0;  // the random parts of this run's names
};
TextFileStateRec TextFiles;

bool Still_At_Name(int fd, const std::string& name);

// Ends the turn: the lock file goes while it is still held, so that a run
// waiting on it sees that it went and takes the next one. Where somebody
// removed it meanwhile, the file at its name is another run's: it stays.
void Give_Up_Turn() {
  TextFileRec& file = TextFiles.File;
  if (file.LockFd < 0) return;
  if (Still_At_Name(file.LockFd, file.Lock)) Host_Unlink(file.Lock.c_str());
  Host_Files().Close(file.LockFd);
  file.LockFd = -1;
  file.Lock.clear();
}

// Gives up the half-made file so that nothing of it stays behind.
void Abandon_File() {
  TextFileRec& file = TextFiles.File;
  if (file.Fd >= 0) Host_Files().Close(file.Fd);
  if (!file.Temporary.empty()) Host_Unlink(file.Temporary.c_str());
  if (file.TemporaryLockFd >= 0) Host_Files().Close(file.TemporaryLockFd);
  file.Fd = -1;
  file.TemporaryLockFd = -1;
  file.Temporary.clear();
  Give_Up_Turn();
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

std::string Base_Name_Of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A symlink is followed only as the system follows it for this user where it
// guards symlinks (protected_symlinks): in a sticky folder open to all, only a
// symlink of the folder's owner or of the user, so that nobody can plant one
// there that leads the user's run to a file elsewhere.
void Check_Symlink_May_Be_Followed(const std::string& path, const struct stat& symlinkStatus,
                                   const char* where) {
  struct stat folder {};
  if (Host_Stat(Folder_Of(path).c_str(), &folder) != 0) File_Failure_Errno(errno, where);
  const bool shared = (folder.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH);
  if (!shared || symlinkStatus.st_uid == ::geteuid() || symlinkStatus.st_uid == folder.st_uid)
    return;
  File_Failure(5, where,
               "it is a link of another user in a folder that all may write to (sticky); "
               "such a link is not followed");
}

// The file a name stands for, its symlinks followed as opening it
// would follow them; a symlink that leads nowhere gives the file to create.
// `existing` gets the file's status, `exists` whether there is one, `symlinked`
// whether a symlink led there.
std::string Follow_Symlinks(const std::string& name, const char* where, struct stat& existing,
                            bool& exists, bool& symlinked) {
  std::string path = name;
  symlinked = false;
  for (int depth = 0; depth <= MaxSymlinkDepth; ++depth) {
    exists = Host_Lstat(path.c_str(), &existing) == 0;
    if (!exists) {
      if (errno == ENOENT) return path;
      File_Failure_Errno(errno, where);
    }
    if (!S_ISLNK(existing.st_mode)) return path;
    Check_Symlink_May_Be_Followed(path, existing, where);
    char symlinkText[MaxSymlinkText];
    const ssize_t length = Host_Readlink(path.c_str(), symlinkText, sizeof symlinkText);
    if (length < 0) File_Failure_Errno(errno, where);
    if (static_cast<std::size_t>(length) >= sizeof symlinkText)
      File_Failure_Errno(ENAMETOOLONG, where);
    const std::string next(symlinkText, static_cast<std::size_t>(length));
    path = !next.empty() && next.front() == '/' ? next : Folder_Of(path) + "/" + next;
    symlinked = true;
  }
  File_Failure_Errno(ELOOP, where);
}

const char* Kind_Of(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO (named pipe)";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "something else";
}

// Only a regular file is replaced: a FIFO, device or socket in its place
// (VN.CFG -> /dev/null) would become a file, taking the system's away.
void Check_Regular(const struct stat& existing, bool symlinked, const char* where) {
  if (S_ISREG(existing.st_mode) || S_ISDIR(existing.st_mode)) return;
  File_Failure(5, where,
               std::string(symlinked ? "its link leads to " : "it is ") +
                   Kind_Of(existing.st_mode) + ", not a regular file");
}

// The old file must be one this user could open for writing; the mode bits
// alone do not tell (root may write anything, an ACL may forbid it), but a
// file without any write bit is read-only for everybody, root included.
void Check_Writable(const struct stat& existing, const char* where) {
  TextFileRec& file = TextFiles.File;
  if (S_ISDIR(existing.st_mode)) File_Failure(5, where, "it is a folder");
  if ((existing.st_mode & 0222) == 0) File_Failure(5, where, "it is read-only");
  if (Host_May_Write(file.Target.c_str()) != 0) File_Failure_Errno(errno, where);
}

// The file this run replaces, with its status, checked as above.
struct ReplacedRec {
  std::string Target;
  struct stat Existing {};
  bool Existed = false;
};

ReplacedRec Look_At_Target(const char* where) {
  TextFileRec& file = TextFiles.File;
  ReplacedRec replaced;
  bool symlinked = false;
  replaced.Target =
      Follow_Symlinks(file.Name, where, replaced.Existing, replaced.Existed, symlinked);
  file.Target = replaced.Target;
  if (replaced.Existed) {
    Check_Regular(replaced.Existing, symlinked, where);
    Check_Writable(replaced.Existing, where);
  }
  return replaced;
}

// Opens the lock file beside the target, making it where there is none
// (`made`). Without O_CREAT where it exists, so that the system's guard on
// files of others in shared folders (protected_regular) does not refuse it.
int Open_Lock_File(const std::string& lock, bool& made) {
  constexpr int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  made = false;
  for (int tries = 0; tries < MaxNameTries; ++tries) {
    int fd = Host_Open(lock.c_str(), flags, 0);
    if (fd >= 0 || errno != ENOENT) return fd;
    fd = Host_Open(lock.c_str(), flags | O_CREAT | O_EXCL, 0644);
    if (fd >= 0) {
      made = true;
      return fd;
    }
    if (errno != EEXIST) return -1;  // another run made it just now: open that one
  }
  return -1;
}

// Whether the file open as `fd` is still the one at `name`: a lock file's
// holder removes it before it lets go, so a lock got on a file no longer
// there is no turn; a new file a cleaner removed is no place to write.
bool Still_At_Name(int fd, const std::string& name) {
  struct stat held {};
  struct stat named {};
  if (Host_Fstat(fd, &held) != 0 || Host_Lstat(name.c_str(), &named) != 0) return false;
  return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// Takes this run's turn with `target`: a lock on a file beside it, waited
// for a bounded time. Where the folder gives no lock (a file system without
// locks, a lock file this user cannot open or that is not a plain file) the
// run goes on without a turn: its own new file keeps it safe, though it
// leaves what earlier runs left (it cannot tell theirs from a live run's).
void Take_Turn(const std::string& target, const char* where) {
  TextFileRec& file = TextFiles.File;
  const std::string lock = target + LockSuffix;
  unsigned waited = 0;
  for (int tries = 0; tries < MaxLockTries; ++tries) {
    bool made = false;
    const int fd = Open_Lock_File(lock, made);
    if (fd < 0) return;
    struct stat status {};
    bool usable = Host_Fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    while (usable && Host_Flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK && errno != EINTR) {
        usable = false;
      } else if (waited >= LockWaitMs) {
        Host_Files().Close(fd);
        File_Failure(5, where, "another run has been writing it for 5 seconds; try again");
      } else {
        Host_Files().Nap(LockNapMs);
        waited += LockNapMs;
      }
    }
    if (!usable) {
      if (made) Host_Unlink(lock.c_str());
      Host_Files().Close(fd);
      return;
    }
    if (Still_At_Name(fd, lock)) {
      file.LockFd = fd;
      file.Lock = lock;
      file.LockFound = !made;
      return;
    }
    Host_Files().Close(fd);  // its holder let go of it: the next one is at the name
  }
  File_Failure(5, where, "other runs kept writing it; try again");
}

bool Is_Random_Part(const std::string& text) {
  if (text.size() != RandomPartLength) return false;
  for (const char ch : text) {
    const auto byte = static_cast<std::uint8_t>(ch);
    if (!Is_Letter(byte) && !Is_Digit(byte)) return false;
  }
  return true;
}

// Whether `entry` is a new file that a run writing `target` made and left:
// the target's name + ".vninstall-" + a random part, or the one name of the
// earlier versions.
bool Is_Left_New_File(const std::string& entry, const std::string& base) {
  const std::string prefix = base + NewFileInfix;
  if (entry == base + OldNewFileSuffix) return true;
  return entry.size() > prefix.size() && entry.compare(0, prefix.size(), prefix) == 0 &&
         Is_Random_Part(entry.substr(prefix.size()));
}

// Whether the new file `path` is one whose writer is gone: its writer holds
// a lock on it for as long as it lives, so one that can be locked was left.
// The lock is kept while it goes, so that no writer takes it up meanwhile.
void Remove_If_Left(const std::string& path) {
  const int fd = Host_Open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
  if (fd < 0) return;
  struct stat status {};
  if (Host_Fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
      Host_Flock(fd, LOCK_EX | LOCK_NB) == 0 && Still_At_Name(fd, path)) {
    Host_Unlink(path.c_str());
  }
  Host_Files().Close(fd);
}

// A run that dies while it has its turn leaves its lock file, and perhaps
// its new file: only then (or where an earlier version's one name is
// there) is the folder looked through, so that a folder of many files costs
// no run anything. A folder that cannot be read keeps them; one that cannot
// be removed stays (it is another's).
void Remove_Left_New_Files(const std::string& target) {
  const TextFileRec& file = TextFiles.File;
  if (file.LockFd < 0) return;
  struct stat old {};
  const bool oldName = Host_Lstat((target + OldNewFileSuffix).c_str(), &old) == 0;
  if (!file.LockFound && !oldName) return;
  const std::string folder = Folder_Of(target);
  const std::string base = Base_Name_Of(target);
  DIR* listing = Host_Open_Folder(folder.c_str());
  if (listing == nullptr) return;
  while (const dirent* entry = Host_Files().Read_Folder(listing)) {
    const std::string name = entry->d_name;
    if (Is_Left_New_File(name, base)) Remove_If_Left(folder + "/" + name);
  }
  Host_Files().Close_Folder(listing);
}

std::uint64_t Next_Random() {
  std::uint64_t& seed = TextFiles.NameSeed;
  if (seed == 0) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    seed = static_cast<std::uint64_t>(now.tv_nsec) ^
           (static_cast<std::uint64_t>(now.tv_sec) << 30) ^
           (static_cast<std::uint64_t>(::getpid()) << 42);
  }
  // splitmix64: well spread, and a name taken already only means another try.
  std::uint64_t z = (seed += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

std::string New_File_Name(const std::string& target) {
  static constexpr char Alphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::uint64_t bits = Next_Random();
  std::string name = target + NewFileInfix;
  for (std::size_t i = 0; i < RandomPartLength; ++i, bits >>= 6) {
    name += Alphabet[bits % (sizeof Alphabet - 1)];
  }
  return name;
}

// Locks the new file `name` through a description of its own, which stays
// when the file's is closed before the rename: a cleaner sees that its
// writer lives. False when a cleaner removed it before the lock was got
// (another file at its name is not this run's either). Where no lock can be
// had the cleaners have none either.
bool Lock_New_File(const std::string& name, const char* where) {
  TextFileRec& file = TextFiles.File;
  const int fd = Host_Open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
  if (fd < 0) return errno != ENOENT;
  unsigned waited = 0;
  while (Host_Flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // A cleaner holds it for as long as it takes to remove it.
    if ((errno != EWOULDBLOCK && errno != EINTR) || waited >= LockWaitMs) {
      Host_Files().Close(fd);
      return true;
    }
    Host_Files().Nap(LockNapMs);
    waited += LockNapMs;
  }
  file.TemporaryLockFd = fd;
  struct stat held {};
  struct stat named {};
  if (Host_Fstat(fd, &held) != 0) File_Failure_Errno(errno, where);
  if (Host_Lstat(name.c_str(), &named) != 0) {
    if (errno != ENOENT) File_Failure_Errno(errno, where);
    named.st_ino = 0;  // removed: there is no file at the name
  }
  if (held.st_dev == named.st_dev && held.st_ino == named.st_ino) return true;
  Host_Files().Close(fd);
  file.TemporaryLockFd = -1;
  return false;
}

// This run's own new file beside the target, made exclusively (never one of
// another run's, never through a symlink planted under its name).
void Create_New_File(const std::string& target, const char* where) {
  TextFileRec& file = TextFiles.File;
  for (int tries = 0; tries < MaxNameTries; ++tries) {
    const std::string name = New_File_Name(target);
    const int fd =
        Host_Open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      file.Fd = fd;
      file.Temporary = name;
      if (Lock_New_File(name, where)) return;
      Host_Files().Close(fd);  // a cleaner took it for a leftover: another name
      file.Fd = -1;
      file.Temporary.clear();
      continue;
    }
    if (errno != EEXIST) File_Failure_Errno(errno, where);
  }
  File_Failure_Errno(EEXIST, where);
}

// A file system without permissions (FAT, as on a USB stick or in a DOS
// emulator's folder) refuses to keep a mode; the file is written all the
// same, with the modes that file system gives every file.
bool No_Modes_Kept(int error) {
  return error == EPERM || error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP;
}

mode_t Current_Umask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// The replacement belongs to the old file's owner and group where this user
// may give it to them (root may), and keeps at least the group where the
// user is one of it; otherwise it is the user's, as any file the user makes.
void Keep_Owner(int fd, const struct stat& existing) {
  if (Host_Fchown(fd, existing.st_uid, existing.st_gid) == 0) return;
  Host_Fchown(fd, static_cast<uid_t>(-1), existing.st_gid);
}

// The folder's record of the new name goes to the disk too, so that it
// survives a power cut. The new file is in place whatever happens here, so
// a folder that cannot be flushed (some file systems cannot) is no failure.
void Flush_Folder(const std::string& folder) {
  const int fd = Host_Open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return;
  Host_Fsync(fd);
  Host_Files().Close(fd);
}

}  // namespace

void Host_File_Abandon() {
  Abandon_File();
  TextFiles.File = TextFileRec{};
}

void Host_File_Create(std::string_view name) {
  static constexpr const char* where = "File_Create_Text";
  Host_File_Abandon();
  TextFileRec& file = TextFiles.File;
  file.Name = std::string(name);
  // The name is looked at once for the lock's place and again within the
  // turn, since another run may have replaced the file meanwhile; symlinks
  // changed in between make the turn the one of the new target.
  ReplacedRec replaced = Look_At_Target(where);
  for (int depth = 0;; ++depth) {
    Take_Turn(replaced.Target, where);
    const std::string locked = replaced.Target;
    replaced = Look_At_Target(where);
    if (replaced.Target == locked) break;
    Give_Up_Turn();
    if (depth == MaxSymlinkDepth) File_Failure(5, where, "its links kept changing; try again");
  }
  Remove_Left_New_Files(replaced.Target);
  const mode_t mode =
      replaced.Existed ? replaced.Existing.st_mode & 07777 : 0666 & ~Current_Umask();
  Create_New_File(replaced.Target, where);
  if (replaced.Existed) Keep_Owner(file.Fd, replaced.Existing);
  if (Host_Fchmod(file.Fd, mode) != 0 && !No_Modes_Kept(errno)) File_Failure_Errno(errno, where);
}

void Host_File_Write(const unsigned char* data, std::size_t size, const char* where) {
  const TextFileRec& file = TextFiles.File;
  std::size_t done = 0;
  while (done < size) {
    const ssize_t wrote = Host_Files().Write(file.Fd, data + done, size - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) File_Failure_Errno(errno, where);
    if (wrote == 0) File_Failure(101, where, "the disk is full (short write)");
    done += static_cast<std::size_t>(wrote);
  }
}

void Host_File_Commit(const char* where) {
  TextFileRec& file = TextFiles.File;
  if (Host_Fsync(file.Fd) != 0 && errno != EINVAL) File_Failure_Errno(errno, where);
  const int fd = file.Fd;
  file.Fd = -1;
  if (Host_Files().Close(fd) != 0 && errno != EINTR) File_Failure_Errno(errno, where);
  if (Host_Rename(file.Temporary.c_str(), file.Target.c_str()) != 0) {
    File_Failure_Errno(errno, where);
  }
  file.Temporary.clear();
  if (file.TemporaryLockFd >= 0) Host_Files().Close(file.TemporaryLockFd);
  file.TemporaryLockFd = -1;
  Give_Up_Turn();
  Flush_Folder(Folder_Of(file.Target));
}
