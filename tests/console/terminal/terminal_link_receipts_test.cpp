// The output link's questions and their receipts: what each receipt clears,
// when a question is overdue or given up, and the replies still expected.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "console/terminal/terminal_link.h"
#include "tests/console/terminal/link_simulation.h"

namespace {

using namespace vn_test;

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

}  // namespace
