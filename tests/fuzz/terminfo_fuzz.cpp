// libFuzzer target for the compiled terminfo reader: every input is an
// entry as a file would hold it, read from a block of exactly its size, so
// that a read past its end is the sanitizer's to report.
//
// For each input:
// - an input that is no entry leaves the facts as they were;
// - an entry is Found and keeps the path it was read from;
// - bytes after the input change none of what the standard part says
//   (colour erase, colours, REP): that part ends inside the entry, and
//   only the extended part after it may read on.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "console/terminal/posix/terminfo_entry.h"

namespace {

[[noreturn]] void Fail(const char* what, const std::uint8_t* data, std::size_t size) {
  std::fprintf(stderr, "terminfo fuzz: %s\ninput (%zu):", what, size);
  for (std::size_t i = 0; i < size; ++i) std::fprintf(stderr, " %02X", data[i]);
  std::fprintf(stderr, "\n");
  std::abort();
}

TerminfoFactsRec Sentinel() {
  TerminfoFactsRec facts;
  facts.Found = false;
  facts.ColourErase = true;
  facts.Repeat = true;
  facts.Colours = 12345;
  facts.CursorColourReset = true;
  facts.Path = "/the/entry";
  return facts;
}

bool Same(const TerminfoFactsRec& a, const TerminfoFactsRec& b) {
  return a.Found == b.Found && a.ColourErase == b.ColourErase && a.Repeat == b.Repeat &&
         a.Colours == b.Colours && a.CursorColourReset == b.CursorColourReset && a.Path == b.Path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A block of its own of exactly the input's size (libFuzzer's own copy
  // may be read past unnoticed where it is rounded up).
  std::vector<std::uint8_t> entry(size);
  if (size > 0) std::memcpy(entry.data(), data, size);
  TerminfoFactsRec facts = Sentinel();
  const bool read = Terminfo_Parse(entry.data(), size, facts);
  if (!read) {
    if (!Same(facts, Sentinel())) Fail("no entry, yet the facts changed", data, size);
    return 0;
  }
  if (!facts.Found) Fail("an entry read but not Found", data, size);
  if (facts.Path != Sentinel().Path) Fail("the entry's path lost", data, size);
  if (facts.Colours < -1) Fail("a negative count of colours other than -1", data, size);

  // The same entry with more after it, taken from the input's own start.
  std::vector<std::uint8_t> longer(size + std::min<std::size_t>(size, 64));
  std::memcpy(longer.data(), data, size);
  std::memcpy(longer.data() + size, data, longer.size() - size);
  TerminfoFactsRec more = Sentinel();
  if (!Terminfo_Parse(longer.data(), longer.size(), more)) {
    Fail("an entry is no entry with bytes after it", data, size);
  }
  if (more.ColourErase != facts.ColourErase || more.Colours != facts.Colours ||
      more.Repeat != facts.Repeat) {
    Fail("bytes after the entry changed its standard part", data, size);
  }
  return 0;
}
