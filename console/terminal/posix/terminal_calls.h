// The system calls the reader and the pump make on the terminal, gathered in one
// table. The program uses the real calls; a unit test puts in a scripted
// terminal, to play an order of events that a real one gives only by chance.
// Internal to console/terminal/.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <cstddef>

struct TerminalCallsRec {
  int (*Poll)(struct pollfd* fds, nfds_t count, int timeoutMs);
  ssize_t (*Read)(int fd, void* buffer, std::size_t size);
};

// The calls they make: the real ones unless a test put in others.
TerminalCallsRec& Terminal_Calls();
// The real calls.
const TerminalCallsRec& Real_Terminal_Calls();
