// The way out to the terminal: what the program has to say waits in an
// outbox, and the kernel gets only as much as the terminal can take soon.
//
// A terminal handles what it reads in order, so its reply to a question
// about its device attributes (ESC [ c) is a receipt (a reply used as proof
// of delivery): when it comes, all that went before the question has been
// taken. The link asks after the chunks it hands on, keeps several
// questions in flight, and learns from
// their receipts the round trip (the shortest seen) and the rate at
// which the terminal takes bytes (the highest seen lately). The bytes it
// lets be in flight follow from the two, as the rate times twice the round
// trip and a short queue: a long fast link is kept full, a
// slow one (a serial line, a congested connection) holds little. The output
// so waits here, not in the kernel, where it could not be taken back: frames
// that the next one overtakes are never made, and every way out gives up
// what is still waiting.
//
// Before the first receipt the link knows nothing, and the first screen
// goes at once, whole: nothing newer can overtake it. The steps of a
// transition, which follow one another at once, go only where the link has
// been seen to take them within LinkStepMs. At the very start two questions
// go LinkPairBytes apart; a near terminal, one that replies to the first
// within LinkPaceMs, is waited for to reply to the second as long as those
// bytes take on the slowest line, and LinkPairSlackMs. The time between the
// two replies is the line's rate, so a slow serial line is found out soon;
// a near terminal that does not reply to the second question in that time
// replies to the first question only: it is taken to have no replies.
//
// A question without a reply for LinkReceiptTimeoutMs after it went out (longer
// where much went before it) means the terminal does not reply (or has
// stopped reading): from then on the link asks nothing more and only the
// kernel's limit counts. The replies it may still send late are expected
// for LinkLateReplyMs more, so that one cut into pieces is never taken
// for keys.
//
// Pure bookkeeping: the terminal backend does the writing and the reading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

constexpr std::size_t LinkStartBudget = 8192;  // bytes in flight before the first receipt
constexpr std::size_t LinkMinBudget = 64;
constexpr std::size_t LinkMinSpacing = 192;  // bytes between questions, at least
constexpr std::size_t LinkMaxBudget = 1 << 20;
// How late a receipt may be beyond the round trip before the output is
// taken to wait on its way.
constexpr std::int64_t LinkQueueMs = 100;
// What the budget lets wait beyond twice the round trip: little, so that a
// way out on a slow line finds little in the way of its restore.
constexpr std::int64_t LinkBudgetQueueMs = 10;
// At the start, the link waits this long after the first bytes went for
// the first reply (and then for the second, as above).
constexpr std::int64_t LinkPaceMs = 8;
// A rate is never taken over less time than this: a line that hands on
// its bytes in bursts (a terminal reads what came in one go, a network in
// packets) would otherwise seem faster than it is.
constexpr std::int64_t LinkRateSpanMs = 5;
// A step of a transition is made only where it would reach the terminal
// within this long (the next step comes at once), a step's worth of bytes.
constexpr double LinkStepMs = 1;
constexpr std::size_t LinkStepBytes = 64;
constexpr std::size_t LinkPairBytes = 7;  // between the start's first two questions
// The least time between the start's two replies that says anything: a
// fast line has them come together.
constexpr double LinkPairLeastMs = 0.5;
constexpr std::int64_t LinkPairSlackMs = 4;
constexpr std::int64_t LinkLateReplyMs = 5000;
constexpr std::int64_t LinkDrainSlackMs = 20;
constexpr std::int64_t LinkFilterMs = 10000;  // how long a rate seen counts
constexpr std::int64_t LinkReceiptTimeoutMs = 2000;
constexpr double LinkSlowestBytesPerMs = 0.96;  // a 9600-baud line
constexpr std::size_t LinkMaxQuestions = 32;
constexpr std::string_view LinkQuestion = "\x1b[c";

// A question in the output, and what the link knew when it went out.
struct LinkQuestionRec {
  std::uint64_t End = 0;     // position in the whole output just after it
  std::int64_t SentMs = -1;  // when the kernel took it; -1: still queued
  std::uint64_t RepliedAtSend = 0;
  std::int64_t SpanStartMs = 0;  // since when what it covers has been on its way
  // Since when what it covers was being handed to the kernel: the rate is
  // never taken over a shorter time than that either.
  std::int64_t HandedFromMs = 0;
  bool Limited = false;  // the link, not the program, held the output back
};

