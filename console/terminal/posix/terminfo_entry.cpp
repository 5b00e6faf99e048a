// The compiled terminfo entry of a terminal: its header, its booleans,
// numbers and strings, of which only those the renderer uses are read.
#include "console/terminal/posix/terminfo_entry.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

constexpr std::uint16_t MagicLegacy = 0432;  // numbers of 16 bits
constexpr std::uint16_t MagicWide = 01036;   // numbers of 32 bits
constexpr std::size_t HeaderBytes = 12;
// Positions in terminfo's fixed order of capabilities.
constexpr std::size_t BceIndex = 28;     // back_color_erase
constexpr std::size_t ColorsIndex = 13;  // max_colors
constexpr std::size_t RepIndex = 121;    // repeat_char
constexpr std::size_t HpaIndex = 8;      // column_address
// The one form of rep the renderer writes: the character, then REP with
// the count less one.
constexpr const char RepForm[] = "%p1%c\x1b[%p2%{1}%-%db";
// An entry is a few kilobytes; a larger file is no entry.
constexpr std::size_t MaxEntryBytes = 32768;

std::uint16_t Short_At(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::size_t Even(std::size_t offset) { return offset + (offset & 1); }

// The length of the zero-ended text at `at` in [0, end); `end` when it has
// no zero there.
std::size_t Text_Length(const std::uint8_t* data, std::size_t at, std::size_t end) {
  std::size_t length = 0;
  while (at + length < end && data[at + length] != 0) ++length;
  return at + length < end ? length : end;
}

// Whether the extended capabilities after the standard ones, at `start`,
// hold a string named `name` (the user-defined ones of term(5), such as
// tmux's and xterm's Cr). Malformed or absent: false.
bool Has_Extended_String(const std::uint8_t* data, std::size_t size, std::size_t start,
                         std::size_t numberBytes, const char* name) {
  if (start + 10 > size) return false;
  const std::size_t bools = Short_At(data + start), numbers = Short_At(data + start + 2);
  const std::size_t strings = Short_At(data + start + 4), items = Short_At(data + start + 6);
  const std::size_t tableSize = Short_At(data + start + 8);
  if ((bools | numbers | strings | items | tableSize) & 0x8000) return false;
  if (items < 2 * strings + bools + numbers) return false;
  const std::size_t offsets = Even(start + 10 + bools) + numbers * numberBytes;
  const std::size_t table = offsets + items * 2;
  const std::size_t end = table + tableSize;
  if (end > size) return false;
  // The values come first in the table, then the names of every
  // extended capability, their offsets counted from where the values end.
  std::size_t namesBase = 0;
  for (std::size_t i = 0; i < strings; ++i) {
    const std::int16_t offset = static_cast<std::int16_t>(Short_At(data + offsets + i * 2));
    if (offset < 0) continue;
    const std::size_t at = table + static_cast<std::size_t>(offset);
    const std::size_t length = Text_Length(data, at, end);
    if (length == end) return false;
    namesBase = std::max(namesBase, at + length + 1 - table);
  }
  const std::size_t nameLength = std::strlen(name);
  for (std::size_t i = 0; i < strings; ++i) {
    const std::int16_t value = static_cast<std::int16_t>(Short_At(data + offsets + i * 2));
    const std::size_t slot = strings + bools + numbers + i;
    const std::int16_t offset = static_cast<std::int16_t>(Short_At(data + offsets + slot * 2));
    if (value < 0 || offset < 0) continue;
    const std::size_t at = table + namesBase + static_cast<std::size_t>(offset);
    if (at >= end || Text_Length(data, at, end) != nameLength) continue;
    if (std::memcmp(data + at, name, nameLength) == 0) return true;
  }
  return false;
}

}  // namespace

bool Terminfo_Parse(const std::uint8_t* data, std::size_t size, TerminfoFactsRec& facts) {
  if (data == nullptr || size < HeaderBytes) return false;
  const std::uint16_t magic = Short_At(data);
  if (magic != MagicLegacy && magic != MagicWide) return false;
  const std::size_t numberBytes = magic == MagicWide ? 4 : 2;
  const std::size_t namesSize = Short_At(data + 2);
  const std::size_t boolCount = Short_At(data + 4);
  const std::size_t numCount = Short_At(data + 6);
  const std::size_t strCount = Short_At(data + 8);
  const std::size_t tableSize = Short_At(data + 10);
  // Each count is below 32768 (negative ones are malformed), so the sums
  // below cannot overflow.
  if ((namesSize | boolCount | numCount | strCount | tableSize) & 0x8000) return false;
  const std::size_t bools = HeaderBytes + namesSize;
  std::size_t numbers = bools + boolCount;
  if (numbers % 2 != 0) ++numbers;  // aligned to an even byte
  const std::size_t strings = numbers + numCount * numberBytes;
  const std::size_t table = strings + strCount * 2;
  if (table + tableSize > size) return false;

  TerminfoFactsRec read;
  read.Found = true;
  read.Path = facts.Path;
  read.ColourErase = BceIndex < boolCount && data[bools + BceIndex] == 1;
  if (ColorsIndex < numCount) {
    const std::uint8_t* n = data + numbers + ColorsIndex * numberBytes;
    std::int32_t value = static_cast<std::int16_t>(Short_At(n));
    if (numberBytes == 4) value = static_cast<std::int32_t>(Short_At(n) | (Short_At(n + 2) << 16));
    read.Colours = value >= 0 ? value : -1;
  }
  if (RepIndex < strCount) {
    const std::int16_t offset = static_cast<std::int16_t>(Short_At(data + strings + RepIndex * 2));
    const std::size_t length = sizeof RepForm - 1;
    if (offset >= 0 && static_cast<std::size_t>(offset) + length < tableSize) {
      const std::uint8_t* text = data + table + offset;
      read.Repeat = std::memcmp(text, RepForm, length) == 0 && text[length] == '\0';
    }
  }
  if (HpaIndex < strCount) {
    const std::int16_t offset = static_cast<std::int16_t>(Short_At(data + strings + HpaIndex * 2));
    read.ColumnAddress = offset >= 0 && static_cast<std::size_t>(offset) < tableSize;
  }
  read.CursorColourReset =
      Has_Extended_String(data, size, Even(table + tableSize), numberBytes, "Cr");
  facts = read;
  return true;
}

