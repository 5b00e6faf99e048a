// The compiled terminfo reader: entries built byte by byte as term(5) lays
// them out, the ways an entry can be cut or lie, and the search path.
#include "console/terminal/posix/terminfo_entry.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/scratch_folder.h"

namespace {

constexpr const char* XtermRep = "%p1%c\x1b[%p2%{1}%-%db";

struct EntryShape {
  bool Wide = false;       // 32-bit numbers
  std::size_t Bools = 29;  // through bce
  bool Bce = true;
  std::size_t Numbers = 14;  // through colors
  int Colours = 256;
  std::size_t Strings = 122;   // through rep
  std::string Rep = XtermRep;  // empty: absent
  std::string Names = "xtest|a terminal for the tests";
};

void Put_Short(std::vector<std::uint8_t>& out, int value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

// A compiled entry: header, names, booleans, the even-byte pad, numbers,
// string offsets (all absent but rep) and the string table.
std::vector<std::uint8_t> Build_Entry(const EntryShape& shape) {
  std::string table;
  int repOffset = -1;
  if (!shape.Rep.empty()) {
    table = "\x1b[H";  // another string before it
    table += '\0';
    repOffset = static_cast<int>(table.size());
    table += shape.Rep;
    table += '\0';
  }
  std::vector<std::uint8_t> out;
  Put_Short(out, shape.Wide ? 01036 : 0432);
  Put_Short(out, static_cast<int>(shape.Names.size() + 1));
  Put_Short(out, static_cast<int>(shape.Bools));
  Put_Short(out, static_cast<int>(shape.Numbers));
  Put_Short(out, static_cast<int>(shape.Strings));
  Put_Short(out, static_cast<int>(table.size()));
  out.insert(out.end(), shape.Names.begin(), shape.Names.end());
  out.push_back(0);
  for (std::size_t i = 0; i < shape.Bools; ++i) out.push_back(i == 28 ? shape.Bce : i == 1);
  if (out.size() % 2 != 0) out.push_back(0);
  for (std::size_t i = 0; i < shape.Numbers; ++i) {
    const int value = i == 13 ? shape.Colours : i == 0 ? 80 : -1;
    Put_Short(out, value);
    if (shape.Wide) Put_Short(out, value >> 16);
  }
  for (std::size_t i = 0; i < shape.Strings; ++i) Put_Short(out, i == 121 ? repOffset : -1);
  out.insert(out.end(), table.begin(), table.end());
  return out;
}

TEST(Terminfo, TheFactsOfAnEntryAreRead) {
  struct Case {
    const char* Label;
    EntryShape Shape;
    bool Bce, Rep;
    int Colours;
  };
  EntryShape noBce;
  noBce.Bce = false;
  EntryShape wide;
  wide.Wide = true;
  wide.Colours = 0x1000000;
  EntryShape shortBools;  // an entry whose booleans end before bce
  shortBools.Bools = 28;
  EntryShape oddNames;  // the pad byte before the numbers
  oddNames.Names = "xt|x";
  EntryShape otherRep;  // a rep the renderer does not write
  otherRep.Rep = "%p1%c%p2%d";
  EntryShape noRep;
  noRep.Rep = "";
  EntryShape fewStrings;
  fewStrings.Strings = 100;
  EntryShape fewNumbers;
  fewNumbers.Numbers = 8;
  const Case cases[] = {
      {"xterm-like", EntryShape{}, true, true, 256},
      {"GNU screen-like: no bce", noBce, false, true, 256},
      {"32-bit numbers", wide, true, true, 0x1000000},
      {"booleans before bce only", shortBools, false, true, 256},
      {"odd names", oddNames, true, true, 256},
      {"another rep", otherRep, true, false, 256},
      {"no rep", noRep, true, false, 256},
      {"strings before rep only", fewStrings, true, false, 256},
      {"no colours", fewNumbers, true, true, -1},
  };
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> entry = Build_Entry(c.Shape);
    TerminfoFactsRec facts;
    ASSERT_TRUE(Terminfo_Parse(entry.data(), entry.size(), facts)) << c.Label;
    EXPECT_TRUE(facts.Found) << c.Label;
    EXPECT_EQ(facts.ColourErase, c.Bce) << c.Label;
    EXPECT_EQ(facts.Repeat, c.Rep) << c.Label;
    EXPECT_EQ(facts.Colours, c.Colours) << c.Label;
  }
}

// Every cut of an entry, a wrong magic number and sizes that point past the
// end are no entry: nothing outside the data is read (the sanitizers watch).
TEST(Terminfo, AnEntryThatIsNotWholeIsNoEntry) {
  const std::vector<std::uint8_t> entry = Build_Entry(EntryShape{});
  for (std::size_t size = 0; size < entry.size(); ++size) {
    const std::vector<std::uint8_t> cut(entry.begin(), entry.begin() + size);
    TerminfoFactsRec facts;
    EXPECT_FALSE(Terminfo_Parse(cut.data(), cut.size(), facts)) << size;
    EXPECT_FALSE(facts.Found);
  }
  std::vector<std::uint8_t> magic = entry;
  magic[0] = 0x1B;
  TerminfoFactsRec facts;
  EXPECT_FALSE(Terminfo_Parse(magic.data(), magic.size(), facts));
  for (const std::size_t field : {2u, 4u, 6u, 8u, 10u}) {
    std::vector<std::uint8_t> lying = entry;
    lying[field + 1] = 0x7F;  // a count far past the end
    EXPECT_FALSE(Terminfo_Parse(lying.data(), lying.size(), facts)) << field;
    lying[field + 1] = 0xFF;  // a negative count
    EXPECT_FALSE(Terminfo_Parse(lying.data(), lying.size(), facts)) << field;
  }
  EXPECT_FALSE(Terminfo_Parse(nullptr, 100, facts));
  // A rep offset past the table, or one whose text runs to the table's end
  // without its terminating zero.
  std::vector<std::uint8_t> past = entry;
  const std::size_t repSlot = past.size() - (4 + std::string(XtermRep).size() + 1) - 2;
  past[repSlot] = 0x40;
  ASSERT_TRUE(Terminfo_Parse(past.data(), past.size(), facts));
  EXPECT_FALSE(facts.Repeat);
  std::vector<std::uint8_t> unended = entry;
  unended.back() = 'x';
  ASSERT_TRUE(Terminfo_Parse(unended.data(), unended.size(), facts));
  EXPECT_FALSE(facts.Repeat);
}

// Bytes placed at the very end of a readable page, the page after it not
// readable: a read past the end is a crash in every build, not only under
// the sanitizers.
class GuardedBytesRec {
 public:
  explicit GuardedBytesRec(const std::vector<std::uint8_t>& bytes) {
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    Pages = (bytes.size() + page - 1) / page * page + page;
    void* memory =
        ::mmap(nullptr, Pages, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) std::abort();
    Memory = static_cast<std::uint8_t*>(memory);
    ::mprotect(Memory + Pages - page, page, PROT_NONE);
    Data = Memory + Pages - page - bytes.size();
    std::copy(bytes.begin(), bytes.end(), Data);
  }
  ~GuardedBytesRec() { ::munmap(Memory, Pages); }
  GuardedBytesRec(const GuardedBytesRec&) = delete;
  GuardedBytesRec& operator=(const GuardedBytesRec&) = delete;
  std::uint8_t* Data = nullptr;

