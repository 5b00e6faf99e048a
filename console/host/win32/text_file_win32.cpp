// The file that the PC's text output (console/pc/text_file_output.cpp)
// writes, replaced as careful Windows tools do: the new content goes to a new file of this
// run's own beside the old one, is flushed to the disk and moved over the
// old file with the move itself written through. Runs that write the same
// file take turns through a lock file beside it. A failure at any step
// leaves the old file byte for byte and no new file; a new file left by an
// earlier run that was killed goes at the next run (one that another run
// still has open cannot be opened alone, so it stays).
#include <windows.h>

#include <string>

#include "console/host/win32/host_console_win32.h"
#include "console/host/win32/host_files_win32.h"
#include "console/pc/pc_files.h"
#include "console/public/pc_console.h"

namespace {

// Beside the file it replaces, so that the move stays on one volume; the
// process number makes it this run's own.
constexpr const wchar_t* TemporaryMark = L".vninstall-new.";
constexpr const wchar_t* LockSuffix = L".vninstall-lock";
// A turn takes milliseconds; a run that has held the lock this long is stuck.
constexpr DWORD LockNapMs = 5;
constexpr DWORD LockWaitMs = 5000;
// A lock file that is going just now refuses access for a moment; one that
// refuses it for longer is a folder this user may not write to, which the
// steps after say.
constexpr int LockDeniedTries = 20;

HANDLE Real_Create_New(const wchar_t* path) {
  return CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
}
BOOL Real_Write(HANDLE file, const void* data, DWORD size, DWORD* wrote) {
  return WriteFile(file, data, size, wrote, nullptr);
}
BOOL Real_Replace(const wchar_t* from, const wchar_t* to) {
  return MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}
HANDLE Real_Open_Lock(const wchar_t* path) {
  return CreateFileW(path, GENERIC_READ, 0, nullptr, OPEN_ALWAYS,
                     FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
}
HANDLE Real_Open_To_Remove(const wchar_t* path) {
  return CreateFileW(path, DELETE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
}
void Real_Nap(DWORD milliseconds) { Sleep(milliseconds); }

constexpr HostWinFilesRec RealHostWinFiles = {
    Real_Create_New, Real_Write,         FlushFileBuffers, CloseHandle,         Real_Replace,
    DeleteFileW,     GetFileAttributesW, Real_Open_Lock,   Real_Open_To_Remove, Real_Nap,
};

struct TextFileRec {
  HANDLE File = INVALID_HANDLE_VALUE;
  std::string Name;                    // as the program named it
  std::wstring Target;                 // the same, for the system
  std::wstring Temporary;              // the new content until it is complete; empty when none
  HANDLE Lock = INVALID_HANDLE_VALUE;  // this run's turn with the target, while it lasts
};

struct TextFileStateRec {
  HostWinFilesRec Host = RealHostWinFiles;
  TextFileRec File;
};
TextFileStateRec TextFiles;

HostWinFilesRec& Host() { return TextFiles.Host; }

struct DosErrorRec {
  int Number;
  const char* Reason;
};

// The DOS error number for a Windows error, and what to tell the user.
DosErrorRec Dos_Error(DWORD error) {
  switch (error) {
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_DIRECTORY:
      return {5, "access denied"};
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
      return {3, "path not found"};
    case ERROR_TOO_MANY_OPEN_FILES:
      return {4, "too many open files"};
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return {101, "the disk is full"};
    case ERROR_WRITE_PROTECT:
      return {150, "the disk is write-protected"};
    case ERROR_NOT_READY:
    case ERROR_DEV_NOT_EXIST:
      return {152, "the drive is not ready"};
    default:
      return {162, "device failure"};
  }
}

// Ends the turn: the lock file goes as it is closed.
void Give_Up_Turn() {
  TextFileRec& file = TextFiles.File;
  if (file.Lock == INVALID_HANDLE_VALUE) return;
  Host().Close(file.Lock);
  file.Lock = INVALID_HANDLE_VALUE;
}

void Abandon_File() {
  TextFileRec& file = TextFiles.File;
  if (file.File != INVALID_HANDLE_VALUE) Host().Close(file.File);
  if (!file.Temporary.empty()) Host().Remove(file.Temporary.c_str());
  file.File = INVALID_HANDLE_VALUE;
  file.Temporary.clear();
  Give_Up_Turn();
}

[[noreturn]] void File_Failure(int number, const char* where, const std::string& why) {
  const std::string reason = "cannot write " + TextFiles.File.Name + ": " + why;
  Abandon_File();
  Runtime_Error(number, where, reason);
}

[[noreturn]] void File_Failure_Error(DWORD error, const char* where) {
  const DosErrorRec dos = Dos_Error(error);
  File_Failure(dos.Number, where, dos.Reason);
}

std::wstring Folder_Of(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"\\/:");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

// Takes this run's turn with `target`: the lock file beside it, waited for
// a bounded time. Where the folder gives no lock file (this user may not
// make one there) the run goes on without a turn, and the steps after say
// what is wrong with the folder.
void Take_Turn(const std::wstring& target, const char* where) {
  const std::wstring lock = target + LockSuffix;
  int denied = 0;
  for (DWORD waited = 0;; waited += LockNapMs) {
    const HANDLE handle = Host().Open_Lock(lock.c_str());
    if (handle != INVALID_HANDLE_VALUE) {
      TextFiles.File.Lock = handle;
      return;
    }
    const DWORD error = GetLastError();
    const bool busy = error == ERROR_SHARING_VIOLATION ||
                      (error == ERROR_ACCESS_DENIED && ++denied <= LockDeniedTries);
    if (!busy) return;
    if (waited >= LockWaitMs) {
      File_Failure(5, where, "another run has been writing it for 5 seconds; try again");
    }
    Host().Nap(LockNapMs);
  }
}

// New files of earlier runs that were killed: only one that nothing has
// open goes, so that another run's, while it is written, stays.
void Remove_Leftovers(const std::wstring& target) {
  WIN32_FIND_DATAW found{};
  const std::wstring pattern = target + TemporaryMark + L"*";
  const HANDLE search = FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  const std::wstring folder = Folder_Of(target);
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    const HANDLE alone = Host().Open_To_Remove((folder + found.cFileName).c_str());
    if (alone != INVALID_HANDLE_VALUE) Host().Close(alone);
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

// The old file must be one that may be replaced: not a folder, not
// read-only. A name that is not there yet is a new file.
void Check_Writable(const std::wstring& target, const char* where) {
  const DWORD attributes = Host().Attributes(target.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return;
    File_Failure_Error(error, where);
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) File_Failure(5, where, "it is a folder");
  if (attributes & FILE_ATTRIBUTE_READONLY) File_Failure(5, where, "it is read-only");
}

// The new file over the old one; the turn ends with it.
void Move_Into_Place(const char* where) {
  TextFileRec& file = TextFiles.File;
  if (!Host().Replace(file.Temporary.c_str(), file.Target.c_str())) {
    File_Failure_Error(GetLastError(), where);
  }
  Give_Up_Turn();
}

}  // namespace

HostWinFilesRec& Host_Win_Files() { return TextFiles.Host; }
const HostWinFilesRec& Real_Host_Win_Files() { return RealHostWinFiles; }

void Host_File_Abandon() {
  Abandon_File();
  TextFiles.File = TextFileRec{};
}

void Host_File_Create(std::string_view name) {
  static constexpr const char* where = "File_Create_Text";
  Host_File_Abandon();
  TextFileRec& file = TextFiles.File;
  file.Name = std::string(name);
  file.Target = Wide_Text(file.Name);
  Take_Turn(file.Target, where);
  Check_Writable(file.Target, where);
  Remove_Leftovers(file.Target);
  const std::wstring temporary =
      file.Target + TemporaryMark + std::to_wstring(GetCurrentProcessId());
  const HANDLE handle = Host().Create_New(temporary.c_str());
  if (handle == INVALID_HANDLE_VALUE) File_Failure_Error(GetLastError(), where);
  file.File = handle;
  file.Temporary = temporary;
}

void Host_File_Write(const unsigned char* data, std::size_t size, const char* where) {
  const TextFileRec& file = TextFiles.File;
  std::size_t done = 0;
  while (done < size) {
    DWORD wrote = 0;
    if (!Host().Write(file.File, data + done, static_cast<DWORD>(size - done), &wrote)) {
      File_Failure_Error(GetLastError(), where);
    }
    if (wrote == 0) File_Failure(101, where, "the disk is full (short write)");
    done += wrote;
  }
}

void Host_File_Commit(const char* where) {
  TextFileRec& file = TextFiles.File;
  if (!Host().Flush(file.File)) File_Failure_Error(GetLastError(), where);
  const HANDLE handle = file.File;
  file.File = INVALID_HANDLE_VALUE;
  if (!Host().Close(handle)) File_Failure_Error(GetLastError(), where);
  Move_Into_Place(where);
  file.Temporary.clear();
}
