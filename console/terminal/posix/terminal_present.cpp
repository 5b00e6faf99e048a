// Presenting the screen: a frame when the output link is ready, one owed
// when it is not, and the last screen of an end.

#include "console/terminal/posix/terminal_present.h"

#include <cstdint>
#include <string>

#include "console/pc/console_backend.h"
#include "console/terminal/posix/terminal_read.h"
#include "console/terminal/posix/terminal_session.h"

namespace {

// The frame being made; what the terminal shows is the session's.
struct PresenterRec {
  std::string Frame;
};
PresenterRec Presenter;

// Once the start sequence is queued, the end restores the saved modes; its
// last question, the device attributes, is the link's first receipt.
void Note_Start_Queued(std::uint64_t startOffset) {
  Note_Modes_Saved();
  Rebuild_Restore(Terminal_Replies());
  if (Render_Options().LinuxConsole) return;  // its start asks nothing
  const std::size_t at = Presenter.Frame.find(Start_Sequence(false));
  if (at == std::string::npos) return;
  Link_Note_Question(Output_Link(), startOffset + at + Start_Sequence(false).size());
}

}  // namespace

// Shows video memory, unless the terminal has not yet taken enough of what
// it got: then the frame is owed, and made once the link is ready, against
// what the terminal will show by then. No frame ever waits behind another.
void Present_Screen() {
  if (RestoreDone || Giving_Up()) return;
  Link_Check_Timeout(Output_Link(), Now_Ms());
  Flush_Link();
  if (!Link_Ready(Output_Link())) {
    Read_Receipts();
    Link_Check_Timeout(Output_Link(), Now_Ms());
    Flush_Link();
  }
  if (!Link_Ready(Output_Link())) {
    Set_Frame_Owed(true);
    return;
  }
  Set_Frame_Owed(false);
  const bool startQueued = Take_Pending(Presenter.Frame);
  if (!Too_Small()) {
    Render_Frame(Shown_Screen(), Pc.Video, ScreenRows, Pc.CursorCol0, Pc.CursorRow0, Pc.CursorStart,
                 Pc.CursorEnd, Render_Options(), Presenter.Frame);
  }
  if (Presenter.Frame.empty()) return;
  const std::uint64_t offset = Output_Link().Base + Output_Link().Outbox.size();
  Link_Queue(Output_Link(), Presenter.Frame);
  if (startQueued) Note_Start_Queued(offset);
  Flush_Link();
}

// A step of a transition: the next step, or the screen it ends in, comes
// at once, so a step that could not reach the terminal before that is not
// made at all (it is owed, and the next frame is drawn against what the
// terminal shows). Only a link seen to take bytes at once gets the steps.
void Present_Step() {
  if (RestoreDone || Giving_Up()) return;
  if (Link_Step_Ready(Output_Link())) {
    Present_Screen();
  } else {
    Set_Frame_Owed(true);
  }
}

// After a wait: the link moves on, and a frame that was owed is made.
void Service_Link() {
  Link_Check_Timeout(Output_Link(), Now_Ms());
  Flush_Link();
  if (Frame_Owed() && Link_Ready(Output_Link())) Present_Screen();
}

// Leaving at once: a terminal that has taken all it was asked about (what
// went after the last question is less than a question's worth) still gets
// the last screen (the "^C" of Ctrl-C), which costs it nothing; for any
// other no byte of a frame goes out, and nothing waits for a reply.
void Show_Last_If_Quick() {
  const OutputLinkRec& link = Output_Link();
  const bool keepingUp = Link_Ready(link) && !Link_Question_Out(link);
  if (keepingUp) Present_Screen();
}
