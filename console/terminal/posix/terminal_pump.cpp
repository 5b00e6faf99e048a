// The input pump and the waits: what the terminal sends is read and handed
// to the PC's keyboard and mouse in the order it came, while the output
// drains and the signals are acted on. On top of the session, the reader
// and the presenter.

#include "console/terminal/posix/terminal_pump.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "console/pc/console_backend.h"
#include "console/pc/pc_input.h"
#include "console/terminal/posix/terminal_calls.h"
#include "console/terminal/posix/terminal_present.h"
#include "console/terminal/posix/terminal_read.h"
#include "console/terminal/posix/terminal_session.h"

namespace {

// A normal end waits for its last screen to go out while the terminal
// takes something at least this often.
constexpr int DrainPatienceMs = 5000;

struct PumpRec {
  std::int64_t PolledUs = -1;  // when a wait last came back
};
PumpRec Pump;

void Drain_Wake_Pipe() {
  char bytes[64];
  while (::read(Wake_Fd(), bytes, sizeof bytes) > 0) {
  }
}

// The poll entries for a wait: the terminal's input, the wake pipe, and the
// output when the link has something the kernel could take.
struct WaitRec {
  struct pollfd Fds[3];
  int TimeoutMs;
  bool LinkTimeout;  // the timeout is the link's, not the caller's
};

WaitRec Wait_For(int timeoutMs, bool input) {
  WaitRec wait{{{STDIN_FILENO, static_cast<short>(input ? POLLIN : 0), 0},
                {Wake_Fd(), POLLIN, 0},
                {Output_Fd(), static_cast<short>(Link_Has_Chunk(Output_Link()) ? POLLOUT : 0), 0}},
               timeoutMs,
               false};
  if (Frame_Owed() || !Link_Idle(Output_Link())) {
    const int linkMs = Link_Wait_Ms(Output_Link(), Now_Ms());
    if (linkMs >= 0 && (timeoutMs < 0 || linkMs < timeoutMs)) {
      wait.TimeoutMs = linkMs;
      wait.LinkTimeout = true;
    }
  }
  return wait;
}

// The refusal beep while the form is hidden.
void Beep() { Write_Text("\a"); }

}  // namespace

// Hands arrived input to the PC, as the mode says. True when the PC got
// something.
bool Hand_Over(PumpMode mode) {
  PcInputSceneRec scene;
  scene.Hidden = Too_Small();
  scene.PasteInFlight = Terminal_Decoder().InPaste;
  scene.PieceClockMs = Now_Ms;
  scene.Beep = Beep;
  return Pc_Hand_Over(mode, scene);
}

// One wait of a delay or of a way out: what comes meanwhile is read and kept
// for later. False when a signal cut the wait short.
bool Wait_Keeping_Input(int timeoutMs, bool input) {
  WaitRec wait = Wait_For(timeoutMs, input);
  if (Terminal_Calls().Poll(wait.Fds, 3, wait.TimeoutMs) < 0) return false;
  if (wait.Fds[1].revents & POLLIN) Drain_Wake_Pipe();
  if (wait.Fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
    std::vector<InputEventRec> events;
    Read_Terminal(events);
    Take_Decoded(events, Suspend_At_Next_Pump);
    Pc_Input_Note_Paste(Terminal_Decoder().InPaste);
  }
  return true;
}

// A delay reads what comes (a Ctrl-C among it is noted at once, a reply is
// seen) while little waits to be taken; beyond that the input waits in the
// kernel, so that a long paste never piles up here.
bool Delay_Reads_Input() {
  constexpr std::size_t DelayKeepsEvents = 2 * ReadChunk;
  return Pc_Input_Waiting() < DelayKeepsEvents;
}

// One round of waiting and reading into the PC's queue. `expire`: the wait
// is the decoder's own, so when it runs out a lone Esc is a key and an
// unfinished sequence is dropped.
//
// The read is blocking, so it is made only when the poll just said input is
// ready and nothing read it since: acting on a signal (a resize's redraw
// looks for the terminal's replies) may have taken it all already.
void Read_Input_Once(int timeoutMs, bool expire) {
  Flush_Link();
  WaitRec wait = Wait_For(timeoutMs, true);
  const std::uint32_t readsBefore = Terminal_Reads();
  const int ready = Terminal_Calls().Poll(wait.Fds, 3, wait.TimeoutMs);
  Pump.PolledUs = Now_Us();
  Handle_Signals();
  if (ready < 0) return;
  if (wait.Fds[1].revents & POLLIN) Drain_Wake_Pipe();

  std::vector<InputEventRec> events;
  // While a question is out, what has begun may be its reply: kept.
  if (ready == 0 && expire && !wait.LinkTimeout && Decoder_Wait_Ms(Terminal_Decoder()) >= 0 &&
      !Link_Question_Out(Output_Link())) {
    Decoder_Expire(Terminal_Decoder(), events);
  }
  if (Terminal_Reads() != readsBefore) {
    // Taken meanwhile: what it held is queued or noted already.
  } else if (wait.Fds[0].revents & POLLIN) {
    Read_Terminal(events);
  } else if (wait.Fds[0].revents & POLLNVAL) {
    Terminal_Unreadable(EBADF);  // standard input is closed
  } else if (wait.Fds[0].revents & (POLLHUP | POLLERR)) {
    Terminal_Lost();
  }
  Take_Decoded(events, Suspend_Program);
  Service_Link();
}

// The program asks whether input is waiting several times a key (the key
// reader looks at the mouse and the keyboard in turn): a look that comes
// right after the last wait would find nothing new, and the next wait
// takes whatever came meanwhile at once. So a key costs one wait, one read
// and one write.
constexpr std::int64_t LookAgainUs = 2000;

bool Input_May_Have_Come() { return Pump.PolledUs < 0 || Now_Us() - Pump.PolledUs >= LookAgainUs; }

void Suspend_Program() {
  Present_Screen();
  Await_Replies(ReplyWaitMs);
  Restore_Terminal(true);
  Stop_Process_Group();
  Take_Terminal();
  Check_Size();
  Present_Screen();
}

// Acts on what the signal handlers noted.
void Handle_Signals() {
  if (PendingEndSignal) {
    const int sig = PendingEndSignal;
    Console_Backend()->End(128 + sig, "");
  }
  if (PendingInterrupt) {
    PendingInterrupt = 0;
    Note_Break();
  }
  if (PendingSuspend) {
    PendingSuspend = 0;
    Suspend_Program();
  }
  if (PendingContinue) {  // resumed after a stop that was not ours
    PendingContinue = 0;
    Take_Terminal();
    Check_Size();
    Present_Screen();
  }
  if (PendingResize) {
    PendingResize = 0;
    Check_Size();
    Present_Screen();
  }
}

// A normal end: its last screen goes out, for as long as the terminal keeps
// taking output. False when an end signal came meanwhile.
bool Settle_Output() {
  Present_Screen();
  std::int64_t lastProgress = Now_Ms();
  while (Frame_Owed() || !Link_Idle(Output_Link())) {
    if (PendingEndSignal) return false;
    const std::int64_t now = Now_Ms();
    const std::int64_t patience = lastProgress + DrainPatienceMs - now;
    if (patience <= 0) return true;
    const std::uint64_t written = Link_Written(Output_Link());
    const std::uint64_t replied = Output_Link().Replied;
    if (!Wait_Keeping_Input(static_cast<int>(patience), Link_Question_Out(Output_Link()))) {
      continue;
    }
    Service_Link();
    if (Link_Written(Output_Link()) != written || Output_Link().Replied != replied) {
      lastProgress = Now_Ms();
    }
  }
  return true;
}
