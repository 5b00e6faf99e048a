// The output link, checked against simulated links on a virtual clock: a
// terminal behind a line of a given rate and round trip (both directions
// delayed, its replies too), that replies to each question when it reaches it,
// late, only once, or never, or that has stopped reading.
#include "console/terminal/terminal_link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "console/terminal/terminal_output.h"
#include "tests/support/terminal_model.h"

namespace {

// A receipt at a whole millisecond.
void Receipt(OutputLinkRec& link, std::int64_t ms) { Link_Receipt(link, ms, ms * 1000); }

enum class Replying : std::uint8_t { Always, Never, FirstOnly };

// The program's kernel queue, then a line of `BytesPerSecond` whose bytes
// reach the terminal half a round trip later; each reply takes the other
// half (plus `ReplyLateMs`) back.
struct SimulatedLinkRec {
  double BytesPerSecond = 960;
  std::int64_t RoundTripMs = 0;
  std::int64_t ReplyLateMs = 0;
  std::size_t KernelCapacity = 1 << 22;
  bool Reading = true;
  Replying Replies = Replying::Always;
  // Each reply takes this long on its own on the way back (it comes in
  // pieces), after the one before it.
  std::int64_t ReplyPieceMs = 0;
  std::int64_t MostQueuedMs = 0;  // the longest a reply waited behind another

  std::string Kernel;  // handed to the kernel; from KernelHead on not yet on the line
  std::size_t KernelHead = 0;
  std::size_t ScanFrom = 0;     // where the search for questions goes on
  std::uint64_t OnTheLine = 0;  // bytes the line has taken, all told
  std::string Taken;            // what went onto the line, when kept
  bool KeepTaken = false;
  int QuestionsSeen = 0;
  std::deque<std::int64_t> RepliesDue;  // when each reply reaches the program
  double Credit = 0;

  std::size_t In_Kernel() const { return Kernel.size() - KernelHead; }

  // The program's side: hand the kernel what the link gives.
  void Flush(OutputLinkRec& link, std::int64_t nowMs) {
    while (true) {
      const std::string_view chunk = Link_Next_Chunk(link);
      if (chunk.empty()) return;
      const std::size_t room = KernelCapacity - std::min(KernelCapacity, In_Kernel());
      const std::size_t take = std::min(room, chunk.size());
      if (take == 0) return;
      Kernel.append(chunk.substr(0, take));
      Link_Taken(link, take, nowMs);
      if (take < chunk.size()) return;
    }
  }

  // One millisecond of the line; the terminal replies to the questions it
  // reads after half the round trip, so replies are due a round trip on.
  void Tick(std::int64_t nowMs) {
    if (!Reading) return;
    Credit += BytesPerSecond / 1000.0;
    const std::size_t take = std::min(In_Kernel(), static_cast<std::size_t>(Credit));
    Credit -= static_cast<double>(take);
    if (In_Kernel() == take) Credit = std::min(Credit, 1.0);
    if (KeepTaken) Taken.append(Kernel, KernelHead, take);
    KernelHead += take;
    OnTheLine += take;
    for (std::size_t at = Kernel.find(LinkQuestion, ScanFrom);
         at != std::string::npos && at + LinkQuestion.size() <= KernelHead;
         at = Kernel.find(LinkQuestion, ScanFrom)) {
      ScanFrom = at + LinkQuestion.size();
      ++QuestionsSeen;
      const bool replies =
          Replies == Replying::Always || (Replies == Replying::FirstOnly && QuestionsSeen == 1);
      if (replies) {
        std::int64_t due = nowMs + RoundTripMs + ReplyLateMs + ReplyPieceMs;
        if (!RepliesDue.empty() && RepliesDue.back() + ReplyPieceMs > due) {
          MostQueuedMs = std::max(MostQueuedMs, RepliesDue.back() + ReplyPieceMs - due);
          due = RepliesDue.back() + ReplyPieceMs;
        }
        RepliesDue.push_back(due);
      }
    }
    ScanFrom = std::max(ScanFrom, KernelHead >= 2 ? KernelHead - 2 : 0);
    if (KernelHead > (1 << 20)) {
      Kernel.erase(0, KernelHead - 2);
      ScanFrom -= KernelHead - 2;
      KernelHead = 2;
    }
  }

