// The output link, checked against simulated terminals: one that reads at a
// fixed rate and answers each question when it reaches it, one that has
// stopped reading, and one that never answers.
#include "console/terminal/terminal_link.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// A terminal behind a link of `BytesPerSecond`, with a kernel queue in
// front of it of `KernelCapacity` bytes.
struct SimulatedTerminalRec {
  double BytesPerSecond = 960;
  std::size_t KernelCapacity = 19000;
  bool Reading = true;
  bool Answers = true;
  std::string Kernel;  // handed to the kernel, not yet read
  std::string Taken;   // read by the terminal
  int AnswersDue = 0;  // answers the terminal has sent, not yet read by the program
  double Credit = 0;

  // The program's side: hand the kernel what the link gives.
  void Flush(OutputLinkRec& link, std::int64_t nowMs) {
    while (true) {
      const std::string_view chunk = Link_Next_Chunk(link, nowMs);
      if (chunk.empty()) return;
      const std::size_t room = KernelCapacity - Kernel.size();
      const std::size_t take = std::min(room, chunk.size());
      if (take == 0) return;
      Kernel.append(chunk.substr(0, take));
      Link_Taken(link, take, nowMs);
      if (take < chunk.size()) return;
    }
  }

  // One millisecond of the terminal reading.
  void Tick() {
    if (!Reading) return;
    Credit += BytesPerSecond / 1000.0;
    while (Credit >= 1 && !Kernel.empty()) {
      Taken += Kernel[0];
      Kernel.erase(0, 1);
      Credit -= 1;
      if (Answers && Taken.size() >= LinkQuestion.size() &&
          Taken.compare(Taken.size() - LinkQuestion.size(), LinkQuestion.size(), LinkQuestion) ==
              0) {
        ++AnswersDue;
      }
    }
    if (Kernel.empty()) Credit = 0;
  }

  void Deliver_Answers(OutputLinkRec& link, std::int64_t nowMs) {
    for (; AnswersDue > 0; --AnswersDue) Link_Receipt(link, nowMs);
  }
};

// A frame of `bytes` plain characters.
std::string Frame(std::size_t bytes, char fill) { return std::string(bytes, fill); }

// The program makes a frame each `everyMs` for `frames` frames, skipping
// those the link is not ready for, then runs until everything is read.
struct RunRec {
  int Made = 0;
  int Skipped = 0;
  std::size_t MostInKernel = 0;
  std::int64_t LastFrameTakenMs = -1;
  int ChunkMismatches = 0;  // Link_Has_Chunk said otherwise than Link_Next_Chunk gave
};

RunRec Run_Program(SimulatedTerminalRec& term, OutputLinkRec& link, int frames, int everyMs,
                   std::size_t frameBytes, std::int64_t untilMs) {
  RunRec run;
  bool owed = false;
  for (std::int64_t now = 0; now < untilMs; ++now) {
    const bool due = now % everyMs == 0 && now / everyMs < frames;
    if (due || owed) {
      if (Link_Ready(link)) {
        Link_Queue(link, Frame(frameBytes, static_cast<char>('a' + now % 26)));
        ++run.Made;
        owed = false;
      } else {
        if (due) ++run.Skipped;
        owed = true;
      }
    }
    OutputLinkRec probe = link;
    if (Link_Has_Chunk(link) == Link_Next_Chunk(probe, now).empty()) ++run.ChunkMismatches;
    term.Flush(link, now);
    term.Tick();
    term.Deliver_Answers(link, now);
    Link_Check_Timeout(link, now);
    run.MostInKernel = std::max(run.MostInKernel, term.Kernel.size());
    if (!owed && Link_Idle(link) && term.Kernel.empty() && run.LastFrameTakenMs < 0 &&
        now / everyMs >= frames) {
      run.LastFrameTakenMs = now;
    }
  }
  return run;
}

