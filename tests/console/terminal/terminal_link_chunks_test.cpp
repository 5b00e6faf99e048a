// The chunks the output link hands to the kernel: cut between whole units,
// within the budget, offered exactly when there is one, and given up whole.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "console/terminal/terminal_link.h"
#include "tests/console/terminal/link_simulation.h"

namespace {

using namespace vn_test;

TEST(OutputLink, ChunksEndBetweenCharactersAndSequences) {
  OutputLinkRec link = Started_Link();
  link.Budget = LinkMinBudget;
  std::string text;
  while (text.size() < 3000) text += "\x1b[12;34Hab\xe2\x95\x90\x1b]12;#FFFF55\x1b\\\x1b(B";
  Link_Queue(link, text);
  std::string sent;
  std::int64_t now = 0;
  while (!Link_Idle(link)) {
    const std::size_t budget = link.Budget;
    const std::string_view chunk = Link_Next_Chunk(link);
    ASSERT_FALSE(chunk.empty());
    // Each chunk is whole units: decoding it alone consumes it exactly.
    std::size_t at = 0;
    while (at < chunk.size()) at += Output_Unit_Length(chunk, at);
    EXPECT_EQ(at, chunk.size());
    EXPECT_LE(chunk.size(), budget + LinkQuestion.size());
    sent += chunk;
    Link_Taken(link, chunk.size(), now);
    now += 10;
    while (Link_Question_Out(link)) Receipt(link, now);
    link.Budget = LinkMinBudget;
  }
  // What went out is the text with questions between its units.
  std::string without;
  for (std::size_t at = 0; at < sent.size();) {
    const std::size_t length = Output_Unit_Length(sent, at);
    if (sent.compare(at, length, LinkQuestion) != 0) without += sent.substr(at, length);
    at += length;
  }
  EXPECT_EQ(without, text);
}

TEST(OutputLink, GivingUpDropsWhatWaits) {
  OutputLinkRec link = Started_Link();
  link.Budget = LinkMinBudget;
  Link_Queue(link, Frame(5000, 'x'));
  const std::string_view chunk = Link_Next_Chunk(link);
  Link_Taken(link, chunk.size(), 0);
  EXPECT_FALSE(Link_Idle(link));
  Link_Give_Up(link);
  EXPECT_TRUE(Link_Idle(link));
  EXPECT_EQ(Link_Next_Chunk(link).size(), 0u);
  EXPECT_TRUE(Link_Question_Out(link)) << "the question that went out is still answered";
}

TEST(OutputLink, UnitLengthsOfOddInputStayInside) {
  const std::string cases[] = {"\x1b",     "\x1b[", "\x1b[12", "\x1b]12;",
                               "\xe2\x95", "\xff",  "\x1b(",   "a"};
  for (const std::string& text : cases) {
    const std::size_t length = Output_Unit_Length(text, 0);
    EXPECT_GE(length, 1u) << testing::PrintToString(text);
    EXPECT_LE(length, text.size()) << testing::PrintToString(text);
  }
  EXPECT_EQ(Output_Unit_Length("abc", 3), 0u);
}

// The program asks the system to say when it may write only while the link
// has something it may write; otherwise it would be woken again and again
// with nothing to do (a busy loop while the terminal is behind).
TEST(OutputLink, ItWantsToWriteExactlyWhenItHasAChunk) {
  struct Case {
    const char* What;
    double BytesPerSecond;
    std::int64_t RoundTripMs;
    bool Reading;
    Replying Replies;
    std::size_t FrameBytes;
  };
  const Case cases[] = {
      {"slow", 960, 0, true, Replying::Always, 3000},
      {"fast", 1e7, 0, true, Replying::Always, 3000},
      {"far", 1e6, 300, true, Replying::Always, 3000},
      {"stopped", 960, 0, false, Replying::Always, 3000},
      {"never answering", 7000, 0, true, Replying::Never, 3000},
      {"stopped, big units", 960, 0, false, Replying::Always, 40},
  };
  for (const Case& c : cases) {
    SimulatedLinkRec line;
    line.BytesPerSecond = c.BytesPerSecond;
    line.RoundTripMs = c.RoundTripMs;
    line.Reading = c.Reading;
    line.Replies = c.Replies;
    line.KernelCapacity = 19000;
    OutputLinkRec link;
    ProgramRec program;
    program.EveryMs = 20;
    program.FrameBytes = c.FrameBytes;
    program.FramesUntilMs = 600;
    const RunRec run = Run_Link(line, link, program, 4000, true);
    EXPECT_EQ(run.ChunkMismatches, 0) << c.What;
  }
}

// Some output in flight with its questions out, and next in the outbox a
// sequence too long for what the budget has left: nothing may go until a
// receipt, so the link must not ask to write.
TEST(OutputLink, ASequenceLongerThanTheBudgetLeftWaitsForTheReceipt) {
  OutputLinkRec link = Started_Link();
  link.Budget = 384;
  Link_Queue(link, std::string(200, 'a'));
  const std::string first(Link_Next_Chunk(link));
  Link_Taken(link, first.size(), 0);
  ASSERT_TRUE(Link_Question_Out(link));
  ASSERT_LT(Link_In_Flight(link), link.Budget);
  std::string sequence = "\x1b[";
  while (sequence.size() < link.Budget - Link_In_Flight(link) + 20) sequence += "1;";
  sequence += "1m";
  Link_Queue(link, sequence);
  // At most a question alone, for what went after the last one.
  const std::string_view lone = Link_Next_Chunk(link);
  EXPECT_TRUE(lone.empty() || lone == LinkQuestion) << testing::PrintToString(std::string(lone));
  Link_Taken(link, lone.size(), 1);
  OutputLinkRec probe = link;
  EXPECT_TRUE(Link_Next_Chunk(probe).empty());
  EXPECT_FALSE(Link_Has_Chunk(link));
  while (Link_Question_Out(link)) Receipt(link, 5);
  EXPECT_TRUE(Link_Has_Chunk(link));
  probe = link;
  EXPECT_FALSE(Link_Next_Chunk(probe).empty());
}

// Exactly one budget in flight is a full line: no new frame is made, and
// when part of what went is asked about by nothing, a question alone goes,
// or no receipt would ever free the line. One byte less leaves room.
TEST(OutputLink, ExactlyOneBudgetInFlightIsAFullLine) {
  struct Case {
    const char* What;
    std::size_t BudgetOverInFlight;  // the budget, counted from what is in flight
    bool Ready;
    bool LoneQuestion;
  };
  const Case cases[] = {
      {"one byte of room", 1, true, false},
      {"exactly full", 0, false, true},
  };
  for (const Case& c : cases) {
    OutputLinkRec link = Started_Link();
    link.Budget = 4096;
    Link_Queue(link, Frame(10, 'z'));  // small: goes without a question
    const std::string small(Link_Next_Chunk(link));
    Link_Taken(link, small.size(), T0);
    ASSERT_EQ(small, Frame(10, 'z'));
    ASSERT_FALSE(Link_Question_Out(link));
    link.Budget = Link_In_Flight(link) + c.BudgetOverInFlight;
    EXPECT_EQ(Link_Ready(link), c.Ready) << c.What;
    EXPECT_EQ(Link_Has_Chunk(link), c.LoneQuestion) << c.What;
    OutputLinkRec probe = link;
    EXPECT_EQ(std::string(Link_Next_Chunk(probe)), c.LoneQuestion ? std::string(LinkQuestion) : "")
        << c.What;
    // More queued: with room, the budget's rest goes; full, nothing of it.
    Link_Queue(link, Frame(5, 'y'));
    const std::string more(Link_Next_Chunk(link));
    EXPECT_EQ(more.find('y') != std::string::npos, c.Ready) << c.What << ": " << more;
  }
}

}  // namespace