 private:
  std::uint8_t* Memory = nullptr;
  std::size_t Pages = 0;
};

// The extended part after the standard one (term(5)'s user-defined
// capabilities): its header of five counts, the booleans, the even-byte
// pad, the numbers, the offsets of the string values, the offsets of all
// the names, then the values and the names. A value of "" is absent (-1).
struct ExtendedShape {
  std::vector<std::string> Bools;
  std::vector<std::pair<std::string, std::string>> Strings;  // name, value
  int ItemsLess = 0;       // the count of items told short by this many
  int TableMore = 0;       // the table's size told long by this many
  int NameOffsetMore = 0;  // the last name's offset told past its place
};

std::vector<std::uint8_t> Build_Extended_Entry(const ExtendedShape& shape) {
  EntryShape standard;
  standard.Rep = "";  // no table: the extended part starts on the even byte after the offsets
  std::vector<std::uint8_t> out = Build_Entry(standard);
  if (out.size() % 2 != 0) out.push_back(0);
  std::string values, names;
  std::vector<int> valueOffsets, nameOffsets;
  for (const auto& [name, value] : shape.Strings) {
    valueOffsets.push_back(value.empty() ? -1 : static_cast<int>(values.size()));
    if (!value.empty()) values += value + '\0';
  }
  for (const std::string& name : shape.Bools) {
    nameOffsets.push_back(static_cast<int>(names.size()));
    names += name + '\0';
  }
  for (const auto& [name, value] : shape.Strings) {
    nameOffsets.push_back(static_cast<int>(names.size()));
    names += name + '\0';
  }
  if (!nameOffsets.empty()) nameOffsets.back() += shape.NameOffsetMore;
  const int items = static_cast<int>(valueOffsets.size() + nameOffsets.size()) - shape.ItemsLess;
  Put_Short(out, static_cast<int>(shape.Bools.size()));
  Put_Short(out, 0);
  Put_Short(out, static_cast<int>(shape.Strings.size()));
  Put_Short(out, items);
  Put_Short(out, static_cast<int>(values.size() + names.size()) + shape.TableMore);
  for (std::size_t i = 0; i < shape.Bools.size(); ++i) out.push_back(1);
  if (out.size() % 2 != 0) out.push_back(0);
  for (const int offset : valueOffsets) Put_Short(out, offset);
  for (const int offset : nameOffsets) Put_Short(out, offset);
  out.insert(out.end(), values.begin(), values.end());
  out.insert(out.end(), names.begin(), names.end());
  return out;
}

// Cr, the reset of the cursor's colour, is read from the extended part
// only where that part is whole and tells the truth about itself; nothing
// outside the entry is read (the entry ends where a page does).
TEST(Terminfo, TheExtendedPartIsReadOnlyWhereItIsWhole) {
  const std::pair<std::string, std::string> cr{"Cr", "\x1b]112\a"};
  const std::pair<std::string, std::string> cs{"Cs", "\x1b]12;%p1%s\a"};
  struct Case {
    const char* Label;
    ExtendedShape Shape;
    bool Reset;
  };
  const Case cases[] = {
      {"Cr among the strings", {{"AX"}, {cs, cr}}, true},
      {"Cr alone", {{}, {cr}}, true},
      {"no Cr", {{"AX"}, {cs}}, false},
      {"Cr as a boolean", {{"Cr"}, {cs}}, false},
      {"Cr without a value", {{}, {cs, {"Cr", ""}}}, false},
      {"a longer name", {{}, {{"Crx", "\x1b]112\a"}}}, false},
      {"a shorter name", {{}, {{"C", "\x1b]112\a"}}}, false},
      // More strings than the items told: the names would be read from
      // where the values are, or past the entry.
      {"one item short", {{"AX"}, {cs, cr}, 1}, false},
      {"no items for the names", {{}, {cr}, 1}, false},
      {"a table told past the end", {{}, {cr}, 0, 1}, false},
      {"a name's offset past the table", {{}, {cs, cr}, 0, 0, 40}, false},
  };
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> bytes = Build_Extended_Entry(c.Shape);
    const GuardedBytesRec entry(bytes);
    TerminfoFactsRec facts;
    ASSERT_TRUE(Terminfo_Parse(entry.Data, bytes.size(), facts)) << c.Label;
    EXPECT_TRUE(facts.ColourErase) << c.Label << ": the standard part is read all the same";
    EXPECT_EQ(facts.CursorColourReset, c.Reset) << c.Label;
  }
  // The smallest entry with an extended header: 12 bytes of header with
  // every count 0, and after it a header that tells one string and no
  // items, and that string's absent value: its name's offset would be
  // after the end of the 24 bytes.
  std::vector<std::uint8_t> smallest;
  for (const int value : {0432, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, -1}) Put_Short(smallest, value);
  ASSERT_EQ(smallest.size(), 24u);
  const GuardedBytesRec entry(smallest);
  TerminfoFactsRec facts;
  ASSERT_TRUE(Terminfo_Parse(entry.Data, smallest.size(), facts));
  EXPECT_FALSE(facts.CursorColourReset);
}