TEST(OutputLink, ASlowLinkKeepsLittleInTheKernelAndSkipsOvertakenFrames) {
  struct CaseRec {
    double Rate;
    std::size_t MostInKernel;
  };
  // 80 frames of 60 bytes in 80 ms, as the wipe makes them.
  for (const CaseRec& c : {CaseRec{960, 900}, CaseRec{7000, 2600}}) {
    SimulatedTerminalRec term;
    term.BytesPerSecond = c.Rate;
    OutputLinkRec link;
    const RunRec run = Run_Program(term, link, 80, 1, 60, 20000);
    EXPECT_GT(run.Skipped, 40) << c.Rate;
    EXPECT_LE(run.MostInKernel, c.MostInKernel) << c.Rate;
    ASSERT_GE(run.LastFrameTakenMs, 0) << c.Rate << ": the last frame arrives";
    // The last frame is read soon after the program made it: what was in
    // flight, then the frame itself.
    EXPECT_LT(run.LastFrameTakenMs, 80 + 1000 * (c.MostInKernel + 60) / c.Rate) << c.Rate;
  }
}

TEST(OutputLink, AFastTerminalGetsAlmostEveryFrame) {
  SimulatedTerminalRec term;
  term.BytesPerSecond = 10e6;
  OutputLinkRec link;
  const RunRec run = Run_Program(term, link, 80, 1, 400, 1000);
  // Only while the budget grows from its start, below a frame, may one go.
  EXPECT_LE(run.Skipped, 3);
  EXPECT_EQ(run.Made + run.Skipped, 80);
  EXPECT_GT(run.Made, 76);
  EXPECT_GT(link.Budget, LinkInitialBudget) << "the budget grows on a link that keeps up";
}

TEST(OutputLink, ATerminalThatStopsReadingGetsNoMoreThanTheBudgetEachTimeout) {
  SimulatedTerminalRec term;
  term.BytesPerSecond = 1e6;
  OutputLinkRec link;
  Run_Program(term, link, 5, 1, 60, 100);  // it read at first
  term.Reading = false;
  const std::size_t before = term.Kernel.size();
  const RunRec run = Run_Program(term, link, 1000, 10, 500, 10000);
  // A question unanswered for LinkReceiptTimeoutMs lets one more budget go.
  const std::size_t timeouts = 10000 / LinkReceiptTimeoutMs + 1;
  EXPECT_LE(term.Kernel.size() - before, (timeouts + 1) * (LinkMinBudget + 600));
  EXPECT_GT(run.Skipped, 900);
  EXPECT_FALSE(link.Unanswering) << "it answered before: it is only slow";
}

TEST(OutputLink, ATerminalThatNeverAnswersIsFedAsTheKernelAllows) {
  SimulatedTerminalRec term;
  term.BytesPerSecond = 1e6;
  term.Answers = false;
  OutputLinkRec link;
  Run_Program(term, link, 100, 30, 100, 10000);
  EXPECT_TRUE(link.Unanswering);
  EXPECT_TRUE(Link_Ready(link));
  EXPECT_EQ(term.Taken.find(std::string(LinkQuestion), 200 * 100), std::string::npos)
      << "no more questions once it is known not to answer";
}

