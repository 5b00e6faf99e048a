// The output link's bookkeeping: the outbox, the receipts and the budget.
#include "console/terminal/terminal_link.h"

#include <algorithm>

#include "console/terminal/terminal_bytes.h"

namespace {

// A string sequence (OSC, DCS, APC, PM) runs to ST (ESC \) or BEL.
std::size_t String_Sequence_Length(std::string_view text, std::size_t at) {
  for (std::size_t i = at + 2; i < text.size(); ++i) {
    if (text[i] == '\a') return i + 1 - at;
    if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '\\') return i + 2 - at;
  }
  return text.size() - at;
}

std::size_t Escape_Length(std::string_view text, std::size_t at) {
  if (at + 1 >= text.size()) return 1;
  const char kind = text[at + 1];
  if (kind == '[') {
    for (std::size_t i = at + 2; i < text.size(); ++i) {
      if (Is_Final_Byte(static_cast<std::uint8_t>(text[i]))) return i + 1 - at;
    }
    return text.size() - at;
  }
  if (kind == ']' || kind == 'P' || kind == '_' || kind == '^') {
    return String_Sequence_Length(text, at);
  }
  std::size_t i = at + 1;  // intermediates (ESC ( B), then the final byte
  while (i < text.size() && Is_Intermediate_Byte(static_cast<std::uint8_t>(text[i]))) ++i;
  return std::min(i + 1, text.size()) - at;
}

std::size_t Utf8_Length(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  std::size_t i = at + 1;
  while (i < text.size() && i < at + length &&
         (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) {
    ++i;
  }
  return i - at;
}

// The furthest point after `from`, at most `limit` bytes on, that falls
// between units; with `atLeastOne` the first unit goes whatever its size.
std::size_t Cut_Point(std::string_view text, std::size_t from, std::size_t limit, bool atLeastOne) {
  if (text.size() - from <= limit) return text.size();  // all of it fits
  std::size_t at = from;
  while (at < text.size()) {
    const std::size_t next = at + Output_Unit_Length(text, at);
    if (next - from > limit && !(atLeastOne && at == from)) break;
    at = next;
  }
  return at;
}

void Compact(OutputLinkRec& link) {
  if (link.Sent == link.Outbox.size()) {
    link.Base += link.Outbox.size();
    link.Outbox.clear();
    link.Sent = 0;
  } else if (link.Sent >= 4096 && link.Sent * 2 >= link.Outbox.size()) {
    link.Base += link.Sent;
    link.Outbox.erase(0, link.Sent);
    link.Sent = 0;
  }
}

bool Receipts_Counted(const OutputLinkRec& link) { return !link.Unanswering; }

// Where the chunk the budget lets go now ends: what is in flight leaves the
// rest of the budget, and with nothing in flight the first unit goes whatever
// its size.
std::size_t Budget_Cut(const OutputLinkRec& link) {
  const std::uint64_t inFlight = Link_In_Flight(link);
  const std::size_t allowed = inFlight >= link.Budget ? 0 : link.Budget - inFlight;
  return Cut_Point(link.Outbox, link.Sent, allowed, inFlight == 0);
}

}  // namespace

std::size_t Output_Unit_Length(std::string_view text, std::size_t at) {
  if (at >= text.size()) return 0;
  if (text[at] == '\x1b') return Escape_Length(text, at);
  return Utf8_Length(text, at);
}

std::uint64_t Link_Written(const OutputLinkRec& link) { return link.Base + link.Sent; }

std::uint64_t Link_In_Flight(const OutputLinkRec& link) {
  const std::uint64_t written = Link_Written(link);
  return written > link.Answered ? written - link.Answered : 0;
}

void Link_Queue(OutputLinkRec& link, std::string_view text) { link.Outbox += text; }

void Link_Note_Question(OutputLinkRec& link, std::uint64_t end, std::int64_t nowMs) {
  if (link.QuestionOut || link.Unanswering) return;
  link.QuestionOut = true;
  link.QuestionEnd = end;
  link.QuestionMs = nowMs;
}