struct OutputLinkRec {
  std::string Outbox;  // queued bytes; those before Sent are with the kernel
  std::size_t Sent = 0;
  std::uint64_t Base = 0;          // position in the whole output of Outbox[0]
  std::uint64_t Replied = 0;       // everything before this position is taken
  std::int64_t RepliedMs = 0;      // when the last receipt came
  std::int64_t RepliedSentMs = 0;  // when the question of the last receipt went out
  std::int64_t BusySinceMs = 0;    // when the bytes now in flight began to be
  // The questions in flight, oldest first.
  LinkQuestionRec Questions[LinkMaxQuestions];
  std::size_t QuestionCount = 0;
  std::size_t Budget = LinkStartBudget;
  double RateBytesPerMs = 0;  // the highest delivery rate seen lately; 0: none
  std::int64_t RateMs = 0;
  std::int64_t MinRttMs = -1;  // the shortest round trip seen; -1: none
  bool Overdue = false;        // the oldest question is late: nothing more goes for now
  // At the start, new frames wait until then; -1: no wait.
  std::int64_t PaceUntilMs = -1;
  bool Probed = false;             // the first question, at the very start, is out
  bool Paced = false;              // the start's pause has begun
  std::int64_t StartReplyUs = -1;  // the first reply, while the start pauses
  std::uint64_t StartReplyEnd = 0;
  std::uint64_t PairEnd = 0;   // just after the start's second question; 0: none
  bool Replying = false;       // the terminal has replied at least once
  bool Silent = false;         // it does not reply: only the kernel's limit counts
  std::size_t Unanswered = 0;  // questions given up whose replies may still come
  std::int64_t GaveUpMs = -1;  // when they were given up
  // How long the last reply took from its first byte to its last: 0 for
  // one that came whole.
  std::int64_t ReplySpanMs = 0;
};

// Position in the whole output of the next byte to hand to the kernel.
std::uint64_t Link_Written(const OutputLinkRec& link);
std::uint64_t Link_In_Flight(const OutputLinkRec& link);

void Link_Queue(OutputLinkRec& link, std::string_view text);

// A receipt question that the caller queued itself (the start's own, whose
// end is at `end` in the whole output, not yet with the kernel).
void Link_Note_Question(OutputLinkRec& link, std::uint64_t end);

// A question has gone out and its reply has not come.
bool Link_Question_Out(const OutputLinkRec& link);
// A reply may be on its way: a question is out, or one given up lately may
// still be replied to.
bool Link_Replies_Expected(const OutputLinkRec& link, std::int64_t nowMs);
// When the newest question that went out did; -1: none is out.
std::int64_t Link_Last_Question_Ms(const OutputLinkRec& link);

// The bytes to hand to the kernel now (possibly none), cut between whole
// characters and sequences; a receipt question is added where one is due.
std::string_view Link_Next_Chunk(OutputLinkRec& link);

// The kernel took `count` bytes of the chunk.
void Link_Taken(OutputLinkRec& link, std::size_t count, std::int64_t nowMs);

// The terminal replied to a device-attributes question; `nowUs`, the same
// time in microseconds, times the start's two replies finely.
void Link_Receipt(OutputLinkRec& link, std::int64_t nowMs, std::int64_t nowUs);

// The reply about to be counted came in pieces over `ms` milliseconds (0:
// whole). Replies in pieces queue behind each other on their way back, so
// fewer questions are out at once.
void Link_Reply_Span(OutputLinkRec& link, std::int64_t ms);

// A question without a reply for longer than the round trip, the queue and the
// bytes before it at the rate seen allow holds further output back until its
// receipt; one without a reply for LinkReceiptTimeoutMs since it went out (and the
// time the bytes before it take on a slow line): the terminal is taken to
// have no replies, once and for good.
void Link_Check_Timeout(OutputLinkRec& link, std::int64_t nowMs);

// Milliseconds until Link_Check_Timeout has something to do (a question
// to give up, a frame's pause to end); -1: never.
int Link_Wait_Ms(const OutputLinkRec& link, std::int64_t nowMs);

// Everything queued is with the kernel.
bool Link_Idle(const OutputLinkRec& link);
// A new frame may be made now: it would not wait behind an older one.
bool Link_Ready(const OutputLinkRec& link);
// A step of a transition may be made now: the next one follows at once, so
// only a link known to take it within LinkStepMs gets it; anywhere else it
// would be overtaken before it could arrive.
bool Link_Step_Ready(const OutputLinkRec& link);
// What is queued is a chunk the kernel could take now.
bool Link_Has_Chunk(const OutputLinkRec& link);

// Gives up all that waits in the outbox: a frame cut short may leave the
// terminal mid-update, which the restore undoes.
void Link_Give_Up(OutputLinkRec& link);

// After a suspend: nothing that was out counts any longer.
void Link_Forget(OutputLinkRec& link);

// How long the bytes in flight take to be replied to, at the round trip and
// the rate seen, twice, and LinkDrainSlackMs; -1: the link has seen neither yet.
std::int64_t Link_Drain_Ms(const OutputLinkRec& link);

// `count` bytes written past the outbox (the end's restore), the last of
// them a question of the link's own when `asked`: its reply says that the
// terminal has taken all of them.
void Link_Wrote_Past(OutputLinkRec& link, std::size_t count, bool asked, std::int64_t nowMs);

// The length of the character or escape sequence at `at` in `text`
// (at least 1; an unfinished one runs to the end). A graphic character and
// the repeat (REP) right after it are one unit: nothing may come between.
std::size_t Output_Unit_Length(std::string_view text, std::size_t at);