void Write_Entry(const std::filesystem::path& path, const EntryShape& shape) {
  std::filesystem::create_directories(path.parent_path());
  const std::vector<std::uint8_t> entry = Build_Entry(shape);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(entry.data()),
             static_cast<std::streamsize>(entry.size()));
}

// The search path of the terminfo library: $TERMINFO first, then
// $TERMINFO_DIRS in its order; the letter folder or the hexadecimal one; a
// name that could leave the folder is not looked up.
TEST(Terminfo, TheEntryIsFoundWhereTheLibraryLooks) {
  ScratchFolderRec scratch("vn-terminfo");
  EntryShape noBce;
  noBce.Bce = false;
  Write_Entry(scratch.Path / "first/x/xtest", noBce);
  Write_Entry(scratch.Path / "second/x/xtest", EntryShape{});
  Write_Entry(scratch.Path / "second/79/ytest", EntryShape{});  // 'y' is 0x79
  Write_Entry(scratch.Path / "x/evil", EntryShape{});
  const std::string first = (scratch.Path / "first").string();
  const std::string second = (scratch.Path / "second").string();
  ::setenv("HOME", scratch.Path.c_str(), 1);
  ::unsetenv("TERMINFO");
  ::setenv("TERMINFO_DIRS", (":" + first + ":" + second).c_str(), 1);
  TerminfoFactsRec facts = Terminfo_Lookup("xtest");
  EXPECT_TRUE(facts.Found);
  EXPECT_FALSE(facts.ColourErase) << "the first folder of the list wins";
  EXPECT_EQ(facts.Path, first + "/x/xtest");
  EXPECT_TRUE(Terminfo_Lookup("ytest").Found);
  ::setenv("TERMINFO", second.c_str(), 1);
  EXPECT_TRUE(Terminfo_Lookup("xtest").ColourErase) << "TERMINFO comes first";
  ::setenv("TERMINFO", (scratch.Path / "second/x").c_str(), 1);
  for (const char* name : {"../x/evil", "x/evil", ".", "..", "", "no-such-terminal"}) {
    EXPECT_FALSE(Terminfo_Lookup(name).Found) << name;
  }
  EXPECT_FALSE(Terminfo_Lookup(nullptr).Found);
  ::unsetenv("TERMINFO");
  ::unsetenv("TERMINFO_DIRS");
}

