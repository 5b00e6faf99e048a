// libFuzzer target for the terminal input decoder.
//
// Every input is decoded in one read and then once more another way, and the
// results compared (one kind of check for each input, chosen by its hash):
// - byte by byte, cut at a point taken from the input, or in reads of sizes
//   taken from the input: the same events, the same pending wait, and the
//   same events when that wait runs out (one way and one point for each
//   input: across the many inputs of a run every way and every point of
//   every kind of input is tried, at a small cost for each);
// - the bytes cut in two with the wait running out between the halves: the
//   second half then decodes as it does on a fresh decoder;
// - a sequence that no terminal sends for a key, built from the input (an
//   unknown CSI or SS3 final, plain, after an extra ESC or inside a paste, or
//   a device, operating system or application string), followed by printable
//   characters and put after the input itself: only those characters are
//   typed.
// Each event must also be well formed. Any difference aborts with the input
// described on standard error.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/terminal/terminal_input.h"
#include "tests/support/input_event_text.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Events = std::vector<InputEventRec>;

constexpr std::uint8_t Esc = 0x1B;

// ---------------------------------------------------------------- reporting

void Print_Events(const char* label, const Events& events) {
  std::fprintf(stderr, "%s (%zu):", label, events.size());
  for (const InputEventRec& event : events) std::fprintf(stderr, " [%s]", Describe(event).c_str());
  std::fprintf(stderr, "\n");
}

void Print_Bytes(const char* label, const Bytes& bytes) {
  std::fprintf(stderr, "%s (%zu):", label, bytes.size());
  for (const std::uint8_t b : bytes) std::fprintf(stderr, " %02X", b);
  std::fprintf(stderr, "\n");
}

[[noreturn]] void Fail(const char* what, const Bytes& bytes) {
  std::fprintf(stderr, "decoder fuzz: %s\n", what);
  Print_Bytes("input", bytes);
  std::abort();
}

[[noreturn]] void Fail_Differs(const char* what, const Bytes& bytes, const Events& expected,
                               const Events& actual) {
  std::fprintf(stderr, "decoder fuzz: %s\n", what);
  Print_Bytes("input", bytes);
  Print_Events("expected", expected);
  Print_Events("actual", actual);
  std::abort();
}

// ---------------------------------------------------------------- events

bool Same_Event(const InputEventRec& a, const InputEventRec& b) {
  if (a.Kind != b.Kind) return false;
  if (a.Kind == InputKind::Keystroke) return a.Key.Char == b.Key.Char && a.Key.Scan == b.Key.Scan;
  if (a.Kind != InputKind::Mouse) return true;
  return a.Col == b.Col && a.Row == b.Row && a.Button == b.Button && a.Press == b.Press &&
         a.Release == b.Release && a.Motion == b.Motion;
}

bool Same_Events(const Events& a, const Events& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!Same_Event(a[i], b[i])) return false;
  }
  return true;
}

// A keystroke always has a character byte or a scan code; a mouse report is
// exactly one of press, release and motion, of a known button, on a cell of
// the protocol's range.
void Check_Well_Formed(const Events& events, const Bytes& bytes) {
  for (const InputEventRec& event : events) {
    switch (event.Kind) {
      case InputKind::Keystroke:
        if (event.Key.Char == 0 && event.Key.Scan == 0) Fail("keystroke 0/0", bytes);
        break;
      case InputKind::Break:
      case InputKind::Suspend:
        break;
      case InputKind::Mouse:
        if (event.Press + event.Release + event.Motion != 1) Fail("mouse report kind", bytes);
        if (event.Button > MouseNoButton) Fail("mouse button", bytes);
        if (event.Col < 0 || event.Row < 0) Fail("mouse cell", bytes);
        break;
      default:
        Fail("unknown event kind", bytes);
    }
  }
}

void Check_Wait(int waitMs, const Bytes& bytes) {
  if (waitMs != -1 && waitMs != LoneEscWaitMs && waitMs != UnfinishedWaitMs) {
    Fail("unexpected wait", bytes);
  }
}

// ---------------------------------------------------------------- decoding

struct DecodedRec {
  Events Fed;       // what the reads gave
  int WaitMs = -1;  // what was pending after them
  Events Expired;   // what the wait running out gave
};