  void Deliver_Replies(OutputLinkRec& link, std::int64_t nowMs) {
    while (!RepliesDue.empty() && RepliesDue.front() <= nowMs) {
      RepliesDue.pop_front();
      Link_Reply_Span(link, ReplyPieceMs);
      Receipt(link, nowMs);
    }
  }
};

// The program: a start of a few bytes with its own question, a first screen
// at once, then from `FramesFromMs` a frame of `FrameBytes` each `EveryMs`
// (each ms: as fast as the link is ready), skipping those the link is not
// ready for and making one owed frame as soon as it is.
struct ProgramRec {
  std::size_t FirstScreenBytes = 3000;
  std::int64_t FramesFromMs = 0;
  std::int64_t FramesUntilMs = 1 << 30;
  std::int64_t EveryMs = 1;
  std::size_t FrameBytes = 60;
  // From then on for StallMs the program does nothing (the machine is busy):
  // it neither writes nor reads the replies, while the line goes on.
  std::int64_t StallFromMs = -1;
  std::int64_t StallMs = 0;
};

struct RunRec {
  int Made = 0;
  int Skipped = 0;
  std::size_t MostInKernel = 0;            // after the first screen
  std::int64_t FirstScreenWrittenMs = -1;  // all of it with the kernel
  std::int64_t LastMadeMs = -1;
  std::int64_t LastFrameTakenMs = -1;  // the line took the last frame's last byte
  std::int64_t NotReadyMs = 0;         // while a frame was owed
  std::int64_t NotReadyAfterFallBackMs = 0;
  std::uint64_t OnTheLineFrom = 0;  // bytes the line took in the second half
  int ChunkMismatches = 0;          // Link_Has_Chunk said otherwise than Link_Next_Chunk gave
  std::size_t MostQuestions = 0;    // questions in the link at once, once frames come
};

std::string Frame(std::size_t bytes, char fill) { return std::string(bytes, fill); }

// A link past its start, at `T0`: the question at the very start went out
// and was replied at once, and the start's pause is over.
constexpr std::int64_t T0 = 1000;
OutputLinkRec Started_Link() {
  OutputLinkRec link;
  Link_Queue(link, "x");
  Link_Taken(link, Link_Next_Chunk(link).size(), 0);
  while (Link_Question_Out(link)) Receipt(link, 1);
  Link_Check_Timeout(link, T0);
  return link;
}

RunRec Run_Link(SimulatedLinkRec& line, OutputLinkRec& link, const ProgramRec& program,
                std::int64_t untilMs, bool checkChunks = false) {
  RunRec run;
  const std::string start = "\x1b[?1049s\x1b[?25l\x1b[?2004h" + std::string(LinkQuestion);
  Link_Queue(link, start);
  Link_Note_Question(link, start.size());
  Link_Queue(link, Frame(program.FirstScreenBytes, 'S'));
  const std::uint64_t firstScreenEnd = start.size() + program.FirstScreenBytes;
  std::uint64_t lastFrameEnd = 0;
  bool owed = false;
  for (std::int64_t now = 0; now < untilMs; ++now) {
    if (now >= program.StallFromMs && now < program.StallFromMs + program.StallMs) {
      line.Tick(now);
      continue;
    }
    const bool framing = now >= program.FramesFromMs && now < program.FramesUntilMs;
    const bool due = framing && (now - program.FramesFromMs) % program.EveryMs == 0;
    if (due || owed) {
      if (Link_Ready(link)) {
        Link_Queue(link, Frame(program.FrameBytes, static_cast<char>('a' + now % 26)));
        lastFrameEnd = link.Base + link.Outbox.size();
        run.LastMadeMs = now;
        ++run.Made;
        owed = false;
      } else {
        if (due) ++run.Skipped;
        owed = true;
      }
    }
    if (owed) ++run.NotReadyMs;
    if (owed && link.Silent) ++run.NotReadyAfterFallBackMs;
    if (checkChunks) {
      OutputLinkRec probe = link;
      if (Link_Has_Chunk(link) == Link_Next_Chunk(probe).empty()) ++run.ChunkMismatches;
    }
    line.Flush(link, now);
    if (run.FirstScreenWrittenMs < 0 && Link_Written(link) >= firstScreenEnd) {
      run.FirstScreenWrittenMs = now;
    }
    line.Tick(now);
    line.Deliver_Replies(link, now);
    Link_Check_Timeout(link, now);
    if (now >= program.FramesFromMs) {
      run.MostInKernel = std::max(run.MostInKernel, line.In_Kernel());
      run.MostQuestions = std::max(run.MostQuestions, link.QuestionCount);
    }
    if (now == untilMs / 2) run.OnTheLineFrom = line.OnTheLine;
    // The line has taken the last frame: its position in the whole output
    // is at most what the kernel took minus what still waits there.
    if (lastFrameEnd > 0 && Link_Written(link) - line.In_Kernel() >= lastFrameEnd) {
      run.LastFrameTakenMs = now;
      lastFrameEnd = 0;
    }
  }
  run.OnTheLineFrom = line.OnTheLine - run.OnTheLineFrom;
  return run;
}

// A long fat link runs at its rate, whatever its round trip: the bytes in
// flight follow the rate times the round trip.
TEST(OutputLink, ItDeliversAtLeastFourFifthsOfTheRateAtAnyRoundTrip) {
  struct CaseRec {
    double Rate;
    std::int64_t RoundTripMs;
  };
  const CaseRec cases[] = {{1e6, 20},    {1e6, 100},   {1e6, 300},  {1e6, 400}, {20000, 20},
                           {20000, 300}, {20000, 400}, {7000, 100}, {960, 20},  {960, 400}};
  for (const CaseRec& c : cases) {
    SimulatedLinkRec line;
    line.BytesPerSecond = c.Rate;
    line.RoundTripMs = c.RoundTripMs;
    OutputLinkRec link;
    ProgramRec program;
    program.FramesFromMs = 4000;  // once the first screen is through
    program.FrameBytes = 4000;    // screen changes, one whenever the link is ready
    const std::int64_t untilMs = 30000;
    const RunRec run = Run_Link(line, link, program, untilMs);
    const double delivered = static_cast<double>(run.OnTheLineFrom) / (untilMs / 2 / 1000.0);
    EXPECT_GE(delivered, 0.8 * c.Rate) << c.Rate << " B/s, round trip " << c.RoundTripMs;
    EXPECT_FALSE(link.Silent) << c.Rate << " B/s, round trip " << c.RoundTripMs;
  }
}

// A slow link holds little: frames that the next one overtakes are never
// made, and the last one is taken soon after it is made.
TEST(OutputLink, ASlowLinkKeepsLittleOnItsWayAndSkipsOvertakenFrames) {
  struct CaseRec {
    double Rate;
    std::int64_t RoundTripMs;
    std::size_t MostInKernel;
    int SkippedMoreThan;  // -1: a link with room for the whole wipe
  };
  for (const CaseRec& c : {CaseRec{960, 0, 900, 40}, CaseRec{7000, 0, 2600, 40},
                           CaseRec{960, 100, 900, 40}, CaseRec{20000, 300, 12000, -1}}) {
    SimulatedLinkRec line;
    line.BytesPerSecond = c.Rate;
    line.RoundTripMs = c.RoundTripMs;
    OutputLinkRec link;
    ProgramRec program;
    program.FramesFromMs = 6000;  // after the first screen: 80 frames in 80 ms, as a wipe
    program.FramesUntilMs = 6080;
    const RunRec run = Run_Link(line, link, program, 20000);
    const std::string what = std::to_string(c.Rate) + " B/s, " + std::to_string(c.RoundTripMs);
    EXPECT_GT(run.Skipped, c.SkippedMoreThan) << what;
    EXPECT_LE(run.MostInKernel, c.MostInKernel) << what;
    ASSERT_GE(run.LastFrameTakenMs, 0) << what << ": the last frame arrives";
    // Read soon after the program made it: what was in flight, then the frame.
    EXPECT_LT(run.LastFrameTakenMs - run.LastMadeMs,
              c.RoundTripMs + 1000.0 * (c.MostInKernel + 60) / c.Rate)
        << what;
  }
}

// A terminal whose replies come in pieces (0.54 s each, one after the
// other) is asked one question at a time once a reply has shown it, so that
// no reply waits behind another and the output is never held up by a queue
// of the link's own making; one whose replies come whole over the same
// line keeps several out.
TEST(OutputLink, RepliesInPiecesAreAskedForOneAtATime) {
  struct CaseRec {
    std::int64_t PieceMs;
    std::size_t MostQuestions;  // at most, or (whole replies) more than
  };
  for (const CaseRec& c : {CaseRec{540, 1}, CaseRec{0, 1}}) {
    SCOPED_TRACE(c.PieceMs);
    SimulatedLinkRec line;
    line.BytesPerSecond = 1e6;
    line.RoundTripMs = 300;
    line.ReplyPieceMs = c.PieceMs;
    OutputLinkRec link;
    ProgramRec program;
    program.FramesFromMs = 6000;  // typing and screen changes, after the start's replies
    program.FramesUntilMs = 16000;
    program.EveryMs = 20;
    program.FrameBytes = 600;
    const std::int64_t queuedAtStart = [&] {
      SimulatedLinkRec start = line;
      OutputLinkRec startLink;
      ProgramRec none = program;
      none.FramesFromMs = none.FramesUntilMs = 6000;
      Run_Link(start, startLink, none, 6000);
      return start.MostQueuedMs;
    }();
    const RunRec run = Run_Link(line, link, program, 20000);
    if (c.PieceMs > 0) {
      EXPECT_LE(run.MostQuestions, c.MostQuestions);
      EXPECT_EQ(line.MostQueuedMs, queuedAtStart) << "a reply queued after the start";
    } else {
      EXPECT_GT(run.MostQuestions, c.MostQuestions);
    }
    ASSERT_GE(run.LastFrameTakenMs, 0);
    EXPECT_LT(run.LastFrameTakenMs - run.LastMadeMs, 2 * (line.RoundTripMs + c.PieceMs) + 100);
    EXPECT_FALSE(link.Silent);
  }
}

// The program as the installer is: a transition's steps, made one right
// after the other (all in one millisecond), and then the screen it ends
// in, made as the program waits for a key; at the start (the first screen)
// and at each of `TransitionsAtMs` (a screen change). A step is made where
// Link_Step_Ready says, the screen where Link_Ready does, or once it does.
struct TransitionsRec {
  std::int64_t TransitionsAtMs[2] = {6000, 12000};
  int Steps = 80;
  std::size_t StepBytes = 40;
  std::size_t ScreenBytes = 1200;
};

struct MadeFrameRec {
  std::uint64_t End;  // its last byte's position in the whole output
  std::int64_t MadeMs;
  std::int64_t ArrivedMs = -1;  // its last byte reached the terminal
  bool Screen = false;          // the screen a transition ends in
};

struct TransitionsRunRec {
  std::vector<MadeFrameRec> Frames;
  std::int64_t FirstScreenWrittenMs = -1;  // all of the first screen with the kernel
};

TransitionsRunRec Run_Transitions(SimulatedLinkRec& line, OutputLinkRec& link,
                                  const TransitionsRec& program, std::int64_t untilMs) {
  TransitionsRunRec run;
  const std::string start = "\x1b[?1049s\x1b[?25l\x1b[?2004h" + std::string(LinkQuestion);
  bool started = false;
  bool owed = false;
  std::size_t arrivedUpTo = 0;  // frames whose arrival is known
  const auto make = [&](std::size_t bytes, bool screen, std::int64_t now) {
    const std::uint64_t at = link.Base + link.Outbox.size();
    if (!started) {  // the start goes with the first frame
      Link_Queue(link, start);
      Link_Note_Question(link, at + start.size());
      started = true;
    }
    Link_Queue(link, Frame(bytes, screen ? 'S' : 's'));
    run.Frames.push_back(MadeFrameRec{link.Base + link.Outbox.size(), now, -1, screen});
    line.Flush(link, now);
  };
  for (std::int64_t now = 0; now < untilMs; ++now) {
    const bool transition =
        now == 0 || now == program.TransitionsAtMs[0] || now == program.TransitionsAtMs[1];
    if (transition) {
      for (int step = 0; step < program.Steps; ++step) {
        if (Link_Step_Ready(link)) make(program.StepBytes, false, now);
      }
      owed = true;  // the screen it ends in
    }
    if (owed && Link_Ready(link)) {
      make(program.ScreenBytes, true, now);
      owed = false;
    }
    line.Flush(link, now);
    const auto firstScreen = std::find_if(run.Frames.begin(), run.Frames.end(),
                                          [](const MadeFrameRec& f) { return f.Screen; });
    if (run.FirstScreenWrittenMs < 0 && firstScreen != run.Frames.end() &&
        Link_Written(link) >= firstScreen->End) {
      run.FirstScreenWrittenMs = now;
    }
    line.Tick(now);
    while (arrivedUpTo < run.Frames.size() && run.Frames[arrivedUpTo].End <= line.OnTheLine) {
      run.Frames[arrivedUpTo++].ArrivedMs = now + line.RoundTripMs / 2;
    }
    line.Deliver_Replies(link, now);
    Link_Check_Timeout(link, now);
  }
  return run;
}

// The first screen is sent the moment it is made, whatever the link: it is
// the newest there is, and no answer is awaited for it. A transition's
// steps are made only where each arrives before the next is made: at every
// rate and round trip, no frame is sent that a later one overtook on its
// way; a screen change takes its screen's bytes at the rate and the round
// trip, the steps that would have arrived too late left out.
TEST(OutputLink, NoFrameIsSentThatALaterOneOvertakes) {
  for (const double rate : {960.0, 7000.0, 20000.0, 100000.0, 1e6}) {
    for (const std::int64_t roundTrip : {0, 1, 20, 100, 300, 400}) {
      SimulatedLinkRec line;
      line.BytesPerSecond = rate;
      line.RoundTripMs = roundTrip;
      OutputLinkRec link;
      const TransitionsRec program;
      const TransitionsRunRec run = Run_Transitions(line, link, program, 20000);
      const std::string what = std::to_string(rate) + " B/s, " + std::to_string(roundTrip) + " ms";
      EXPECT_EQ(run.FirstScreenWrittenMs, 0) << what << ": the first screen waits for nothing";
      int overtaken = 0;
      for (std::size_t i = 0; i + 1 < run.Frames.size(); ++i) {
        const MadeFrameRec& frame = run.Frames[i];
        overtaken += frame.ArrivedMs < 0 || frame.ArrivedMs > run.Frames[i + 1].MadeMs;
      }
      EXPECT_EQ(overtaken, 0) << what << ", " << run.Frames.size() << " frames made";
      for (const std::int64_t at : program.TransitionsAtMs) {
        const auto screen =
            std::find_if(run.Frames.begin(), run.Frames.end(),
                         [&](const MadeFrameRec& f) { return f.MadeMs >= at && f.Screen; });
        ASSERT_NE(screen, run.Frames.end()) << what;
        ASSERT_GE(screen->ArrivedMs, 0) << what;
        const double took = 1000.0 * static_cast<double>(program.ScreenBytes) / rate;
        EXPECT_LE(screen->ArrivedMs - at, roundTrip / 2 + 1.1 * took + 2) << what << " at " << at;
      }
    }
  }
}

// The rate is what the line takes, whatever the machine does meanwhile: a
// program held up for 50 ms (the replies waiting unread, the line going on
// with what it has) finds the same rate, and never more than the line's.
TEST(OutputLink, AStalledProgramFindsTheSameRate) {
  for (const double rate : {960.0, 7000.0, 20000.0, 1e6}) {
    for (const std::int64_t roundTrip : {0, 20, 100}) {
      double found[2] = {0, 0};
      for (const int stalled : {0, 1}) {
        SimulatedLinkRec line;
        line.BytesPerSecond = rate;
        line.RoundTripMs = roundTrip;
        OutputLinkRec link;
        ProgramRec program;
        program.FramesFromMs = 4000;
        program.FrameBytes = 4000;
        if (stalled) {
          program.StallFromMs = 7000;
          program.StallMs = 50;
        }
        Run_Link(line, link, program, 9000);
        found[stalled] = link.RateBytesPerMs * 1000;
      }
      const std::string what = std::to_string(rate) + " B/s, " + std::to_string(roundTrip) + " ms";
      EXPECT_LE(found[0], 1.2 * rate) << what;
      EXPECT_LE(found[1], 1.2 * rate) << what << ", stalled";
      EXPECT_NEAR(found[1], found[0], 0.1 * found[0]) << what << ": the stall changed the rate";
    }
  }
}

// Before any receipt the first screen goes at once, whatever the link.
TEST(OutputLink, TheFirstScreenNeverWaitsForAReceipt) {
  for (const std::int64_t roundTrip : {0, 300, 1000}) {
    for (const Replying replies : {Replying::Always, Replying::Never}) {
      SimulatedLinkRec line;
      line.BytesPerSecond = 960;
      line.RoundTripMs = roundTrip;
      line.Replies = replies;
      OutputLinkRec link;
      ProgramRec program;
      program.FramesFromMs = 1 << 29;
      const RunRec run = Run_Link(line, link, program, 100);
      EXPECT_EQ(run.FirstScreenWrittenMs, 0) << roundTrip;
    }
  }
}

// A wipe's steps, made in a few milliseconds as the first screen: a near
// slow line replies to the start's first question at once and the next one a
// few bytes later only after those bytes took their time, which shows its
// rate before the steps went; a fast or far one gets them at once.
TEST(OutputLink, ANearSlowLineIsFoundOutBeforeTheWipeGoes) {
  struct CaseRec {
    double Rate;
    std::int64_t RoundTripMs;
    int SkippedAtLeast, SkippedAtMost;
    std::size_t MostInKernel;
  };
  constexpr int Paced = static_cast<int>(LinkPaceMs) + 3;  // the start's pause at most
  for (const CaseRec& c : {CaseRec{960, 0, 60, 80, 600}, CaseRec{7000, 0, 20, 80, 1500},
                           CaseRec{1e7, 0, 0, Paced, 1 << 20}, CaseRec{1e6, 300, 0, Paced, 1 << 20},
                           CaseRec{960, 300, 0, Paced, 1 << 20}}) {
    SimulatedLinkRec line;
    line.BytesPerSecond = c.Rate;
    line.RoundTripMs = c.RoundTripMs;
    OutputLinkRec link;
    ProgramRec program;
    program.FirstScreenBytes = 60;
    program.FramesUntilMs = 80;
    program.FrameBytes = 31;
    const RunRec run = Run_Link(line, link, program, 10000);
    const std::string what = std::to_string(c.Rate) + " B/s, " + std::to_string(c.RoundTripMs);
    EXPECT_GE(run.Skipped, c.SkippedAtLeast) << what;
    EXPECT_LE(run.Skipped, c.SkippedAtMost) << what;
    EXPECT_LE(run.MostInKernel, c.MostInKernel) << what;
    EXPECT_EQ(run.FirstScreenWrittenMs, 0) << what;
    EXPECT_GE(run.LastFrameTakenMs, 0) << what << ": the last step arrives";
  }
}

// The start's two replies are timed to the microsecond: the few bytes
// between their questions take 1.5 ms on a line of 6,700 B/s, which a
// millisecond clock would read as 1 or 2; and replies that come together
// say nothing of the line.
TEST(OutputLink, TheStartsTwoRepliesAreTimedFinely) {
  struct CaseRec {
    std::int64_t SecondUs;
    std::size_t BudgetAtLeast, BudgetAtMost;
  };
  for (const CaseRec& c :
       {CaseRec{2500, LinkMinBudget, 90}, CaseRec{1200, LinkStartBudget, LinkStartBudget}}) {
    OutputLinkRec link;
    Link_Queue(link, "\x1b[25;1H" + std::string(300, '\n'));
    Link_Taken(link, Link_Next_Chunk(link).size(), 0);
    ASSERT_EQ(link.PairEnd, 3 + 7 + LinkQuestion.size()) << "the second question after one unit";
    Link_Receipt(link, 1, 1000);
    Link_Receipt(link, c.SecondUs / 1000, c.SecondUs);
    EXPECT_GE(link.Budget, c.BudgetAtLeast) << c.SecondUs;
    EXPECT_LE(link.Budget, c.BudgetAtMost) << c.SecondUs;
  }
}

// A terminal that stops replying (or never did, or replied only the
// first question) costs the receipt timeout once: then the link falls back
// to what the kernel takes, asks nothing more, and never crawls.
TEST(OutputLink, AQuestionWithoutAReplyCostsTheTimeoutAtMostOnce) {
  struct CaseRec {
    const char* What;
    Replying Replies;
    std::int64_t RoundTripMs;
  };
  const CaseRec cases[] = {{"never", Replying::Never, 0},
                           {"never, far away", Replying::Never, 300},
                           {"only the first", Replying::FirstOnly, 0},
                           {"only the first, far away", Replying::FirstOnly, 300}};
  for (const CaseRec& c : cases) {
    SimulatedLinkRec line;
    line.BytesPerSecond = 1e6;
    line.RoundTripMs = c.RoundTripMs;
    line.Replies = c.Replies;
    line.KeepTaken = true;
    OutputLinkRec link;
    ProgramRec program;
    program.EveryMs = 50;
    program.FrameBytes = 5000;
    const RunRec run = Run_Link(line, link, program, 20000);
    EXPECT_TRUE(link.Silent) << c.What;
    // A near terminal that replies to the start's first question and not
    // to the second, a few bytes on, is found out within the start's pause.
    if (c.Replies == Replying::FirstOnly && c.RoundTripMs == 0) {
      EXPECT_LE(run.NotReadyMs, LinkPaceMs + 40) << c.What;
    }
    // The timeout, and the time the bytes ahead of the question take: on a
    // near link the rate seen makes that nothing; far away, with no rate
    // to go by, a slow line's rate is assumed for the start's budget.
    const double ahead = c.RoundTripMs == 0 ? 100 : LinkStartBudget / LinkSlowestBytesPerMs;
    EXPECT_LE(run.NotReadyMs, LinkReceiptTimeoutMs + c.RoundTripMs + ahead) << c.What;
    EXPECT_LE(run.NotReadyAfterFallBackMs, 1) << c.What << ": the outbox goes at once";
    EXPECT_EQ(line.Taken.find(std::string(LinkQuestion), line.Taken.size() / 2), std::string::npos)
        << c.What << ": no more questions once it is known not to answer";
  }
}

// The timeout counts from each question going out, not from the start of
// the busy spell it went out in: a link whose replies take almost the
// timeout, with output flowing all along, is never taken to be silent.
TEST(OutputLink, AQuestionIsNeverGivenUpBeforeItsTimeout) {
  for (const std::int64_t late : {LinkReceiptTimeoutMs / 2, LinkReceiptTimeoutMs - 150}) {
    SimulatedLinkRec line;
    line.BytesPerSecond = 1e6;
    line.RoundTripMs = 100;
    line.ReplyLateMs = late;
    OutputLinkRec link;
    ProgramRec program;
    program.EveryMs = 20;
    program.FrameBytes = 500;
    Run_Link(line, link, program, 15000);
    EXPECT_FALSE(link.Silent) << late;
    EXPECT_GT(link.MinRttMs, late) << "its receipts were counted";
  }
  // And directly: a question that went out late in a spell keeps its time.
  OutputLinkRec link = Started_Link();
  Link_Queue(link, Frame(2000, 'x'));
  Link_Taken(link, Link_Next_Chunk(link).size(), T0);
  ASSERT_TRUE(Link_Question_Out(link));
  Link_Queue(link, Frame(2000, 'y'));
  Link_Taken(link, Link_Next_Chunk(link).size(), T0 + 1500);
  while (link.Questions[0].SentMs == T0) Receipt(link, T0 + 1900);  // the first spell's
  ASSERT_TRUE(Link_Question_Out(link));
  EXPECT_GE(Link_Wait_Ms(link, T0 + 1900), LinkReceiptTimeoutMs);
  EXPECT_LE(Link_Wait_Ms(link, T0 + 1900), 2 * LinkReceiptTimeoutMs);
  for (const std::int64_t at : {T0 + LinkReceiptTimeoutMs, T0 + 1500 + LinkReceiptTimeoutMs - 1,
                                T0 + 1900 + LinkReceiptTimeoutMs - 1}) {
    Link_Check_Timeout(link, at);
    EXPECT_FALSE(link.Silent) << at;
  }
  Link_Check_Timeout(link, T0 + 1900 + 2 * LinkReceiptTimeoutMs);
  EXPECT_TRUE(link.Silent);
}

// Each receipt clears what went before its own question and nothing after.
TEST(OutputLink, AReceiptClearsWhatWentBeforeItsQuestionOnly) {
  OutputLinkRec link = Started_Link();
  link.Budget = 4096;  // a question each 512 bytes
  const std::uint64_t start = Link_Written(link);
  Link_Queue(link, Frame(2047, 'x'));  // with the start's one byte: four spans
  const std::string first(Link_Next_Chunk(link));
  Link_Taken(link, first.size(), T0);
  ASSERT_EQ(first.substr(first.size() - LinkQuestion.size()), LinkQuestion);
  Link_Queue(link, Frame(10, 'z'));  // small: goes without a question of its own
  const std::string second(Link_Next_Chunk(link));
  Link_Taken(link, second.size(), T0 + 1);
  EXPECT_EQ(second, Frame(10, 'z'));
  ASSERT_GE(link.QuestionCount, 3u) << "several questions in flight";
  EXPECT_EQ(Link_In_Flight(link), Link_Written(link) - start + 1) << "the start's byte too";

  // Each receipt leaves in flight exactly what followed its own question.
  std::int64_t now = T0 + 50;
  while (Link_Question_Out(link)) {
    const std::uint64_t end = link.Questions[0].End;
    Receipt(link, now++);
    EXPECT_EQ(Link_In_Flight(link), Link_Written(link) - end);
  }
  EXPECT_EQ(Link_In_Flight(link), second.size());
  Receipt(link, now);  // one reply more than was asked for: nothing to clear
  EXPECT_EQ(Link_In_Flight(link), second.size());
  EXPECT_GT(Link_Written(link), start);
  EXPECT_FALSE(link.Silent);
}

// Replies to questions given up may still come, late: for a while they are
// expected (a reply cut into pieces is not taken for keys), and each that
// comes is one fewer to wait for.
TEST(OutputLink, RepliesGivenUpAreExpectedForAWhile) {
  OutputLinkRec link = Started_Link();
  EXPECT_FALSE(Link_Replies_Expected(link, T0));
  link.Budget = 1024;
  Link_Queue(link, Frame(5000, 'x'));
  Link_Taken(link, Link_Next_Chunk(link).size(), T0);
  ASSERT_TRUE(Link_Replies_Expected(link, T0 + 1));
  const std::int64_t gaveUp = T0 + 3 * LinkReceiptTimeoutMs;
  Link_Check_Timeout(link, gaveUp);
  ASSERT_TRUE(link.Silent);
  ASSERT_FALSE(Link_Question_Out(link));
  EXPECT_TRUE(Link_Replies_Expected(link, gaveUp + LinkLateReplyMs - 1));
  EXPECT_FALSE(Link_Replies_Expected(link, gaveUp + LinkLateReplyMs));
  for (int i = 0; i < 64 && link.Unanswered > 0; ++i) Receipt(link, gaveUp + 1);
  EXPECT_FALSE(Link_Replies_Expected(link, gaveUp + 2)) << "all the late replies came";
  Receipt(link, gaveUp + 3);  // one more than was asked: nothing to count
  EXPECT_EQ(link.Unanswered, 0u);
}

// An end writes its restore past the outbox, and a question after it: its
// reply comes after all the others and says the terminal has everything.
TEST(OutputLink, TheQuestionAfterTheRestoreIsTheLastReply) {
  OutputLinkRec link = Started_Link();
  link.Budget = 1024;
  Link_Queue(link, Frame(5000, 'x'));
  Link_Taken(link, Link_Next_Chunk(link).size(), T0);
  ASSERT_FALSE(Link_Idle(link));
  const std::size_t before = link.QuestionCount;
  ASSERT_GT(before, 0u);
  Link_Wrote_Past(link, 120, true, T0 + 5);
  EXPECT_TRUE(Link_Idle(link)) << "what waited is given up";
  ASSERT_EQ(link.QuestionCount, before + 1);
  EXPECT_EQ(Link_Last_Question_Ms(link), T0 + 5);
  for (std::size_t i = 0; i < before; ++i) Receipt(link, T0 + 10);
  EXPECT_TRUE(Link_Question_Out(link)) << "the restore's own is still out";
  Receipt(link, T0 + 11);
  EXPECT_FALSE(Link_Question_Out(link));
  EXPECT_EQ(Link_In_Flight(link), 0u);

  OutputLinkRec silent = Started_Link();
  silent.Silent = true;
  Link_Wrote_Past(silent, 120, true, T0);
  EXPECT_FALSE(Link_Question_Out(silent)) << "a silent terminal is asked nothing";
}

// The budget follows what the receipts say: grown where the link kept up,
// cut to the rate times the round trip where output waited on its way.
TEST(OutputLink, TheBudgetFollowsTheRateAndTheRoundTrip) {
  struct CaseRec {
    double Rate;
    std::int64_t RoundTripMs;
    std::size_t AtLeast, AtMost;
  };
  for (const CaseRec& c :
       {CaseRec{960, 0, LinkMinBudget, LinkMinBudget}, CaseRec{1e6, 300, 300000, LinkMaxBudget},
        CaseRec{20000, 300, 6000, 16000}}) {
    SimulatedLinkRec line;
    line.BytesPerSecond = c.Rate;
    line.RoundTripMs = c.RoundTripMs;
    OutputLinkRec link;
    ProgramRec program;
    program.FramesFromMs = 4000;
    program.FrameBytes = 4000;
    Run_Link(line, link, program, 20000);
    EXPECT_GE(link.Budget, c.AtLeast) << c.Rate << " " << c.RoundTripMs;
    EXPECT_LE(link.Budget, c.AtMost) << c.Rate << " " << c.RoundTripMs;
  }
}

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

// A receipt later than the round trip, the queue and the bytes before its
// question at the rate seen allow says the output waits on its way: from
// then on nothing more goes (no frame is made, no byte handed on) until a
// receipt comes, long before the question is given up.
TEST(OutputLink, NothingMoreGoesOnceAReceiptIsOverdue) {
  struct Case {
    const char* What;
    std::int64_t CheckedAtMs;  // after the output went at T0
    bool Receipt;              // the receipt then came
    bool Goes;
  };
  // 20 ms round trip, 10 bytes a millisecond: the receipt of 600 bytes is
  // due within 25 + 100 + 60 ms.
  const Case cases[] = {
      {"on time", 150, false, true},
      {"overdue", 250, false, false},
      {"overdue for long, not yet given up", 1500, false, false},
      {"overdue, then its receipt", 250, true, true},
  };
  for (const Case& c : cases) {
    OutputLinkRec link = Started_Link();
    link.Budget = 4096;
    link.MinRttMs = 20;
    link.RateBytesPerMs = 10;
    link.RateMs = T0;
    Link_Queue(link, Frame(600, 'x'));
    Link_Taken(link, Link_Next_Chunk(link).size(), T0);
    ASSERT_TRUE(Link_Question_Out(link));
    ASSERT_LT(Link_In_Flight(link), link.Budget / 2) << "the budget alone holds nothing back";
    Link_Check_Timeout(link, T0 + c.CheckedAtMs);
    ASSERT_FALSE(link.Silent) << c.What;
    if (c.Receipt) {
      while (Link_Question_Out(link)) Receipt(link, T0 + c.CheckedAtMs + 1);
    }
    EXPECT_EQ(Link_Ready(link), c.Goes) << c.What;
    // At most a question alone, for what went after the last one.
    Link_Queue(link, Frame(5, 'y'));
    const std::string more(Link_Next_Chunk(link));
    EXPECT_EQ(more.find('y') != std::string::npos, c.Goes) << c.What << ": " << more;
  }
}

// ---------------------------------------------------------------- repeats

// A form's screen as the installer draws them: a double box with a title,
// labelled black fields, the rest blue; `variant` moves things about so that
// each screen of a pass differs.
vn_test::ScreenRec Form_Screen(int variant) {
  vn_test::ScreenRec s(25, 0x17);
  const int top = 1 + variant % 3, bottom = 20 - variant % 4;
  const int left = variant % 2, right = 79 - variant % 3;
  for (int col = left; col <= right; ++col) {
    s.Put(col, top, 0xCD, 0x1E);
    s.Put(col, bottom, 0xCD, 0x1E);
  }
  for (int row = top; row <= bottom; ++row) {
    s.Put(left, row, 0xBA, 0x1E);
    s.Put(right, row, 0xBA, 0x1E);
  }
  s.Put(left, top, 0xC9, 0x1E);
  s.Put(right, top, 0xBB, 0x1E);
  s.Put(left, bottom, 0xC8, 0x1E);
  s.Put(right, bottom, 0xBC, 0x1E);
  const std::string title = "VANTORI SETUP " + std::to_string(variant);
  for (std::size_t i = 0; i < title.size(); ++i) {
    s.Put(30 + static_cast<int>(i), top + 1, static_cast<std::uint8_t>(title[i]), 0x1F);
  }
  for (int field = 0; field < 2 + variant % 3; ++field) {
    const int row = top + 3 + field * 2;
    const std::string label = "Path to MOD files  : ";
    for (std::size_t i = 0; i < label.size(); ++i) {
      s.Put(left + 4 + static_cast<int>(i), row, static_cast<std::uint8_t>(label[i]), 0x1F);
    }
    for (int col = 0; col < 30; ++col) s.Put(left + 26 + col, row, ' ', 0x0F);
  }
  for (int col = 10; col < 70; ++col) s.Put(col, 23, 0xC4, 0x13);  // a rule of single lines
  s.CursorCol0 = left + 26;
  s.CursorRow0 = top + 3;
  return s;
}

// The screens a person sees in `passes` passes of a walk: each form wiped
// in (step k shows the new screen's last k columns at the left), then a
// path typed letter by letter into its first field.
std::vector<vn_test::ScreenRec> Walk_Screens(int passes) {
  std::vector<vn_test::ScreenRec> screens;
  vn_test::ScreenRec shown = Form_Screen(3);
  for (int pass = 0; pass < passes; ++pass) {
    for (int form = 0; form < 4; ++form) {
      const vn_test::ScreenRec next = Form_Screen(form + pass);
      vn_test::ScreenRec step = shown;
      step.Start = 0x20;  // the cursor is hidden in the wipe
      for (int k = 1; k <= 80; k += 1 + (k > 20)) {
        for (int row = 0; row < 25; ++row) {
          for (int col = 0; col < k; ++col) {
            step.Put(col, row, next.Char(80 - k + col, row), next.Attr(80 - k + col, row));
          }
        }
        screens.push_back(step);
      }
      shown = next;
      screens.push_back(shown);
      const std::string typed = "D:\\MODS\\AAAA  B";
      for (std::size_t i = 0; i < typed.size(); ++i) {
        shown.Put(shown.CursorCol0, shown.CursorRow0, static_cast<std::uint8_t>(typed[i]), 0x0F);
        ++shown.CursorCol0;
        // The hint row below the box: dots or a line, as long as the path.
        const std::uint8_t hint = i % 2 == 0 ? 0xFA : 0xC4;
        for (int col = 0; col < 80; ++col) {
          shown.Put(col, 24, col < 4 + static_cast<int>(i) ? hint : ' ', 0x1B);
        }
        screens.push_back(shown);
      }
    }
  }
  return screens;
}

// The renderer's options that repeat: colour erase or not, UTF-8 or ASCII.
struct RepeatSetupRec {
  const char* Name;
  RenderOptionsRec Options;
};
const RepeatSetupRec RepeatSetups[] = {
    {"colour erase", {ColourModel::Ansi16, true, false, true, true, true, false, true}},
    {"no colour erase, ASCII", {ColourModel::Ansi16, false, false, false, true, true, false, true}},
    {"a wider terminal", {ColourModel::TrueColour, true, false, true, false, true, false, true}},
};

// Where in `bytes` a REP follows anything but a graphic character (or
// another REP); npos where none does.
std::size_t Stray_Repeat(std::string_view bytes) {
  bool graphic = false;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b == 0x1b && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      std::size_t j = i + 2;
      while (j < bytes.size() && (static_cast<unsigned char>(bytes[j]) < 0x40 ||
                                  static_cast<unsigned char>(bytes[j]) > 0x7e)) {
        ++j;
      }
      const bool repeat = j < bytes.size() && bytes[j] == 'b';
      if (repeat && !graphic) return i;
      graphic = repeat;
      i = j + 1;
    } else if (b == 0x1b) {
      graphic = false;
      const std::size_t end = bytes.find("\x1b\\", i + 1);
      i = bytes.size() > i + 1 && bytes[i + 1] == ']' && end != std::string::npos ? end + 2 : i + 2;
    } else if (b < 0x20 || b == 0x7f) {
      graphic = false;
      ++i;
    } else {
      graphic = true;
      ++i;
      while (i < bytes.size() && (static_cast<unsigned char>(bytes[i]) & 0xC0) == 0x80) ++i;
    }
  }
  return std::string_view::npos;
}

