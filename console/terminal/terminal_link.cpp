// The output link's bookkeeping: the outbox, the questions in flight, the
// round trip and rate learnt from their receipts, and the budget.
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

bool Receipts_Counted(const OutputLinkRec& link) { return !link.Silent; }

// A terminal whose replies come in pieces sends them one after the other:
// each takes its own time on the way back, and those of questions out
// together queue behind each other, so that the last would come later than
// the round trip allows and hold the output up. As many questions are out
// at once as have their replies' time within half that allowance.
std::size_t Questions_Allowed(const OutputLinkRec& link) {
  if (link.ReplySpanMs <= 0) return LinkMaxQuestions;
  const std::int64_t fit = 1 + LinkQueueMs / (2 * link.ReplySpanMs);
  return static_cast<std::size_t>(std::min<std::int64_t>(fit, LinkMaxQuestions));
}

// Where the chunk the budget lets go now ends: what is in flight leaves the
// rest of the budget, and with nothing in flight the first unit goes whatever
// its size.
std::size_t Budget_Cut(const OutputLinkRec& link) {
  const std::uint64_t inFlight = Link_In_Flight(link);
  const std::size_t budget = link.Overdue ? 0 : link.Budget;
  const std::size_t allowed = inFlight >= budget ? 0 : budget - inFlight;
  return Cut_Point(link.Outbox, link.Sent, allowed, inFlight == 0);
}

// Where the newest question ends (or the receipts do): what was written
// after it is covered by no question yet.
std::uint64_t Asked_Up_To(const OutputLinkRec& link) {
  if (link.QuestionCount == 0) return link.Replied;
  return std::max(link.Replied, link.Questions[link.QuestionCount - 1].End);
}

// A question goes after a chunk once enough has gone out since the last
// one, and whenever some of the outbox must wait for a receipt; small
// output (a typed key's echo) goes alone, costing the terminal no reply.
// Everything queued went, but what went fills the budget and part of it is
// asked about by nothing: a question alone must follow, or the link would
// wait for ever.
bool Lone_Question_Needed(const OutputLinkRec& link) {
  return Receipts_Counted(link) && link.QuestionCount < Questions_Allowed(link) &&
         Asked_Up_To(link) < Link_Written(link) && Link_In_Flight(link) >= link.Budget;
}

// Several receipts come back for the bytes in flight, so that the next
// chunk goes before the line runs dry; a small budget gets two.
std::size_t Question_Spacing(const OutputLinkRec& link) {
  return std::max(std::min(LinkMinSpacing, link.Budget / 2), link.Budget / 8);
}

void Insert_Question(OutputLinkRec& link, std::size_t at);

bool Question_Due(const OutputLinkRec& link, std::size_t cut) {
  if (link.QuestionCount >= Questions_Allowed(link)) return false;
  const std::uint64_t end = link.Base + cut;
  const std::uint64_t asked = Asked_Up_To(link);
  if (end <= asked) return false;
  const std::uint64_t unasked = end - asked;
  return unasked >= Question_Spacing(link) || cut < link.Outbox.size();
}

// Within a long chunk a question goes every so often, so that receipts come
// back while the rest is still on its way and the line never runs dry
// waiting for one.
void Space_Questions(OutputLinkRec& link, std::size_t& cut) {
  const std::size_t every = Question_Spacing(link);
  while (link.QuestionCount + 1 < Questions_Allowed(link)) {
    const std::uint64_t asked = Asked_Up_To(link);
    const std::uint64_t written = Link_Written(link);
    std::size_t from = link.Sent;
    std::size_t limit = every;
    if (asked >= written) {
      from = static_cast<std::size_t>(asked - link.Base);
    } else {  // some of what went already is asked about by nothing
      limit = written - asked >= every ? 0 : every - static_cast<std::size_t>(written - asked);
    }
    if (cut <= from || cut - from <= limit) return;
    const std::size_t at = limit == 0 ? from : Cut_Point(link.Outbox, from, limit, true);
    if (at >= cut) return;
    Insert_Question(link, at);
    cut += LinkQuestion.size();
  }
}

void Add_Question(OutputLinkRec& link, std::uint64_t end) {
  if (link.QuestionCount >= LinkMaxQuestions) return;
  std::size_t at = link.QuestionCount;  // kept in the order of the output
  while (at > 0 && link.Questions[at - 1].End > end) {
    link.Questions[at] = link.Questions[at - 1];
    --at;
  }
  link.Questions[at] = LinkQuestionRec{end};
  ++link.QuestionCount;
}

