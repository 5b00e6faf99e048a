// Simulated links on a virtual clock for the output link's tests: a
// terminal behind a line of a given rate and round trip (both directions
// delayed, its replies too), that replies to each question when it reaches it,
// late, only once, or never, or that has stopped reading; and a program that
// makes frames as the link is ready for them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "console/terminal/terminal_link.h"

namespace vn_test {

// A receipt at a whole millisecond.
inline void Receipt(OutputLinkRec& link, std::int64_t ms) { Link_Receipt(link, ms, ms * 1000); }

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

inline std::string Frame(std::size_t bytes, char fill) { return std::string(bytes, fill); }

// A link past its start, at `T0`: the question at the very start went out
// and was replied at once, and the start's pause is over.
constexpr std::int64_t T0 = 1000;
inline OutputLinkRec Started_Link() {
  OutputLinkRec link;
  Link_Queue(link, "x");
  Link_Taken(link, Link_Next_Chunk(link).size(), 0);
  while (Link_Question_Out(link)) Receipt(link, 1);
  Link_Check_Timeout(link, T0);
  return link;
}

inline RunRec Run_Link(SimulatedLinkRec& line, OutputLinkRec& link, const ProgramRec& program,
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

}  // namespace vn_test
