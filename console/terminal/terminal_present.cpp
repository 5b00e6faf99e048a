// Presenting the screen: a frame when the output link is ready, one owed
// when it is not, and the last screen of an end.

#include "console/terminal/terminal_present.h"

#include <cstdint>
#include <string>

#include "console/pc/console_backend.h"
#include "console/terminal/terminal_pump.h"
#include "console/terminal/terminal_session.h"
#include "console/terminal/terminal_state.h"

namespace {

// Once the start sequence is queued, the end restores the saved modes; its
// last question, the device attributes, is the link's first receipt.
void Note_Start_Queued(std::uint64_t startOffset) {
  if (!Terminal.StartQueued) return;
  Terminal.StartQueued = false;
  Terminal.ModesSaved = true;
  Rebuild_Restore();
  if (Terminal.Options.LinuxConsole) return;  // its start asks nothing
  const std::size_t at = Terminal.Frame.find(Start_Sequence(false));
  if (at == std::string::npos) return;
  Link_Note_Question(Terminal.Link, startOffset + at + Start_Sequence(false).size());
}

}  // namespace

// Shows video memory, unless the terminal has not yet taken enough of what
// it got: then the frame is owed, and made once the link is ready, against
// what the terminal will show by then. No frame ever waits behind another.
void Present_Screen() {
  if (RestoreDone || Terminal.GivingUp) return;
  Link_Check_Timeout(Terminal.Link, Now_Ms());
  Flush_Link();
  if (!Link_Ready(Terminal.Link)) {
    Read_Receipts();
    Link_Check_Timeout(Terminal.Link, Now_Ms());
    Flush_Link();
  }
  if (!Link_Ready(Terminal.Link)) {
    Terminal.FrameOwed = true;
    return;
  }
  Terminal.FrameOwed = false;
  Terminal.Frame.swap(Terminal.Pending);
  Terminal.Pending.clear();
  if (!Terminal.TooSmall) {
    Render_Frame(Terminal.Shown, Pc.Video, ScreenRows, Pc.CursorCol0, Pc.CursorRow0, Pc.CursorStart,
                 Pc.CursorEnd, Terminal.Options, Terminal.Frame);
  }
  if (Terminal.Frame.empty()) return;
  const std::uint64_t offset = Terminal.Link.Base + Terminal.Link.Outbox.size();
  Link_Queue(Terminal.Link, Terminal.Frame);
  Note_Start_Queued(offset);
  Flush_Link();
}

// A step of a transition: the next step, or the screen it ends in, comes
// at once, so a step that could not reach the terminal before that is not
// made at all (it is owed, and the next frame is drawn against what the
// terminal shows). Only a link seen to take bytes at once gets the steps.
void Present_Step() {
  if (RestoreDone || Terminal.GivingUp) return;
  if (Link_Step_Ready(Terminal.Link)) {
    Present_Screen();
  } else {
    Terminal.FrameOwed = true;
  }
}

// After a wait: the link moves on, and a frame that was owed is made.
void Service_Link() {
  Link_Check_Timeout(Terminal.Link, Now_Ms());
  Flush_Link();
  if (Terminal.FrameOwed && Link_Ready(Terminal.Link)) Present_Screen();
}

// A normal end: its last screen goes out, for as long as the terminal keeps
// taking output. False when an end signal came meanwhile.
bool Settle_Output() {
  Present_Screen();
  std::int64_t lastProgress = Now_Ms();
  while (Terminal.FrameOwed || !Link_Idle(Terminal.Link)) {
    if (PendingEndSignal) return false;
    const std::int64_t now = Now_Ms();
    const std::int64_t patience = lastProgress + DrainPatienceMs - now;
    if (patience <= 0) return true;
    const std::uint64_t written = Link_Written(Terminal.Link);
    const std::uint64_t replied = Terminal.Link.Replied;
    if (!Wait_Keeping_Input(static_cast<int>(patience), Link_Question_Out(Terminal.Link))) {
      continue;
    }
    Service_Link();
    if (Link_Written(Terminal.Link) != written || Terminal.Link.Replied != replied) {
      lastProgress = Now_Ms();
    }
  }
  return true;
}

// Leaving at once: a terminal that has taken all it was asked about (what
// went after the last question is less than a question's worth) still gets
// the last screen (the "^C" of Ctrl-C), which costs it nothing; for any
// other no byte of a frame goes out, and nothing waits for a reply.
void Show_Last_If_Quick() {
  const OutputLinkRec& link = Terminal.Link;
  const bool keepingUp = Link_Ready(link) && !Link_Question_Out(link);
  if (keepingUp) Present_Screen();
}