void Feed(InputDecoderRec& decoder, const Bytes& bytes, std::size_t from, std::size_t to,
          Events& out) {
  if (to > from) Decoder_Feed(decoder, bytes.data() + from, to - from, out);
}

// Expiry gives at most the Esc key and leaves nothing pending.
void Expire(InputDecoderRec& decoder, Events& out, const Bytes& bytes) {
  const std::size_t before = out.size();
  Decoder_Expire(decoder, out);
  if (Decoder_Wait_Ms(decoder) != -1) Fail("something pending after expiry", bytes);
  if (out.size() - before > 1) Fail("expiry gave more than one event", bytes);
  if (out.size() > before) {
    const InputEventRec& event = out.back();
    if (event.Kind != InputKind::Keystroke || event.Key.Char != Esc || event.Key.Scan != 1) {
      Fail("expiry gave something other than Esc", bytes);
    }
  }
}

// The bytes in reads that end at each of `cuts` (ascending), the rest in a
// last read.
DecodedRec Decode_In_Reads(const Bytes& bytes, const std::vector<std::size_t>& cuts) {
  InputDecoderRec decoder;
  DecodedRec result;
  std::size_t at = 0;
  for (const std::size_t cut : cuts) {
    Feed(decoder, bytes, at, cut, result.Fed);
    at = cut;
  }
  Feed(decoder, bytes, at, bytes.size(), result.Fed);
  result.WaitMs = Decoder_Wait_Ms(decoder);
  Check_Wait(result.WaitMs, bytes);
  Expire(decoder, result.Expired, bytes);
  return result;
}

void Expect_Same(const DecodedRec& whole, const DecodedRec& cut, const char* how,
                 const Bytes& bytes) {
  if (!Same_Events(whole.Fed, cut.Fed)) Fail_Differs(how, bytes, whole.Fed, cut.Fed);
  if (whole.WaitMs != cut.WaitMs) Fail(how, bytes);
  if (!Same_Events(whole.Expired, cut.Expired)) {
    Fail_Differs(how, bytes, whole.Expired, cut.Expired);
  }
}

std::uint32_t Hash(const Bytes& bytes) {
  std::uint32_t hash = 2166136261u;  // FNV-1a
  for (const std::uint8_t b : bytes) hash = (hash ^ b) * 16777619u;
  return hash;
}

// The input's hash picks the check; what is left of it picks the cut points.
enum class CheckKind : std::uint8_t { ByteByByte, AtAPoint, DerivedSizes, ExpiryForgets, Unknown };
constexpr std::uint32_t CheckKinds = 5;

std::vector<std::size_t> Every_Byte(const Bytes& bytes) {
  std::vector<std::size_t> cuts;
  for (std::size_t i = 1; i < bytes.size(); ++i) cuts.push_back(i);
  return cuts;
}

// Read sizes of 1 to 8 bytes, taken from the bytes themselves.
std::vector<std::size_t> Derived_Sizes(const Bytes& bytes) {
  std::vector<std::size_t> cuts;
  for (std::size_t at = 0; at < bytes.size();) {
    at += 1 + (bytes[at] & 7);
    if (at < bytes.size()) cuts.push_back(at);
  }
  return cuts;
}

void Check_Cut(const Bytes& bytes, const DecodedRec& whole, CheckKind kind, std::uint32_t seed) {
  switch (kind) {
    case CheckKind::ByteByByte:
      Expect_Same(whole, Decode_In_Reads(bytes, Every_Byte(bytes)), "byte by byte", bytes);
      return;
    case CheckKind::AtAPoint: {
      const std::size_t point = seed % (bytes.size() + 1);
      Expect_Same(whole, Decode_In_Reads(bytes, {point}), "cut at the derived point", bytes);
      return;
    }
    default:
      Expect_Same(whole, Decode_In_Reads(bytes, Derived_Sizes(bytes)), "reads of derived sizes",
                  bytes);
      return;
  }
}