namespace {

// Reads one file of at most MaxEntryBytes and parses it.
bool Read_Entry(const std::string& path, TerminfoFactsRec& facts) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  static std::uint8_t buffer[MaxEntryBytes + 1];
  std::size_t size = 0;
  while (size < sizeof buffer) {
    const ssize_t got = ::read(fd, buffer + size, sizeof buffer - size);
    if (got <= 0) break;
    size += static_cast<std::size_t>(got);
  }
  ::close(fd);
  if (size > MaxEntryBytes) return false;
  facts.Path = path;
  return Terminfo_Parse(buffer, size, facts);
}

// An entry in one folder: under its first letter, or under that letter's
// code in hexadecimal (as on file systems without case).
bool Read_From_Folder(const std::string& folder, const char* term, TerminfoFactsRec& facts) {
  if (folder.empty()) return false;
  static constexpr char Hex[] = "0123456789abcdef";
  const auto first = static_cast<unsigned char>(term[0]);
  const std::string byLetter = folder + "/" + term[0] + "/" + term;
  const std::string byCode = folder + "/" + Hex[first >> 4] + Hex[first & 15] + "/" + term;
  return Read_Entry(byLetter, facts) || Read_Entry(byCode, facts);
}

}  // namespace

TerminfoFactsRec Terminfo_Lookup(const char* term) {
  TerminfoFactsRec facts;
  if (term == nullptr || term[0] == '\0' || term[0] == '.' || std::strchr(term, '/') != nullptr ||
      std::strlen(term) > 128) {
    return facts;
  }
  const char* terminfo = std::getenv("TERMINFO");
  if (terminfo && *terminfo && Read_From_Folder(terminfo, term, facts)) return facts;
  const char* home = std::getenv("HOME");
  if (home && *home && Read_From_Folder(std::string(home) + "/.terminfo", term, facts)) {
    return facts;
  }
  // TERMINFO_DIRS: folders separated by ':', an empty one meaning the
  // system's own, which come next anyway.
  if (const char* dirs = std::getenv("TERMINFO_DIRS")) {
    const std::string list = dirs;
    std::size_t start = 0;
    while (start <= list.size()) {
      std::size_t end = list.find(':', start);
      if (end == std::string::npos) end = list.size();
      if (Read_From_Folder(list.substr(start, end - start), term, facts)) return facts;
      start = end + 1;
    }
  }
  for (const char* folder : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"}) {
    if (Read_From_Folder(folder, term, facts)) return facts;
  }
  return TerminfoFactsRec{};
}

namespace {

bool In_Family(const char* term, std::initializer_list<const char*> families) {
  for (const char* family : families) {
    const std::size_t length = std::strlen(family);
    if (std::strncmp(term, family, length) == 0 && (term[length] == '\0' || term[length] == '-')) {
      return true;
    }
  }
  return false;
}

}  // namespace

TerminalFactsRec Find_Terminal_Facts(const char* term) {
  TerminalFactsRec facts;
  facts.Entry = Terminfo_Lookup(term);
  if (In_Family(term, {"tmux"})) {
    // tmux fills what it erases with the current background, though its
    // entries have no bce.
    facts.ColourErase = true;
    facts.EraseSource = "tmux, whose terminfo entry leaves it out";
  } else if (facts.Entry.Found) {
    facts.ColourErase = facts.Entry.ColourErase;
    facts.EraseSource = "terminfo";
  } else {
    // No entry here: the families that erase in colour in every variant
    // (not kitty, nor GNU screen unless told to).
    facts.ColourErase = In_Family(term, {"xterm", "vte", "gnome", "konsole", "linux", "st", "rxvt",
                                         "alacritty", "foot", "putty", "wezterm", "mlterm"});
    facts.EraseSource = "the program's list; TERM has no terminfo entry here";
  }
  // REP only where the entry says so: without it every character goes out.
  facts.Repeat = facts.Entry.Found && facts.Entry.Repeat;
  facts.CursorColourReset = facts.Entry.Found && facts.Entry.CursorColourReset;
  // Moves within a row by CHA unless the entry leaves it out.
  facts.ColumnAddress = !facts.Entry.Found || facts.Entry.ColumnAddress;
  facts.LateCursorColour = In_Family(term, {"alacritty"});
  // mlterm draws its underline and bar cursors in its default foreground,
  // unseen on a dark field: there the cursor is always the block.
  const char* mlterm = std::getenv("MLTERM");
  facts.BlockCursor = In_Family(term, {"mlterm"}) || (mlterm && *mlterm);
  return facts;
}
