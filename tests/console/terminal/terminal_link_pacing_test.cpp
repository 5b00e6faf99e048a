// The output link's pace, checked against simulated links: the rate and the
// round trip it finds, the budget they give, and the frames and steps it is
// ready for, from the start on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "console/terminal/terminal_link.h"
#include "tests/console/terminal/link_simulation.h"

namespace {

using namespace vn_test;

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

}  // namespace