// Once the wait has run out, the decoder keeps nothing of what came before
// but the buttons its mouse reports left held, which are no pending bytes.
void Check_Expiry_Forgets(const Bytes& bytes, std::uint32_t seed) {
  if (bytes.size() < 2) return;
  const std::size_t point = 1 + seed % (bytes.size() - 1);
  InputDecoderRec decoder;
  Events out;
  Feed(decoder, bytes, 0, point, out);
  Expire(decoder, out, bytes);
  const std::uint8_t held = decoder.HeldButtons;
  Events after;
  Feed(decoder, bytes, point, bytes.size(), after);

  InputDecoderRec fresh;
  fresh.HeldButtons = held;
  Events expected;
  Feed(fresh, bytes, point, bytes.size(), expected);
  if (!Same_Events(expected, after)) {
    Fail_Differs("the second half after expiry differs from a fresh start", bytes, expected, after);
  }
}

// ---------------------------------------------------------------- unknown sequences

// Final bytes that stand for no key after ESC [ (the keys use ~ ^ $ @, the
// letters A-D F H P-S Z a-d, J and h for st's Ctrl-End and Insert, and M m for
// the mouse; u is left out, being the final of the kitty keyboard protocol's
// key reports).
constexpr char UnknownCsiFinals[] = "EGIKLNOTUVWXY\\]_`efgijklnopqrstvwxyz{|}";
// After ESC O: finals that no terminal uses for a key in any keypad mode.
constexpr char UnknownSs3Finals[] = "GJKLNTUVWY[\\]^_`{|}";

// Reads the fuzz bytes one at a time; 0 once they run out.
struct ReaderRec {
  const Bytes* Data;
  std::size_t At = 0;
};

std::uint8_t Next(ReaderRec& reader) {
  return reader.At < reader.Data->size() ? (*reader.Data)[reader.At++] : 0;
}

std::uint8_t Pick(const char* set, std::size_t setSize, std::uint8_t choice) {
  return static_cast<std::uint8_t>(set[choice % setSize]);
}

// Parameter and intermediate bytes 0x20-0x3F without '$', which after digits
// is rxvt's Shift final.
std::uint8_t Csi_Body_Byte(std::uint8_t choice) {
  std::uint8_t b = static_cast<std::uint8_t>(0x20 + choice % 31);
  if (b >= '$') ++b;
  return b;
}

// Any byte but those that end a string (BEL, ESC) or are never swallowed by
// one (Ctrl-C, Ctrl-Z).
std::uint8_t String_Body_Byte(std::uint8_t b) {
  if (b == 0x07 || b == Esc || b == 0x03 || b == 0x1A) b ^= 0x40;
  return b;
}

// Mostly short bodies; now and then one around the length that is kept.
std::size_t Body_Length(std::uint8_t choice) {
  if (choice >= 0xF0) return MaxSequenceBytes - 12 + (choice & 0x0F) * 2;
  return choice % 24;
}

enum class UnknownKind : std::uint8_t { Csi, AltCsi, PastedCsi, Ss3, StringBel, StringSt };
constexpr int UnknownKinds = 6;

void Append(Bytes& bytes, const char* text) {
  for (; *text; ++text) bytes.push_back(static_cast<std::uint8_t>(*text));
}

// The unknown sequence and the printable characters after it.
void Build_Unknown(ReaderRec& reader, Bytes& sequence, Bytes& printables) {
  const auto kind = static_cast<UnknownKind>(Next(reader) % UnknownKinds);
  const std::size_t length = Body_Length(Next(reader));
  if (kind == UnknownKind::PastedCsi) Append(sequence, "\x1B[200~");
  if (kind == UnknownKind::AltCsi) sequence.push_back(Esc);
  sequence.push_back(Esc);
  switch (kind) {
    case UnknownKind::Csi:
    case UnknownKind::AltCsi:
    case UnknownKind::PastedCsi:
      sequence.push_back('[');
      for (std::size_t i = 0; i < length; ++i) sequence.push_back(Csi_Body_Byte(Next(reader)));
      sequence.push_back(Pick(UnknownCsiFinals, sizeof UnknownCsiFinals - 1, Next(reader)));
      break;
    case UnknownKind::Ss3:
      sequence.push_back('O');
      for (std::size_t i = 0; i < length; ++i) sequence.push_back(0x30 + Next(reader) % 16);
      sequence.push_back(Pick(UnknownSs3Finals, sizeof UnknownSs3Finals - 1, Next(reader)));
      break;
    case UnknownKind::StringBel:
    case UnknownKind::StringSt:
      sequence.push_back(Pick("P]_", 3, Next(reader)));
      for (std::size_t i = 0; i < length; ++i) sequence.push_back(String_Body_Byte(Next(reader)));
      if (kind == UnknownKind::StringBel) {
        sequence.push_back(0x07);
      } else {
        Append(sequence, "\x1B\\");
      }
      break;
  }
  const std::size_t count = 1 + Next(reader) % 16;
  for (std::size_t i = 0; i < count; ++i) printables.push_back(0x20 + Next(reader) % 95);
  sequence.insert(sequence.end(), printables.begin(), printables.end());
  if (kind == UnknownKind::PastedCsi) Append(sequence, "\x1B[201~");
}