TEST(OutputLink, ChunksEndBetweenCharactersAndSequences) {
  OutputLinkRec link;
  link.Budget = LinkMinBudget;
  std::string text;
  while (text.size() < 3000) text += "\x1b[12;34Hab\xe2\x95\x90\x1b]12;#FFFF55\x1b\\\x1b(B";
  Link_Queue(link, text);
  std::string sent;
  std::int64_t now = 0;
  while (!Link_Idle(link)) {
    const std::size_t budget = link.Budget;
    const std::string_view chunk = Link_Next_Chunk(link, now);
    ASSERT_FALSE(chunk.empty());
    // Each chunk is whole units: decoding it alone consumes it exactly.
    std::size_t at = 0;
    while (at < chunk.size()) at += Output_Unit_Length(chunk, at);
    EXPECT_EQ(at, chunk.size());
    EXPECT_LE(chunk.size(), budget + LinkQuestion.size());
    sent += chunk;
    Link_Taken(link, chunk.size(), now);
    now += 10;
    if (link.QuestionOut) Link_Receipt(link, now);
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

TEST(OutputLink, AReceiptClearsWhatWentBeforeItsQuestion) {
  OutputLinkRec link;
  Link_Queue(link, Frame(1000, 'x'));
  const std::string_view first = Link_Next_Chunk(link, 0);
  ASSERT_EQ(first.size(), LinkInitialBudget + LinkQuestion.size());
  EXPECT_EQ(first.substr(LinkInitialBudget), LinkQuestion);
  Link_Taken(link, first.size(), 0);
  EXPECT_EQ(Link_In_Flight(link), first.size());
  EXPECT_TRUE(Link_Next_Chunk(link, 1).empty()) << "the budget is used up";
  EXPECT_FALSE(Link_Ready(link));

  Link_Receipt(link, 50);
  EXPECT_EQ(Link_In_Flight(link), 0u);
  const std::string_view second = Link_Next_Chunk(link, 51);
  EXPECT_GT(second.size(), LinkInitialBudget) << "answered in time: the budget grew";
  Link_Taken(link, second.size(), 51);
  while (!Link_Idle(link)) {
    Link_Receipt(link, 60);
    const std::string_view next = Link_Next_Chunk(link, 61);
    Link_Taken(link, next.size(), 61);
  }
  Link_Receipt(link, 70);
  // What follows the last question is less than half the budget: no receipt needed yet.
  EXPECT_LT(Link_In_Flight(link) * 2, link.Budget);
  EXPECT_TRUE(Link_Ready(link));
}

TEST(OutputLink, ASlowAnswerShrinksTheBudget) {
  OutputLinkRec link;
  link.Budget = 4096;
  Link_Queue(link, Frame(4096, 'x'));
  const std::string_view chunk = Link_Next_Chunk(link, 0);
  Link_Taken(link, chunk.size(), 0);
  Link_Receipt(link, 4 * LinkTargetMs);  // four times too long
  EXPECT_EQ(link.Budget, 1024u);
  EXPECT_EQ(Link_In_Flight(link), 0u);
}

TEST(OutputLink, GivingUpDropsWhatWaits) {
  OutputLinkRec link;
  Link_Queue(link, Frame(5000, 'x'));
  const std::string_view chunk = Link_Next_Chunk(link, 0);
  Link_Taken(link, chunk.size(), 0);
  EXPECT_FALSE(Link_Idle(link));
  Link_Give_Up(link);
  EXPECT_TRUE(Link_Idle(link));
  EXPECT_EQ(Link_Next_Chunk(link, 1).size(), 0u) << "a question is out already";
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
    bool Reading, Answers;
    std::size_t FrameBytes;
  };
  const Case cases[] = {
      {"slow", 960, true, true, 3000},
      {"fast", 1e7, true, true, 3000},
      {"stopped", 960, false, true, 3000},
      {"never answering", 7000, true, false, 3000},
      {"stopped, big units", 960, false, true, 40},
  };
  for (const Case& c : cases) {
    SimulatedTerminalRec term;
    term.BytesPerSecond = c.BytesPerSecond;
    term.Reading = c.Reading;
    term.Answers = c.Answers;
    OutputLinkRec link;
    const RunRec run = Run_Program(term, link, 30, 20, c.FrameBytes, 4000);
    EXPECT_EQ(run.ChunkMismatches, 0) << c.What;
  }
}

// The case that made a busy loop: some output in flight with its question
// out, and next in the outbox a sequence too long for what the budget has
// left. Nothing may go until the receipt, so the link must not ask to write.
TEST(OutputLink, ASequenceLongerThanTheBudgetLeftWaitsForTheReceipt) {
  OutputLinkRec link;
  Link_Queue(link, std::string(200, 'a'));
  const std::string first(Link_Next_Chunk(link, 0));
  Link_Taken(link, first.size(), 0);
  ASSERT_TRUE(link.QuestionOut);
  ASSERT_LT(Link_In_Flight(link), link.Budget);
  std::string sequence = "\x1b[";
  while (sequence.size() < link.Budget - Link_In_Flight(link) + 20) sequence += "1;";
  sequence += "1m";
  Link_Queue(link, sequence);
  OutputLinkRec probe = link;
  EXPECT_TRUE(Link_Next_Chunk(probe, 1).empty());
  EXPECT_FALSE(Link_Has_Chunk(link));
  Link_Receipt(link, 5);
  EXPECT_TRUE(Link_Has_Chunk(link));
  probe = link;
  EXPECT_FALSE(Link_Next_Chunk(probe, 6).empty());
}

}  // namespace
