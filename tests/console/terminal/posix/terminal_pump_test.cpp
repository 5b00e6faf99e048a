// The terminal backend's input pump against a scripted terminal: its poll
// and read calls replaced, so that an order of events a real terminal gives
// only by chance is played every time. The scripted terminal fails the test
// when the pump reads with nothing ready: on a real terminal that read would
// block, and a Ctrl-C coming meanwhile would wait for the next key.
#include "console/terminal/posix/terminal_pump.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "console/pc/console_backend.h"
#include "console/pc/pc_input.h"
#include "console/terminal/posix/terminal_calls.h"
#include "console/terminal/posix/terminal_read.h"
#include "console/terminal/posix/terminal_session.h"

namespace {

// What the terminal has sent and the pump has not read yet.
std::string Waiting;
int Reads = 0;
int ReadsWithNothingReady = 0;

int Scripted_Poll(struct pollfd* fds, nfds_t count, int) {
  int ready = 0;
  for (nfds_t i = 0; i < count; ++i) {
    fds[i].revents = 0;
    if (fds[i].fd == STDIN_FILENO && (fds[i].events & POLLIN) && !Waiting.empty()) {
      fds[i].revents = POLLIN;
    }
    ready += fds[i].revents != 0;
  }
  return ready;
}

ssize_t Scripted_Read(int fd, void* buffer, std::size_t size) {
  if (fd != STDIN_FILENO) return ::read(fd, buffer, size);
  ++Reads;
  if (Waiting.empty()) {
    ++ReadsWithNothingReady;
    errno = EAGAIN;  // a real terminal would block here
    return -1;
  }
  const std::size_t length = std::min(size, Waiting.size());
  std::memcpy(buffer, Waiting.data(), length);
  Waiting.erase(0, length);
  return static_cast<ssize_t>(length);
}

// The terminal's session and its reader as at the program's start, its
// frames going nowhere.
void Fresh_Terminal(int null) {
  Terminal_Session_Reset();
  Terminal_Reader_Reset();
  Use_Output_Fd(null);
}

struct TerminalPumpTest : testing::Test {
  int Null = -1;
  void SetUp() override {
    Pc_Reset(ColourTextMode, ScreenRows);
    Null = ::open("/dev/null", O_WRONLY);
    Fresh_Terminal(Null);
    RestoreDone = 0;
    PendingResize = 0;
    Waiting.clear();
    Reads = ReadsWithNothingReady = 0;
    Terminal_Calls() = TerminalCallsRec{Scripted_Poll, Scripted_Read};
  }
  void TearDown() override {
    Terminal_Calls() = Real_Terminal_Calls();
    PendingResize = 0;
    Fresh_Terminal(STDOUT_FILENO);
    ::close(Null);
  }
};

// A question is out and the output link waits (what is in flight fills
// its budget), so a redraw looks for the terminal's reply before it draws.
void Put_Question_Out() {
  OutputLinkRec& link = Output_Link();
  link.Probed = link.Paced = true;
  link.Base = 1;  // the question went out
  link.QuestionCount = 1;
  link.Questions[0].End = 1;
  link.Questions[0].SentMs = Now_Ms();
  link.Budget = 1;
}

// The poll says input is ready; acting on the resize noted meanwhile, the
// redraw reads it all (the reply and a Ctrl-C behind it). The pump must
// then make no read of its own: nothing is left, and a real read would
// block with the Ctrl-C noted but not acted on.
TEST_F(TerminalPumpTest, NoReadAfterASignalsRedrawTookTheInput) {
  Put_Question_Out();
  Waiting = "\x1b[?64;1c\x03";  // the device attributes, then Ctrl-C
  PendingResize = 1;
  Read_Input_Once(-1, true);
  EXPECT_EQ(Reads, 1);
  EXPECT_EQ(ReadsWithNothingReady, 0);
  EXPECT_TRUE(Break_Seen());
  EXPECT_TRUE(Pc.BreakNoted);
  EXPECT_EQ(Output_Link().Replied, 1u);  // the reply was the receipt
}

// Without a signal the pump reads what its poll saw, once.
TEST_F(TerminalPumpTest, TheInputThePollSawIsReadOnce) {
  Waiting = "ab";
  Read_Input_Once(-1, true);
  EXPECT_EQ(Reads, 1);
  EXPECT_EQ(ReadsWithNothingReady, 0);
  ASSERT_EQ(Pc_Input_Waiting(), 2u);
  EXPECT_EQ(Pc_Input_Next(0).Key.Char, 'a');
  EXPECT_EQ(Pc_Input_Next(1).Key.Char, 'b');
}

// The waits of a delay, as a delay makes them: a Ctrl-C typed behind a few
// keys is noted at once, the keys kept in their order for later; a long
// paste is read only while little waits to be taken, the rest left to the
// kernel, however many waits the delays make.
TEST_F(TerminalPumpTest, ADelayNotesACtrlCAndKeepsAtMostABoundedPaste) {
  struct CaseRec {
    const char* Name;
    std::string Input;
    bool BreakSeen;
  };
  const CaseRec cases[] = {
      {"keys then Ctrl-C", "ab\x03", true},
      {"a long paste then Ctrl-C", std::string(100000, 'a') + "\x03", false},
  };
  for (const CaseRec& c : cases) {
    SCOPED_TRACE(c.Name);
    Pc_Reset(ColourTextMode, ScreenRows);
    Fresh_Terminal(Null);
    Reads = ReadsWithNothingReady = 0;
    Waiting = c.Input;
    for (int wait = 0; wait < 100; ++wait) Wait_Keeping_Input(0, Delay_Reads_Input());
    EXPECT_EQ(Break_Seen(), c.BreakSeen);
    EXPECT_LE(Pc_Input_Waiting(), 3 * ReadChunk);
    EXPECT_EQ(ReadsWithNothingReady, 0);
    ASSERT_GE(Pc_Input_Waiting(), 2u);
    EXPECT_EQ(Pc_Input_Next(0).Key.Char, 'a');
    if (c.BreakSeen) {
      EXPECT_EQ(Pc_Input_Next(1).Key.Char, 'b');
    }
  }
}

// A key typed right after a press with no mouse report between lets go of
// the held buttons first (qterminal sends the right press and never its
// release, nor motion); a button held while the pointer moves stays held,
// and two pressed together (xterm) are let go of together.
TEST_F(TerminalPumpTest, AKeyRightAfterAPressLetsGoOfTheButtons) {
  struct CaseRec {
    const char* Name;
    std::string Input;
    std::uint16_t ButtonsAfter;  // bit 0 left, bit 1 right
    std::uint8_t Keys;
  };
  const CaseRec cases[] = {
      {"a right press, then keys", "\x1b[<2;41;12Mde", 0, 2},
      {"a left press, motion, then a key", "\x1b[<0;5;5M\x1b[<32;6;5Mf", 1, 1},
      {"both pressed, then a key", "\x1b[<0;7;5M\x1b[<2;7;5Mg", 0, 1},
      {"a press and its release", "\x1b[<0;7;5M\x1b[<0;7;5mh", 0, 1},
  };
  for (const CaseRec& c : cases) {
    SCOPED_TRACE(c.Name);
    Pc_Reset(ColourTextMode, ScreenRows);
    Fresh_Terminal(Null);
    Waiting = c.Input;
    Read_Input_Once(0, false);
    for (int turn = 0; turn < 10 && !Pc_Input_Empty(); ++turn) Hand_Over(PumpMode::Wait);
    EXPECT_TRUE(Pc_Input_Empty());
    EXPECT_EQ(Pc.Mouse.Buttons, c.ButtonsAfter);
    EXPECT_EQ(Pc.KeyCount, c.Keys);
  }
  // The press and the key in reads of their own, the press half in each.
  Pc_Reset(ColourTextMode, ScreenRows);
  Fresh_Terminal(Null);
  for (const char* piece : {"\x1b[<2;41", ";12M", "d"}) {
    Waiting = piece;
    Read_Input_Once(0, false);
    for (int turn = 0; turn < 10 && !Pc_Input_Empty(); ++turn) Hand_Over(PumpMode::Wait);
    if (std::string(piece) == ";12M") {
      EXPECT_EQ(Pc.Mouse.Buttons, 2) << "held after the press";
    }
  }
  EXPECT_EQ(Pc.Mouse.Buttons, 0);
  EXPECT_EQ(Pc.KeyCount, 1);
}

// Runs are repeated where the entry has rep, until the start's probe shows
// the terminal does not repeat (mosh, whose TERM promises it): then no more,
// and the screen is drawn whole again. A terminal that gives no report keeps
// the entry's word; one the entry gives no rep is never sent a repeat.
TEST_F(TerminalPumpTest, RepeatsUntilTheTerminalShowsItDoesNot) {
  struct CaseRec {
    bool Listed;
    const char* Reply;
    bool Repeat;
    bool Redrawn;
  };
  const CaseRec cases[] = {
      {true, "\x1b[25;4R", true, false},   {true, "\x1b[25;2R", false, true},
      {false, "\x1b[25;4R", false, false}, {true, "\x1b[?62c", true, false},
      {true, "\x1b[1;4R", true, false},  // Shift-Alt-F3, no report
  };
  for (const CaseRec& c : cases) {
    const std::string what = testing::PrintToString(std::string(c.Reply));
    Fresh_Terminal(Null);
    Note_Terminal_Facts(false, c.Listed);
    Render_Options().Repeat = c.Listed;
    Shown_Screen().Valid = true;
    Waiting = c.Reply;
    Read_Input_Once(-1, true);
    EXPECT_EQ(Render_Options().Repeat, c.Repeat) << what;
    // Redrawn from a clear: some output went, none otherwise.
    const std::uint64_t sent = Output_Link().Base + Output_Link().Outbox.size();
    EXPECT_EQ(sent > 0, c.Redrawn) << what;
  }
}

}  // namespace