// Only the printable characters come out, each as itself, and as they come
// out of a fresh decoder on their own.
void Expect_Only_Printables(const Events& events, const Bytes& printables, const Bytes& input) {
  InputDecoderRec fresh;
  Events expected;
  Decoder_Feed(fresh, printables.data(), printables.size(), expected);
  if (!Same_Events(expected, events)) {
    Fail_Differs("an unknown sequence typed something", input, expected, events);
  }
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (events[i].Kind != InputKind::Keystroke || events[i].Key.Char != printables[i]) {
      Fail_Differs("a printable character came out as something else", input, expected, events);
    }
  }
}

// Unknown sequences are built from the fuzz bytes one after another, as long
// as they last (at least one, at most MaxUnknownPerInput).
constexpr int MaxUnknownPerInput = 4;

void Check_Unknown_Sequences(const Bytes& data) {
  ReaderRec reader{&data};
  Bytes stream;
  Bytes typed;
  for (int i = 0; i < MaxUnknownPerInput && (i == 0 || reader.At < data.size()); ++i) {
    Bytes sequence;
    Bytes printables;
    Build_Unknown(reader, sequence, printables);
    const DecodedRec alone = Decode_In_Reads(sequence, {});
    Expect_Only_Printables(alone.Fed, printables, sequence);
    if (alone.WaitMs != -1) Fail("an ended sequence left something pending", sequence);
    stream.insert(stream.end(), sequence.begin(), sequence.end());
    typed.insert(typed.end(), printables.begin(), printables.end());
  }
  const std::size_t point = stream.empty() ? 0 : Hash(stream) % (stream.size() + 1);
  Expect_Only_Printables(Decode_In_Reads(stream, {point}).Fed, typed, stream);

  // After whatever the fuzz bytes left behind, once the wait has run out.
  InputDecoderRec decoder;
  Events before;
  Decoder_Feed(decoder, data.data(), data.size(), before);
  Expire(decoder, before, data);
  Events after;
  Decoder_Feed(decoder, stream.data(), stream.size(), after);
  Bytes input = data;
  input.insert(input.end(), stream.begin(), stream.end());
  Expect_Only_Printables(after, typed, input);
}

// A null buffer is no bytes, whatever the count says.
void Check_Null_Buffer(std::size_t count) {
  InputDecoderRec decoder;
  Events out;
  Decoder_Feed(decoder, nullptr, count, out);
  if (!out.empty() || Decoder_Wait_Ms(decoder) != -1) Fail("a null buffer gave something", {});
}

}  // namespace

// Each input is decoded whole and put through one of the checks, chosen by
// its hash: across the many inputs of a run each check sees every kind of
// input, and a run makes many more of them than with all checks on each.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Bytes bytes(data, data + size);
  const std::uint32_t hash = Hash(bytes);
  const auto kind = static_cast<CheckKind>(hash % CheckKinds);
  const std::uint32_t seed = hash / CheckKinds;  // not tied to the kind
  const DecodedRec whole = Decode_In_Reads(bytes, {});
  Check_Well_Formed(whole.Fed, bytes);
  switch (kind) {
    case CheckKind::ExpiryForgets:
      Check_Expiry_Forgets(bytes, seed);
      break;
    case CheckKind::Unknown:
      Check_Unknown_Sequences(bytes);
      break;
    default:
      Check_Cut(bytes, whole, kind, seed);
      break;
  }
  Check_Null_Buffer(size);
  return 0;
}
