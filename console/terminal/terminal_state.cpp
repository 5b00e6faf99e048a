// The terminal session's one state, defined once.

#include "console/terminal/terminal_state.h"

TerminalStateRec Terminal;

// Set by signal handlers, acted on by the main loop.
volatile sig_atomic_t PendingInterrupt = 0;
volatile sig_atomic_t PendingEndSignal = 0;
volatile sig_atomic_t PendingResize = 0;
volatile sig_atomic_t PendingSuspend = 0;
volatile sig_atomic_t PendingContinue = 0;
volatile sig_atomic_t RestoreDone = 0;
volatile sig_atomic_t RestoreSent = 0;  // the restore sequence has gone out
// Set when an end gives up output while the terminal is behind: the kernel's
// queue is dropped too.
volatile sig_atomic_t DropQueued = 0;
