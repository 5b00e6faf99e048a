// The host system's file calls that the console's text-file output makes,
// gathered in one table. The program uses the real calls; the headless
// console puts in calls that fail with a chosen errno at a chosen step, so
// that the error branches the program really has are the ones tested.
// Nothing above console/ includes this file.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

struct HostFilesRec {
  int (*Open)(const char* path, int flags, mode_t mode);
  ssize_t (*Write)(int fd, const void* data, std::size_t size);
  int (*Fsync)(int fd);
  int (*Close)(int fd);
  int (*Rename)(const char* from, const char* to);
  int (*Unlink)(const char* path);
  // Whether this user may open the file for writing, as the system judges
  // it: ownership, groups, ACLs, a read-only mount.
  int (*May_Write)(const char* path);
  int (*Lstat)(const char* path, struct stat* status);
  int (*Stat)(const char* path, struct stat* status);
  int (*Fstat)(int fd, struct stat* status);
  ssize_t (*Readlink)(const char* path, char* buffer, std::size_t size);
  int (*Fchmod)(int fd, mode_t mode);
  int (*Fchown)(int fd, uid_t owner, gid_t group);
  int (*Flock)(int fd, int operation);
  DIR* (*Open_Folder)(const char* path);
  dirent* (*Read_Folder)(DIR* folder);
  int (*Close_Folder)(DIR* folder);
  // A pause while another run has its turn with the file.
  void (*Nap)(unsigned milliseconds);
};

// The calls the program makes: the real ones unless a test put in others.
HostFilesRec& Host_Files();
// The real calls.
const HostFilesRec& Real_Host_Files();
