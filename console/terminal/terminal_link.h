// The way out to the terminal: what the program has to say waits in an
// outbox, and the kernel gets only as much as the terminal can take soon.
//
// A terminal handles what it reads in order, so its answer to a question
// about its device attributes (ESC [ c) is a receipt: when it comes, all
// that went before the question has been taken. The link keeps at most a
// budget of bytes without a receipt in flight, and sizes the budget so that
// what is in flight is taken within about a quarter of a second. On a slow
// link (a serial line, a congested connection, a terminal that has stopped
// reading) the output so waits here, not in the kernel, where it could not
// be taken back: frames that the next one overtakes are never made, and
// every way out gives up what is still waiting.
//
// Pure bookkeeping: the terminal backend does the writing and the reading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

constexpr std::size_t LinkInitialBudget = 256;  // bytes in flight before the first receipt
constexpr std::size_t LinkMinBudget = 384;
constexpr std::size_t LinkMaxBudget = 65536;
constexpr std::int64_t LinkTargetMs = 250;  // what is in flight should be taken this soon
constexpr std::int64_t LinkReceiptTimeoutMs = 2000;
constexpr std::string_view LinkQuestion = "\x1b[c";

struct OutputLinkRec {
  std::string Outbox;  // queued bytes; those before Sent are with the kernel
  std::size_t Sent = 0;
  std::uint64_t Base = 0;      // position in the whole output of Outbox[0]
  std::uint64_t Answered = 0;  // everything before this position is taken
  bool QuestionOut = false;    // a question waits for its answer
  std::uint64_t QuestionEnd = 0;
  std::int64_t QuestionMs = 0;   // when it was queued
  std::int64_t BusySinceMs = 0;  // when the bytes now in flight began to be
  std::size_t Budget = LinkInitialBudget;
  bool Answering = false;    // the terminal has answered at least once
  bool Unanswering = false;  // it never answers: only the kernel's limit counts
};

// Position in the whole output of the next byte to hand to the kernel.
std::uint64_t Link_Written(const OutputLinkRec& link);
std::uint64_t Link_In_Flight(const OutputLinkRec& link);

void Link_Queue(OutputLinkRec& link, std::string_view text);

// A receipt question that the caller queued itself (the start's own, whose
// end is at `end` in the whole output). Ignored while another is out.
void Link_Note_Question(OutputLinkRec& link, std::uint64_t end, std::int64_t nowMs);

// The bytes to hand to the kernel now (possibly none), cut between whole
// characters and sequences; a receipt question is added where one is due.
std::string_view Link_Next_Chunk(OutputLinkRec& link, std::int64_t nowMs);

// The kernel took `count` bytes of the chunk.
void Link_Taken(OutputLinkRec& link, std::size_t count, std::int64_t nowMs);

// The terminal answered a device-attributes question.
void Link_Receipt(OutputLinkRec& link, std::int64_t nowMs);

// A question unanswered for too long is forgotten (an answer can be lost,
// to a shell while the program was suspended, say); a terminal that never
// answered any is taken to have no answers.
void Link_Check_Timeout(OutputLinkRec& link, std::int64_t nowMs);

// Milliseconds until Link_Check_Timeout has something to do; -1: never.
int Link_Wait_Ms(const OutputLinkRec& link, std::int64_t nowMs);

// Everything queued is with the kernel.
bool Link_Idle(const OutputLinkRec& link);
// A new frame may be made now: it would not wait behind an older one.
bool Link_Ready(const OutputLinkRec& link);
// What is queued is a chunk the kernel could take now.
bool Link_Has_Chunk(const OutputLinkRec& link);

// Gives up all that waits in the outbox: a frame cut short may leave the
// terminal mid-update, which the restore undoes.
void Link_Give_Up(OutputLinkRec& link);

// After a suspend: nothing that was out counts any longer.
void Link_Forget(OutputLinkRec& link);

// The length of the character or escape sequence at `at` in `text`
// (at least 1; an unfinished one runs to the end).
std::size_t Output_Unit_Length(std::string_view text, std::size_t at);