// A question of the link's own into the outbox at `at`: the questions noted
// further on move with the bytes.
void Insert_Question(OutputLinkRec& link, std::size_t at) {
  link.Outbox.insert(at, LinkQuestion);
  for (std::size_t i = 0; i < link.QuestionCount; ++i) {
    if (link.Questions[i].End > link.Base + at) link.Questions[i].End += LinkQuestion.size();
  }
  Add_Question(link, link.Base + at + LinkQuestion.size());
}

void Drop_Oldest_Question(OutputLinkRec& link) {
  for (std::size_t i = 1; i < link.QuestionCount; ++i) link.Questions[i - 1] = link.Questions[i];
  --link.QuestionCount;
}

// The questions the kernel has just taken: what the link knew then.
void Stamp_Sent_Questions(OutputLinkRec& link, std::int64_t nowMs) {
  const std::uint64_t written = Link_Written(link);
  const bool limited = !Link_Idle(link) || Link_In_Flight(link) * 2 >= link.Budget;
  for (std::size_t i = 0; i < link.QuestionCount; ++i) {
    LinkQuestionRec& question = link.Questions[i];
    if (question.SentMs >= 0 || question.End > written) continue;
    question.SentMs = nowMs;
    question.RepliedAtSend = link.Replied;
    question.SpanStartMs = std::max(link.RepliedMs, link.BusySinceMs);
    question.HandedFromMs = std::max(link.RepliedSentMs, link.BusySinceMs);
    question.Limited = limited;
  }
}

// What may be in flight at `bytesPerMs`: twice the round trip (the receipts
// come in steps, and the line must never run dry between them), and a short
// queue.
std::size_t Budget_For(const OutputLinkRec& link, double bytesPerMs) {
  const double ms = static_cast<double>(link.MinRttMs) * 2 + LinkBudgetQueueMs;
  const double bytes = bytesPerMs * ms;
  if (bytes >= static_cast<double>(LinkMaxBudget)) return LinkMaxBudget;
  return std::max(LinkMinBudget, static_cast<std::size_t>(bytes));
}

// A receipt's measures: the round trip of its question, and the rate at
// which what it covers was taken.
void Learn_From(OutputLinkRec& link, const LinkQuestionRec& question, std::int64_t nowMs) {
  const std::int64_t rtt = std::max<std::int64_t>(nowMs - question.SentMs, 0);
  // The shortest for good: on a busy line every later round trip has a queue
  // in it, and taking one of those as the line's own would let the budget
  // grow with its own queue.
  if (link.MinRttMs < 0 || rtt < link.MinRttMs) link.MinRttMs = rtt;
  const std::uint64_t delivered =
      question.End > question.RepliedAtSend ? question.End - question.RepliedAtSend : 0;
  // Over the time since the last receipt, and at least the time over which
  // what it covers went to the kernel: a receipt read late (the program was
  // busy) makes the next span start late, while the bytes it covers were
  // on their way already.
  const std::int64_t span = std::max(
      {nowMs - question.SpanStartMs, question.SentMs - question.HandedFromMs, LinkRateSpanMs});
  const double rate = static_cast<double>(delivered) / static_cast<double>(span);
  if (rate >= link.RateBytesPerMs || nowMs - link.RateMs > LinkFilterMs) {
    link.RateBytesPerMs = rate;
    link.RateMs = nowMs;
  }
  // Output that waited on its way (the terminal is slower than what was in
  // flight), or a link that held the output back: the budget is what the
  // best rate seen lately needs. A rate seen while the program had little
  // to say is no measure of the link and only ever grows it.
  const bool queued = rtt > link.MinRttMs * 5 / 4 + LinkQueueMs;
  if (queued || question.Limited) {
    link.Budget = Budget_For(link, link.RateBytesPerMs);
  } else {
    link.Budget = std::max(link.Budget, Budget_For(link, link.RateBytesPerMs));
  }
}

// How long the bytes ahead of the oldest question out, and the question,
// take at `bytesPerMs`.
double Ahead_Ms(const OutputLinkRec& link, double bytesPerMs) {
  const LinkQuestionRec& question = link.Questions[0];
  const std::uint64_t ahead = question.End > link.Replied ? question.End - link.Replied : 0;
  return static_cast<double>(ahead) / bytesPerMs;
}