std::string_view Link_Next_Chunk(OutputLinkRec& link, std::int64_t nowMs) {
  const std::uint64_t inFlight = Link_In_Flight(link);
  const bool counted = Receipts_Counted(link);
  std::size_t cut = counted ? Budget_Cut(link) : link.Outbox.size();
  // A receipt is asked for once half the budget is in flight, and whenever
  // some of the outbox must wait for one.
  const std::uint64_t after = inFlight + (cut - link.Sent);
  const bool due = after * 2 >= link.Budget || (cut < link.Outbox.size() && after > 0);
  if (counted && !link.QuestionOut && due) {
    link.Outbox.insert(cut, LinkQuestion);
    cut += LinkQuestion.size();
    Link_Note_Question(link, link.Base + cut, nowMs);
  }
  return std::string_view(link.Outbox).substr(link.Sent, cut - link.Sent);
}

void Link_Taken(OutputLinkRec& link, std::size_t count, std::int64_t nowMs) {
  if (count == 0) return;
  if (Link_In_Flight(link) == 0) link.BusySinceMs = nowMs;
  link.Sent = std::min(link.Sent + count, link.Outbox.size());
  Compact(link);
}

void Link_Receipt(OutputLinkRec& link, std::int64_t nowMs) {
  link.Answering = true;
  if (!link.QuestionOut) return;  // a late answer to a forgotten question
  link.QuestionOut = false;
  const std::uint64_t covered =
      link.QuestionEnd > link.Answered ? link.QuestionEnd - link.Answered : 0;
  const std::int64_t elapsed = std::max<std::int64_t>(nowMs - link.BusySinceMs, 1);
  if (elapsed > LinkTargetMs) {
    link.Budget =
        std::max(LinkMinBudget, static_cast<std::size_t>(link.Budget * LinkTargetMs / elapsed));
  } else if (covered * 2 >= link.Budget) {  // the budget was tried and went through in time
    link.Budget = std::min(LinkMaxBudget, link.Budget * 2);
  }
  link.Answered = std::max(link.Answered, link.QuestionEnd);
  link.BusySinceMs = nowMs;  // what followed the question has been on its way since
}

void Link_Check_Timeout(OutputLinkRec& link, std::int64_t nowMs) {
  if (!link.QuestionOut || nowMs - link.QuestionMs < LinkReceiptTimeoutMs) return;
  link.QuestionOut = false;
  if (!link.Answering) link.Unanswering = true;
  link.Budget = LinkMinBudget;
  link.Answered = Link_Written(link);
  link.BusySinceMs = nowMs;
}

int Link_Wait_Ms(const OutputLinkRec& link, std::int64_t nowMs) {
  if (!link.QuestionOut) return -1;
  return static_cast<int>(
      std::max<std::int64_t>(link.QuestionMs + LinkReceiptTimeoutMs - nowMs, 0));
}

bool Link_Idle(const OutputLinkRec& link) { return link.Sent == link.Outbox.size(); }

bool Link_Ready(const OutputLinkRec& link) {
  return Link_Idle(link) && (!Receipts_Counted(link) || Link_In_Flight(link) < link.Budget);
}

// Exactly when Link_Next_Chunk would give bytes: a link that waits to be
// asked to write while it has nothing it may write would never sleep.
bool Link_Has_Chunk(const OutputLinkRec& link) {
  if (Link_Idle(link)) return false;
  if (!Receipts_Counted(link)) return true;
  if (Budget_Cut(link) > link.Sent) return true;
  return !link.QuestionOut && Link_In_Flight(link) > 0;  // only the question for a receipt could go
}

void Link_Give_Up(OutputLinkRec& link) {
  link.Base += link.Sent;
  link.Outbox.clear();
  link.Sent = 0;
}

void Link_Forget(OutputLinkRec& link) {
  Link_Give_Up(link);
  link.QuestionOut = false;
  link.Answered = Link_Written(link);
}
