// The Windows file calls that the console's text-file output makes,
// gathered in one table, as host_files.h gathers the POSIX ones: the real
// calls in the program, calls that fail at a chosen step in the headless
// console. A failing call returns its failure and leaves the reason in
// GetLastError. Nothing above console/ includes this file.
#pragma once

#include <windows.h>

struct HostWinFilesRec {
  // A new file for writing that nobody else may open or remove meanwhile;
  // it must not exist yet.
  HANDLE (*Create_New)(const wchar_t* path);
  BOOL (*Write)(HANDLE file, const void* data, DWORD size, DWORD* wrote);
  BOOL (*Flush)(HANDLE file);
  BOOL (*Close)(HANDLE file);
  // `from` over `to`, replacing it, once the move is on the disk.
  BOOL (*Replace)(const wchar_t* from, const wchar_t* to);
  BOOL (*Remove)(const wchar_t* path);
  DWORD (*Attributes)(const wchar_t* path);  // INVALID_FILE_ATTRIBUTES: none, or no access
  // The lock file of a turn with the file it is beside, made where there is
  // none, open for this run alone and gone once closed (the system closes
  // it when the run is killed): ERROR_SHARING_VIOLATION while another run
  // has it.
  HANDLE (*Open_Lock)(const wchar_t* path);
  // A file open nowhere else, opened to go once closed: fails (sharing
  // violation) while any other handle is open on it, its writer's above all.
  HANDLE (*Open_To_Remove)(const wchar_t* path);
  // A pause while another run has its turn with the file.
  void (*Nap)(DWORD milliseconds);
};

// The calls the program makes: the real ones unless a test put in others.
HostWinFilesRec& Host_Win_Files();
const HostWinFilesRec& Real_Host_Win_Files();