// When the oldest question out is given up: the timeout from when it went
// out (or from the last receipt, since which the terminal has been seen
// replying), and the time the bytes ahead of it take at the slowest line's
// rate (or the rate seen, if faster), so that a slow line that is still
// working through a first screen is not taken to be silent.
std::int64_t Question_Deadline(const OutputLinkRec& link) {
  const std::int64_t from = std::max(link.Questions[0].SentMs, link.RepliedMs);
  const double rate = std::max(LinkSlowestBytesPerMs, link.RateBytesPerMs);
  return from + LinkReceiptTimeoutMs + static_cast<std::int64_t>(Ahead_Ms(link, rate));
}

// The oldest question is later than the round trip, the queue and the bytes
// that were ahead of it when it went out, at the rate seen, allow: the
// terminal is slower than what is in flight.
bool Question_Overdue(const OutputLinkRec& link, std::int64_t nowMs) {
  if (link.MinRttMs < 0 || link.RateBytesPerMs <= 0) return false;
  const LinkQuestionRec& question = link.Questions[0];
  const std::uint64_t ahead = question.End - std::min(question.End, question.RepliedAtSend);
  const double expected = static_cast<double>(link.MinRttMs) * 5 / 4 + LinkQueueMs +
                          static_cast<double>(ahead) / link.RateBytesPerMs;
  return static_cast<double>(nowMs - link.Questions[0].SentMs) > expected;
}

// How long the start waits for the second reply after the first: what lies
// between the two questions at the slowest line's rate, and some slack. The
// first reply's own time says little: a line's buffer may take a few bytes
// at once however slow it is.
std::int64_t Pair_Wait_Ms(const OutputLinkRec& link) {
  const double bytes = static_cast<double>(link.PairEnd - link.StartReplyEnd);
  return static_cast<std::int64_t>(bytes / LinkSlowestBytesPerMs) + 1 + LinkPairSlackMs;
}

// The terminal is taken to have no replies: the link asks nothing more, and
// the replies to what it asked may still come, late.
void Fall_Back(OutputLinkRec& link, std::int64_t nowMs) {
  std::size_t sent = 0;
  for (std::size_t i = 0; i < link.QuestionCount; ++i) sent += link.Questions[i].SentMs >= 0;
  link.Unanswered += sent;
  link.GaveUpMs = nowMs;
  link.Overdue = false;
  link.Silent = true;
  link.PaceUntilMs = -1;
  link.QuestionCount = 0;
  link.Replied = Link_Written(link);
}

// While the start pauses: the first reply says the terminal is near and
// replies, and the start waits a little more for the next, which came a few
// bytes later in the output; the time between the two is what those bytes
// took. A line slow enough for that to be measured is shown slow: the budget
// is what its rate needs from now on.
void Learn_From_Start(OutputLinkRec& link, const LinkQuestionRec& question, std::int64_t nowMs,
                      std::int64_t nowUs) {
  if (link.StartReplyUs < 0) {
    link.StartReplyUs = nowUs;
    link.StartReplyEnd = question.End;
    link.PaceUntilMs = link.PairEnd > question.End ? nowMs + Pair_Wait_Ms(link) : -1;
    return;
  }
  link.PaceUntilMs = -1;
  const double span = static_cast<double>(nowUs - link.StartReplyUs) / 1000;
  if (span < LinkPairLeastMs || question.End <= link.StartReplyEnd) return;  // too fast to tell
  const double rate = static_cast<double>(question.End - link.StartReplyEnd) / span;
  link.Budget = std::min(link.Budget, Budget_For(link, rate));
}

// A repeat (REP, CSI n b) at `at`: its length, else 0.
std::size_t Repeat_Length(std::string_view text, std::size_t at) {
  if (text.substr(at, 2) != "\x1b[") return 0;
  std::size_t i = at + 2;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  return i < text.size() && text[i] == 'b' ? i + 1 - at : 0;
}

}  // namespace

// A character and the repeat that follows it are one unit: a terminal
// repeats only the graphic character just before the REP, so a question
// between the two would make it repeat nothing.
std::size_t Output_Unit_Length(std::string_view text, std::size_t at) {
  if (at >= text.size()) return 0;
  if (text[at] == '\x1b') return Escape_Length(text, at);
  const std::size_t length = Utf8_Length(text, at);
  if (static_cast<unsigned char>(text[at]) < 0x20 || text[at] == '\x7f') return length;
  return length + Repeat_Length(text, at + length);
}

