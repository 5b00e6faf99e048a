// The host's file calls as the file replacement makes them: through the
// table of host_files.h (the real calls unless a test put in others), each
// made again, a bounded number of times, when a signal cuts it short with
// EINTR, so that a signal never fails a run. A close is never made again:
// the descriptor is gone whatever it says (Host_Files().Close). Nothing
// above console/ includes this file.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

int Host_Open(const char* path, int flags, mode_t mode);
int Host_Fsync(int fd);
int Host_Rename(const char* from, const char* to);
int Host_Unlink(const char* path);
int Host_May_Write(const char* path);
int Host_Lstat(const char* path, struct stat* status);
int Host_Stat(const char* path, struct stat* status);
int Host_Fstat(int fd, struct stat* status);
ssize_t Host_Readlink(const char* path, char* buffer, std::size_t size);
int Host_Fchmod(int fd, mode_t mode);
int Host_Fchown(int fd, uid_t owner, gid_t group);
int Host_Flock(int fd, int operation);
DIR* Host_Open_Folder(const char* path);

// The DOS error number for a host error (errno).
int Dos_Error_Number(int error);
