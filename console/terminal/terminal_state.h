// The terminal session's one state: what the backend's files share (the
// modes found and set, the output link, the input that has come, what the
// signal handlers noted). Internal to console/terminal/.
#pragma once

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "console/terminal/terminal_input.h"
#include "console/terminal/terminal_link.h"
#include "console/terminal/terminal_output.h"

constexpr int ScreenRows = 25;
constexpr std::size_t ReadChunk = 4096;
constexpr std::size_t RestoreCapacity = 512;
// How long a suspend waits for the replies to questions that have not come
// yet, so that they do not arrive at the shell instead.
constexpr int ReplyWaitMs = 300;
// An end waits for the reply to its question after the restore, which the
// terminal sends once it has taken everything, for this long at least, and
// at most for the longest.
constexpr int EndReplyWaitMs = 1000;
constexpr int EndReplyWaitMaxMs = 5000;
// How long the restore may take to go out when the terminal takes nothing.
constexpr int RestoreWriteMs = 150;
// A normal end waits for its last screen to go out while the terminal
// takes something at least this often.
constexpr int DrainPatienceMs = 5000;

struct TerminalStateRec {
  struct termios Saved {};
  bool Raw = false;
  RenderOptionsRec Options{};
  ShownScreenRec Shown{};
  InputDecoderRec Decoder{};
  std::string Frame;
  std::string Pending;       // mode changes that go out with the next frame, in one write
  bool StartQueued = false;  // the start sequence is in Pending
  bool ModesSaved = false;   // the start sequence has gone out
  // The output: a description of the terminal of its own that never blocks
  // (or standard output with O_NONBLOCK, its flags kept here for the end).
  int OutFd = STDOUT_FILENO;
  int SavedOutFlags = -1;
  bool ErrorsToTerminal = false;  // standard error is the same terminal
  OutputLinkRec Link;
  bool FrameOwed = false;      // the screen changed while the link was busy
  bool GivingUp = false;       // leaving: output the terminal has not taken is dropped
  bool BreakSeen = false;      // Ctrl-C: the program ends at its next key
  std::uint32_t Receipts = 0;  // device-attributes replies counted so far
  std::uint32_t Reads = 0;     // reads of the terminal so far
  std::int64_t PolledUs = -1;  // when a wait last came back
  // What every end sends, kept ready for a signal handler.
  char RestoreText[RestoreCapacity] = {};
  std::size_t RestoreLength = 0;
  bool PressLast = false;  // the last mouse report pushed was a press
  bool TooSmall = false;
  bool ToneIoctl = false;
  bool CursorColourReset = false;  // terminfo's Cr: the cursor's colour can be reset
  // When the sequence the decoder is inside began to come (a reply in
  // pieces is timed from its first byte).
  std::int64_t SequenceSinceUs = 0;
  // terminfo's rep: runs are repeated (Options.Repeat) until the start's
  // probe shows that the terminal does not repeat.
  bool RepeatListed = false;
  int WakePipe[2] = {-1, -1};
};
extern TerminalStateRec Terminal;

// Set by signal handlers, acted on by the main loop.
extern volatile sig_atomic_t PendingInterrupt;
extern volatile sig_atomic_t PendingEndSignal;
extern volatile sig_atomic_t PendingResize;
extern volatile sig_atomic_t PendingSuspend;
extern volatile sig_atomic_t PendingContinue;
extern volatile sig_atomic_t RestoreDone;
extern volatile sig_atomic_t RestoreSent;
// Set when an end gives up output while the terminal is behind: the kernel's
// queue is dropped too.
extern volatile sig_atomic_t DropQueued;