std::uint64_t Link_Written(const OutputLinkRec& link) { return link.Base + link.Sent; }

std::uint64_t Link_In_Flight(const OutputLinkRec& link) {
  const std::uint64_t written = Link_Written(link);
  return written > link.Replied ? written - link.Replied : 0;
}

void Link_Queue(OutputLinkRec& link, std::string_view text) { link.Outbox += text; }

void Link_Note_Question(OutputLinkRec& link, std::uint64_t end) {
  if (link.Silent || end <= Link_Written(link)) return;
  Add_Question(link, end);
}

bool Link_Question_Out(const OutputLinkRec& link) {
  return link.QuestionCount > 0 && link.Questions[0].SentMs >= 0;
}

bool Link_Replies_Expected(const OutputLinkRec& link, std::int64_t nowMs) {
  if (Link_Question_Out(link)) return true;
  return link.Unanswered > 0 && nowMs - link.GaveUpMs < LinkLateReplyMs;
}

std::int64_t Link_Last_Question_Ms(const OutputLinkRec& link) {
  std::int64_t last = -1;
  for (std::size_t i = 0; i < link.QuestionCount; ++i) {
    last = std::max(last, link.Questions[i].SentMs);
  }
  return last;
}

std::string_view Link_Next_Chunk(OutputLinkRec& link) {
  if (Link_Idle(link) && !Lone_Question_Needed(link)) return {};
  if (!Receipts_Counted(link)) return std::string_view(link.Outbox).substr(link.Sent);
  std::size_t cut = Budget_Cut(link);
  // Nothing may go and nothing that went is asked about: the question
  // alone goes, or no receipt would ever come.
  const bool stuck = cut == link.Sent && Asked_Up_To(link) < Link_Written(link);
  Space_Questions(link, cut);
  const bool room = link.QuestionCount < Questions_Allowed(link);
  if (room && (stuck || (cut > link.Sent && Question_Due(link, cut)))) {
    Insert_Question(link, cut);
    cut += LinkQuestion.size();
  }
  // The very first bytes are a question too, and another follows a few
  // bytes on: their replies tell at once how fast a near line is.
  if (!link.Probed && link.Base == 0 && link.Sent == 0 && link.QuestionCount < LinkMaxQuestions) {
    link.Probed = true;
    Insert_Question(link, 0);
    cut += LinkQuestion.size();
    const std::size_t second = Cut_Point(link.Outbox, LinkQuestion.size(), LinkPairBytes, true);
    if (second < cut && link.QuestionCount < LinkMaxQuestions) {
      Insert_Question(link, second);
      cut += LinkQuestion.size();
      link.PairEnd = link.Base + second + LinkQuestion.size();
    }
  }
  return std::string_view(link.Outbox).substr(link.Sent, cut - link.Sent);
}

void Link_Taken(OutputLinkRec& link, std::size_t count, std::int64_t nowMs) {
  if (count == 0) return;
  if (Link_In_Flight(link) == 0) link.BusySinceMs = nowMs;
  link.Sent = std::min(link.Sent + count, link.Outbox.size());
  if (!link.Paced) {  // the start's pause begins with its first bytes
    link.Paced = true;
    link.PaceUntilMs = nowMs + LinkPaceMs;
  }
  Stamp_Sent_Questions(link, nowMs);
  Compact(link);
}

void Link_Receipt(OutputLinkRec& link, std::int64_t nowMs, std::int64_t nowUs) {
  link.Replying = true;
  // A late reply to a forgotten question, or one more than was asked.
  if (!Link_Question_Out(link)) {
    if (link.Unanswered > 0) --link.Unanswered;
    return;
  }
  const LinkQuestionRec question = link.Questions[0];
  Drop_Oldest_Question(link);
  Learn_From(link, question, nowMs);
  link.Overdue = false;
  if (link.PaceUntilMs >= 0) Learn_From_Start(link, question, nowMs, nowUs);
  link.Replied = std::max(link.Replied, question.End);
  link.RepliedMs = nowMs;
  link.RepliedSentMs = question.SentMs;
}