// The system's own entries, where they are installed: GNU screen's has no
// bce (its erased areas are the outer terminal's background), xterm's has
// bce and the rep the renderer writes.
TEST(Terminfo, TheSystemsEntriesSayWhatTheTerminalsDo) {
  ::unsetenv("TERMINFO");
  ::unsetenv("TERMINFO_DIRS");
  const TerminfoFactsRec screen = Terminfo_Lookup("screen");
  const TerminfoFactsRec xterm = Terminfo_Lookup("xterm-256color");
  if (!screen.Found || !xterm.Found) GTEST_SKIP() << "no terminfo entries for screen and xterm";
  EXPECT_FALSE(screen.ColourErase);
  EXPECT_FALSE(screen.Repeat);
  EXPECT_TRUE(xterm.ColourErase);
  EXPECT_TRUE(xterm.Repeat);
  EXPECT_EQ(xterm.Colours, 256);
  // Cr, the reset of the cursor's colour, is one of the extended
  // capabilities: xterm's entry has it, screen's not.
  EXPECT_TRUE(xterm.CursorColourReset);
  EXPECT_FALSE(screen.CursorColourReset);
  // hpa, the move within a row (CHA): Emacs's term.el, whose eterm-color
  // leaves it out, takes CHA one column too far.
  EXPECT_TRUE(xterm.ColumnAddress);
  EXPECT_TRUE(screen.ColumnAddress);
  const TerminfoFactsRec eterm = Terminfo_Lookup("eterm-color");
  if (eterm.Found) {
    EXPECT_FALSE(eterm.ColumnAddress);
    EXPECT_FALSE(Find_Terminal_Facts("eterm-color").ColumnAddress);
  }
  EXPECT_TRUE(Find_Terminal_Facts("no-such-terminal").ColumnAddress) << "no entry: CHA";
  // Every cut of a real entry with extended capabilities reads nothing
  // outside it, and once the standard part is whole it is an entry.
  const std::string bytes = Read_File(xterm.Path);
  ASSERT_FALSE(bytes.empty());
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  for (std::size_t size = 0; size <= bytes.size(); ++size) {
    std::vector<std::uint8_t> cut(data, data + size);  // its own block, for the sanitizers
    TerminfoFactsRec facts;
    if (Terminfo_Parse(cut.data(), cut.size(), facts)) {
      EXPECT_TRUE(facts.ColourErase) << size;
      EXPECT_EQ(facts.CursorColourReset, size == bytes.size()) << size;
    }
  }
}