std::string Around(std::string_view bytes, std::size_t at) {
  const std::size_t from = at > 12 ? at - 12 : 0;
  return testing::PrintToString(std::string(bytes.substr(from, 24)));
}

// Every frame of a walk with the link's first question after it cut at
// every possible place: whatever the budget, a REP goes right after its
// character, and the terminal shows the frame.
TEST(OutputLink, AQuestionNeverComesBetweenACharacterAndItsRepeat) {
  const std::vector<vn_test::ScreenRec> screens = Walk_Screens(1);
  for (const RepeatSetupRec& setup : RepeatSetups) {
    const int width = setup.Options.Width80 ? 80 : 132;
    vn_test::TerminalModelRec term(width, 25);
    term.ColourErase = setup.Options.ColourErase;
    ShownScreenRec shown;
    int repeating = 0;
    for (std::size_t n = 0; n < screens.size(); ++n) {
      const std::string frame = vn_test::Render(shown, screens[n], setup.Options);
      if (frame.find('b') == std::string::npos || Stray_Repeat(frame) != std::string::npos) {
        ASSERT_EQ(Stray_Repeat(frame), std::string::npos) << setup.Name << ": the frame itself";
        term.Feed(frame);
        continue;
      }
      ++repeating;
      for (std::size_t budget = 1; budget <= frame.size(); ++budget) {
        OutputLinkRec link = Started_Link();
        link.Budget = budget;
        Link_Queue(link, frame);
        std::string sent(Link_Next_Chunk(link));
        Link_Taken(link, sent.size(), T0);
        link.Budget = LinkMaxBudget;
        for (std::int64_t now = T0 + 1; !Link_Idle(link); ++now) {
          while (Link_Question_Out(link)) Receipt(link, now);
          const std::string_view chunk = Link_Next_Chunk(link);
          sent += chunk;
          Link_Taken(link, chunk.size(), now);
        }
        const std::size_t stray = Stray_Repeat(sent);
        ASSERT_EQ(stray, std::string::npos) << setup.Name << ", screen " << n << ", budget "
                                            << budget << ": " << Around(sent, stray);
        ASSERT_GT(sent.size(), frame.size()) << "a question went";
        if (budget + 1 < frame.size()) continue;
        vn_test::TerminalModelRec copy = term;
        copy.Feed(sent);
        ASSERT_EQ(vn_test::Mismatch(copy, screens[n], setup.Options), "")
            << setup.Name << ", screen " << n;
      }
      term.Feed(frame);
    }
    EXPECT_GT(repeating, 8) << setup.Name << ": frames with repeats to cut";
  }
}