void Link_Check_Timeout(OutputLinkRec& link, std::int64_t nowMs) {
  if (link.PaceUntilMs >= 0 && nowMs >= link.PaceUntilMs) {
    link.PaceUntilMs = -1;
    // A near terminal that replied to the first question and not to the
    // second, a few bytes on.
    const bool pairUnanswered = link.StartReplyUs >= 0 && link.Replied < link.PairEnd;
    if (pairUnanswered && !link.Silent) {
      Fall_Back(link, nowMs);
      return;
    }
  }
  if (!Link_Question_Out(link)) return;
  // Nothing more goes until a receipt says how slow it is.
  if (Question_Overdue(link, nowMs)) link.Overdue = true;
  if (nowMs >= Question_Deadline(link)) Fall_Back(link, nowMs);
}

int Link_Wait_Ms(const OutputLinkRec& link, std::int64_t nowMs) {
  std::int64_t until = -1;
  if (Link_Question_Out(link)) until = Question_Deadline(link);
  if (link.PaceUntilMs >= 0 && (until < 0 || link.PaceUntilMs < until)) until = link.PaceUntilMs;
  if (until < 0) return -1;
  return static_cast<int>(std::max<std::int64_t>(until - nowMs, 0));
}

bool Link_Idle(const OutputLinkRec& link) { return link.Sent == link.Outbox.size(); }

// The start's pause holds nothing back: the first screen is no older than
// any frame after it could be.
bool Link_Ready(const OutputLinkRec& link) {
  return Link_Idle(link) &&
         (!Receipts_Counted(link) || (!link.Overdue && Link_In_Flight(link) < link.Budget));
}

bool Link_Step_Ready(const OutputLinkRec& link) {
  if (!Link_Ready(link) || !Receipts_Counted(link)) return false;
  if (link.MinRttMs < 0 || link.RateBytesPerMs <= 0) return false;  // nothing known yet
  const double bytes = static_cast<double>(Link_In_Flight(link) + LinkStepBytes);
  return static_cast<double>(link.MinRttMs) / 2 + bytes / link.RateBytesPerMs <= LinkStepMs;
}

// Exactly when Link_Next_Chunk would give bytes: a link that waits to be
// asked to write while it has nothing it may write would never sleep.
bool Link_Has_Chunk(const OutputLinkRec& link) {
  if (Link_Idle(link)) return Lone_Question_Needed(link);
  if (!Receipts_Counted(link)) return true;
  if (Budget_Cut(link) > link.Sent) return true;
  return Asked_Up_To(link) < Link_Written(link) && link.QuestionCount < Questions_Allowed(link);
}

void Link_Give_Up(OutputLinkRec& link) {
  link.Base += link.Sent;
  link.Outbox.clear();
  link.Sent = 0;
  // Questions that never went out have no reply coming.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < link.QuestionCount; ++i) {
    if (link.Questions[i].SentMs >= 0) link.Questions[kept++] = link.Questions[i];
  }
  link.QuestionCount = kept;
}

void Link_Forget(OutputLinkRec& link) {
  Link_Give_Up(link);
  link.QuestionCount = 0;
  link.Overdue = false;
  link.PaceUntilMs = -1;
  link.Replied = Link_Written(link);
}

void Link_Reply_Span(OutputLinkRec& link, std::int64_t ms) { link.ReplySpanMs = ms; }

void Link_Wrote_Past(OutputLinkRec& link, std::size_t count, bool asked, std::int64_t nowMs) {
  Link_Give_Up(link);
  link.Base += count;
  if (!asked || link.Silent || link.QuestionCount >= LinkMaxQuestions) return;
  Add_Question(link, link.Base);
  LinkQuestionRec& question = link.Questions[link.QuestionCount - 1];
  question.SentMs = nowMs;
  question.RepliedAtSend = link.Replied;
  question.SpanStartMs = nowMs;
  question.HandedFromMs = nowMs;
}

std::int64_t Link_Drain_Ms(const OutputLinkRec& link) {
  if (link.MinRttMs < 0 || link.RateBytesPerMs <= 0) return -1;
  const double bytesMs = static_cast<double>(Link_In_Flight(link)) / link.RateBytesPerMs;
  // The rate kept is the highest seen: what is in flight may take longer.
  return (link.MinRttMs + static_cast<std::int64_t>(bytesMs)) * 2 + LinkDrainSlackMs;
}