// The facts the renderer uses: the entry where there is one (GNU screen:
// no colour erase, whatever the program's list once said), tmux erasing in
// colour whatever its entry says, the list only for a TERM without an
// entry (kitty does not erase in colour), REP only from an entry.
TEST(Terminfo, TheRendererTakesTheEntryAndTheListOnlyWhereItMustNot) {
  ScratchFolderRec scratch("vn-terminfo-facts");
  EntryShape noBce;
  noBce.Bce = false;
  noBce.Rep = "";
  Write_Entry(scratch.Path / "s/screen-256color", noBce);
  Write_Entry(scratch.Path / "t/tmux-256color", noBce);
  Write_Entry(scratch.Path / "x/xterm-256color", EntryShape{});
  Write_Entry(scratch.Path / "x/xterm-nobce", noBce);  // the entry wins over the list
  ::setenv("TERMINFO", scratch.Path.c_str(), 1);
  ::setenv("HOME", scratch.Path.c_str(), 1);
  ::setenv("TERMINFO_DIRS", scratch.Path.c_str(), 1);
  ::unsetenv("MLTERM");
  struct Case {
    const char* Term;
    bool Erase, Repeat, Block;
    bool LateColour = false;  // tells its cursor colour as it is when it replies
  };
  const Case cases[] = {
      {"screen-256color", false, false, false},
      {"tmux-256color", true, false, false},
      {"xterm-256color", true, true, false},
      {"xterm-nobce", false, false, false},
      {"kitty", false, false, false},
      {"st-256color", true, false, false},
      {"mlterm", true, false, true},
      {"xterm-kitty", true, false, false},
      {"vt100", false, false, false},
      {"alacritty", true, false, false, true},
      {"alacritty-direct", true, false, false, true},
  };
  for (const Case& c : cases) {
    // Only the scratch folder is searched where it has the entry; the
    // others must come from no folder at all.
    const TerminalFactsRec facts = Find_Terminal_Facts(c.Term);
    if (!facts.Entry.Found || facts.Entry.Path.rfind(scratch.Path.string(), 0) == 0) {
      EXPECT_EQ(facts.ColourErase, c.Erase) << c.Term;
      EXPECT_EQ(facts.Repeat, c.Repeat) << c.Term;
    }
    EXPECT_EQ(facts.BlockCursor, c.Block) << c.Term;
    EXPECT_EQ(facts.LateCursorColour, c.LateColour) << c.Term;
  }
  ::setenv("MLTERM", "3.9.0", 1);  // mlterm started as xterm
  EXPECT_TRUE(Find_Terminal_Facts("xterm-256color").BlockCursor);
  ::unsetenv("MLTERM");
  ::unsetenv("TERMINFO");
  ::unsetenv("TERMINFO_DIRS");
}

}  // namespace