// Walks of several passes on every link of the matrix, frames made as the
// link is ready (overtaken ones never made), with the questions wherever
// the link puts them: in what reaches the terminal every REP follows its
// character, and the terminal ends with the walk's last screen.
TEST(OutputLink, WalksOnEveryLinkKeepEachRepeatWithItsCharacter) {
  struct CaseRec {
    double Rate;
    std::int64_t RoundTripMs;
  };
  const CaseRec links[] = {{960, 0}, {7000, 0},  {20000, 20}, {20000, 300},
                           {1e6, 0}, {1e6, 100}, {1e7, 0},    {1e5, 400}};
  const std::vector<vn_test::ScreenRec> screens = Walk_Screens(3);
  for (const RepeatSetupRec& setup : RepeatSetups) {
    for (const CaseRec& c : links) {
      const std::string what = std::string(setup.Name) + ", " + std::to_string(c.Rate) +
                               " B/s, round trip " + std::to_string(c.RoundTripMs);
      SimulatedLinkRec line;
      line.BytesPerSecond = c.Rate;
      line.RoundTripMs = c.RoundTripMs;
      line.KeepTaken = true;
      OutputLinkRec link;
      ShownScreenRec shown;
      std::size_t next = 0, drawn = 0;
      std::int64_t now = 0;
      for (; now < 600000 && (drawn < screens.size() || !Link_Idle(link) || line.In_Kernel() > 0 ||
                              Link_Question_Out(link));
           ++now) {
        // A screen every other millisecond, drawn when the link is ready.
        if (now % 2 == 0 && next < screens.size()) ++next;
        if (next > drawn && Link_Ready(link)) {
          std::string frame;
          const vn_test::ScreenRec& s = screens[next - 1];
          Render_Frame(shown, s.Video.data(), s.Rows, s.CursorCol0, s.CursorRow0, s.Start, s.End,
                       setup.Options, frame);
          Link_Queue(link, frame);
          drawn = next;
        }
        line.Flush(link, now);
        line.Tick(now);
        line.Deliver_Replies(link, now);
        Link_Check_Timeout(link, now);
      }
      ASSERT_EQ(drawn, screens.size()) << what;
      const std::size_t stray = Stray_Repeat(line.Taken);
      EXPECT_EQ(stray, std::string::npos) << what << ": " << Around(line.Taken, stray);
      vn_test::TerminalModelRec term(setup.Options.Width80 ? 80 : 132, 25);
      term.ColourErase = setup.Options.ColourErase;
      term.Feed(line.Taken);
      EXPECT_EQ(vn_test::Mismatch(term, screens.back(), setup.Options), "") << what;
      EXPECT_GT(term.Questions, 2) << what << ": the link asked along the way";
      EXPECT_GT(term.Repeats, 2) << what << ": runs were repeated";
    }
  }
}

}  // namespace
