#include "console/terminal/terminal_input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "console/pc/pc_keys.h"
#include "tests/support/fixture_tables.h"
#include "tests/support/input_event_text.h"

namespace {

// ---------------------------------------------------------------- helpers

std::vector<std::string> Describe(const std::vector<InputEventRec>& events) {
  std::vector<std::string> texts;
  for (const InputEventRec& event : events) texts.push_back(Describe(event));
  return texts;
}

std::string Key(int ch, int scan) {
  return "key " + std::to_string(ch) + "/" + std::to_string(scan);
}
std::string Ext(int scan) { return Key(0, scan); }
std::string Mouse(const char* button, const char* what, int col, int row) {
  return std::string("mouse ") + button + " " + what + " " + std::to_string(col) + "," +
         std::to_string(row);
}

using Keys = std::vector<std::string>;

void Feed(InputDecoderRec& decoder, const std::string& bytes, std::vector<InputEventRec>& out) {
  Decoder_Feed(decoder, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), out);
}

// The whole stream in one read, then the wait running out if something is
// left pending.
Keys Decode(const std::string& bytes) {
  InputDecoderRec decoder;
  std::vector<InputEventRec> out;
  Feed(decoder, bytes, out);
  if (Decoder_Wait_Ms(decoder) >= 0) Decoder_Expire(decoder, out);
  return Describe(out);
}

// The same stream in reads of the given sizes (the rest in a last read).
Keys Decode_In_Pieces(const std::string& bytes, const std::vector<std::size_t>& sizes) {
  InputDecoderRec decoder;
  std::vector<InputEventRec> out;
  std::size_t at = 0;
  for (std::size_t size : sizes) {
    if (at >= bytes.size()) break;
    size = std::min(size, bytes.size() - at);
    Feed(decoder, bytes.substr(at, size), out);
    at += size;
  }
  Feed(decoder, bytes.substr(at), out);
  if (Decoder_Wait_Ms(decoder) >= 0) Decoder_Expire(decoder, out);
  return Describe(out);
}

// Cutting the stream in two at every byte, and feeding it byte by byte, gives
// what the whole stream gives.
void Expect_Same_At_Every_Cut(const std::string& bytes, const Keys& expected,
                              const std::string& label) {
  for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
    ASSERT_EQ(Decode_In_Pieces(bytes, {cut}), expected) << label << ", cut at byte " << cut;
  }
  ASSERT_EQ(Decode_In_Pieces(bytes, std::vector<std::size_t>(bytes.size(), 1)), expected)
      << label << ", byte by byte";
}

// Terminfo notation: \E or \e ESC, ^X control, ^? DEL, \^ \\ \, \: themselves,
// \n \r \t \b \f \s, \0 and three-digit octal.
std::string From_Terminfo(const std::string& text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '^' && i + 1 < text.size()) {
      const char n = text[++i];
      bytes += n == '?' ? '\x7f' : static_cast<char>(n & 0x1F);
    } else if (c == '\\' && i + 1 < text.size()) {
      const char n = text[++i];
      switch (n) {
        case 'E':
        case 'e':
          bytes += '\x1b';
          break;
        case 'n':
          bytes += '\n';
          break;
        case 'r':
          bytes += '\r';
          break;
        case 't':
          bytes += '\t';
          break;
        case 'b':
          bytes += '\b';
          break;
        case 'f':
          bytes += '\f';
          break;
        case 's':
          bytes += ' ';
          break;
        default:
          if (n >= '0' && n <= '7') {
            int value = n - '0';
            for (int d = 0;
                 d < 2 && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '7'; ++d) {
              value = value * 8 + (text[++i] - '0');
            }
            bytes += static_cast<char>(value == 0 ? 0x80 : value);
          } else {
            bytes += n;  // \^ \\ \, \:
          }
      }
    } else {
      bytes += c;
    }
  }
  return bytes;
}

std::string Utf8(std::uint32_t cp) {
  std::string s;
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | (cp >> 6));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (cp >> 18));
    s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return s;
}

// The PC keyboard's rows (US layout): the scan code of each key's first
// character, unshifted and shifted.
struct KeyboardRowRec {
  std::uint8_t FirstScan;
  const char* Plain;
  const char* Shifted;
};
const KeyboardRowRec KeyboardRows[] = {
    {2, "1234567890-=", "!@#$%^&*()_+"},
    {16, "qwertyuiop[]", "QWERTYUIOP{}"},
    {30, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
    {43, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
};

int Scan_Of(char ch) {
  if (ch == ' ') return 57;
  for (const KeyboardRowRec& row : KeyboardRows) {
    for (int i = 0; row.Plain[i] != 0; ++i) {
      if (row.Plain[i] == ch || row.Shifted[i] == ch) return row.FirstScan + i;
    }
  }
  return -1;
}

// ---------------------------------------------------------------- reference fixtures

struct FixtureRowRec {
  std::string Terminal, Name, Bytes, Expected;
  bool LoneEsc = false, AfterSmkx = false;
};

std::vector<FixtureRowRec> Terminal_Key_Rows() {
  std::vector<FixtureRowRec> rows;
  for (const auto& fields : Read_Reference_Table("terminal-keys.tsv")) {
    if (fields.size() < 6) continue;
    FixtureRowRec row;
    row.Terminal = fields[0];
    row.Name = fields[1];
    row.LoneEsc = fields[3] == "\\E (alone)";
    row.Bytes = row.LoneEsc ? std::string("\x1b") : From_Terminfo(fields[3]);
    row.Expected = Key(std::stoi(fields[4]), std::stoi(fields[5]));
    row.AfterSmkx = fields.size() > 6 && fields[6] == "after smkx";
    rows.push_back(row);
  }
  return rows;
}

TEST(TerminalInputTest, EveryTerminalKeyOfTheReferenceTableGivesItsPcKeystroke) {
  const std::vector<FixtureRowRec> rows = Terminal_Key_Rows();
  ASSERT_GT(rows.size(), 500u) << "terminal-keys.tsv not found or short";
  for (const FixtureRowRec& row : rows) {
    const std::string label = row.Terminal + " " + row.Name;
    InputDecoderRec decoder;
    std::vector<InputEventRec> out;
    Feed(decoder, row.Bytes, out);
    if (row.LoneEsc) {
      EXPECT_TRUE(out.empty()) << label;
      EXPECT_EQ(Decoder_Wait_Ms(decoder), LoneEscWaitMs) << label;
      Decoder_Expire(decoder, out);
    }
    EXPECT_EQ(Decoder_Wait_Ms(decoder), -1) << label << ": something left pending";
    EXPECT_EQ(Describe(out), Keys{row.Expected}) << label;
    if (row.AfterSmkx) {  // the same key outside application mode: ESC [ and the final
      ASSERT_EQ(row.Bytes.substr(0, 2), "\x1bO") << label;
      EXPECT_EQ(Decode("\x1b[" + row.Bytes.substr(2)), Keys{row.Expected}) << label;
    }
  }
}

TEST(TerminalInputTest, EachTerminalsKeysInOneStreamDecodeTheSameHoweverTheStreamIsCut) {
  std::map<std::string, std::pair<std::string, Keys>> streams;
  for (const FixtureRowRec& row : Terminal_Key_Rows()) {
    if (row.LoneEsc) continue;  // needs the wait to run out
    auto& [bytes, keys] = streams[row.Terminal];
    bytes += row.Bytes;
    keys.push_back(row.Expected);
  }
  ASSERT_GE(streams.size(), 12u);
  for (const auto& [terminal, stream] : streams) {
    ASSERT_EQ(Decode(stream.first), stream.second) << terminal;
    Expect_Same_At_Every_Cut(stream.first, stream.second, terminal);
  }
}

// Code page 437's upper half shares its codes with the mouse events and the
// extended keys: a typed or pasted character of the code page must never
// reach the PC as its byte, where it would move, erase or finish the form.
TEST(TerminalInputTest, CharactersAbove127AreUntypableWhateverTheyAre) {
  const auto rows = Read_Reference_Table("cp437-unicode.tsv");
  ASSERT_EQ(rows.size(), 256u) << "cp437-unicode.tsv not found or short";
  const std::string untypable = Key(UntypableKeystroke.Char, UntypableKeystroke.Scan);
  for (const auto& fields : rows) {
    ASSERT_GE(fields.size(), 2u);
    const std::uint32_t cp = std::stoul(fields[1].substr(2), nullptr, 16);
    if (cp < 0x80) continue;
    const std::string label = fields[0] + " " + fields[1];
    EXPECT_EQ(Decode(Utf8(cp)), Keys{untypable}) << label;
    EXPECT_EQ(Decode("\x1b[200~" + Utf8(cp) + "\x1b[201~"), Keys{untypable}) << "pasted " << label;
  }
  // Characters the code page does not have are no different.
  for (const std::uint32_t cp : {0xA0u, 0x20ACu, 0x1F600u, 0x263Au}) {
    EXPECT_EQ(Decode(Utf8(cp) + "z"), (Keys{untypable, Key('z', 44)})) << cp;
  }
  // That a form refuses the code is FormsKeys.OnlyPrintableKeysAreTyped's to show.
}

// ---------------------------------------------------------------- plain bytes

TEST(TerminalInputTest, PrintableAsciiTypesTheCharacterWithTheScanCodeOfItsKey) {
  for (int ch = 0x20; ch <= 0x7E; ++ch) {
    const int scan = Scan_Of(static_cast<char>(ch));
    ASSERT_GT(scan, 0) << "no key for " << ch;
    EXPECT_EQ(Decode(std::string(1, static_cast<char>(ch))), Keys{Key(ch, scan)}) << ch;
  }
}

TEST(TerminalInputTest, ControlBytesGiveTheirPcKeysAndTheTwoEvents) {
  struct Case {
    std::string Bytes;
    Keys Expected;
  };
  const Case cases[] = {
      {"\r", {Key(13, 28)}},      {"\n", {Key(13, 28)}},
      {"\x1bOM", {Key(13, 28)}},  {"\t", {Key(9, 15)}},
      {"\x7f", {Key(8, 14)}},     {"\b", {Key(8, 14)}},
      {"\x03", {"break"}},        {"\x1a", {"suspend"}},
      {"\x01", {Key(1, 30)}},     {"\x05", {Key(5, 18)}},
      {"\x04", {Key(4, 32)}},     {"\x18", {Key(24, 45)}},
      {"\x19", {Key(25, 21)}},    {"\x0b", {Key(11, 37)}},
      {"\x0c", {Key(12, 38)}},    {"\x0e", {Key(14, 49)}},
      {"\x11", {Key(17, 16)}},    {"\x1d", {Key(29, 27)}},
      {std::string(1, '\0'), {}}, {"a\x03z", {Key('a', 30), "break", Key('z', 44)}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Decode(c.Bytes), c.Expected) << testing::PrintToString(c.Bytes);
  // Every Ctrl-letter apart from those with keys of their own (H Backspace,
  // I Tab, J and M Enter) and the two events (C and Z).
  for (char letter = 'a'; letter <= 'z'; ++letter) {
    if (std::string("chijmz").find(letter) != std::string::npos) continue;
    const int code = letter - 'a' + 1;
    EXPECT_EQ(Decode(std::string(1, static_cast<char>(code))), Keys{Key(code, Scan_Of(letter))})
        << "Ctrl-" << letter;
  }
}

// ---------------------------------------------------------------- Esc and Alt

TEST(TerminalInputTest, AltWithALetterDigitMinusOrEqualsComesAsAnEscPrefix) {
  for (char letter = 'a'; letter <= 'z'; ++letter) {
    EXPECT_EQ(Decode(std::string("\x1b") + letter), Keys{Ext(Scan_Of(letter))}) << letter;
    const char upper = static_cast<char>(letter - 'a' + 'A');
    if (upper == 'O' || upper == 'P') continue;  // SS3 and DCS introducers
    EXPECT_EQ(Decode(std::string("\x1b") + upper), Keys{Ext(Scan_Of(letter))}) << upper;
  }
  // Alt-1 to Alt-8 are 120-127, Alt-9, Alt-0, Alt-minus, Alt-equals 128-131.
  const std::string keys = "1234567890-=";
  for (std::size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(Decode(std::string("\x1b") + keys[i]), Keys{Ext(120 + static_cast<int>(i))})
        << keys[i];
  }
}

TEST(TerminalInputTest, ALoneEscWaitsBrieflyThenIsTheEscKey) {
  InputDecoderRec decoder;
  std::vector<InputEventRec> out;
  EXPECT_EQ(Decoder_Wait_Ms(decoder), -1);
  Feed(decoder, "\x1b", out);
  EXPECT_TRUE(out.empty());
  const int wait = Decoder_Wait_Ms(decoder);
  EXPECT_GE(wait, 25);
  EXPECT_LE(wait, 50);
  Decoder_Expire(decoder, out);
  EXPECT_EQ(Describe(out), Keys{Key(27, 1)});
  EXPECT_EQ(Decoder_Wait_Ms(decoder), -1);

  // The next byte in time makes it Alt with that key instead.
  out.clear();
  Feed(decoder, "\x1b", out);
  Feed(decoder, "x", out);
  EXPECT_EQ(Describe(out), Keys{Ext(45)});
}

TEST(TerminalInputTest, GnuScreensDoubledEscIsOneEscUnlessASequenceFollows) {
  struct Case {
    std::string Bytes;
    Keys Expected;
  };
  const Case cases[] = {
      {"\x1b\x1b", {Key(27, 1)}},
      {"\x1b\x1bx", {Key(27, 1), Key('x', 45)}},
      {"\x1b\x1b\r", {Key(27, 1), Key(13, 28)}},
      {"\x1b\x1b\x1b", {Key(27, 1), Key(27, 1)}},
      // Alt with a key that has an Alt form on the PC, and one that has none.
      {"\x1b\x1bOP", {Ext(104)}},
      {"\x1b\x1b[21~", {Ext(113)}},
      {"\x1b\x1b[A", {Ext(72)}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Decode(c.Bytes), c.Expected) << testing::PrintToString(c.Bytes);

  InputDecoderRec decoder;
  std::vector<InputEventRec> out;
  Feed(decoder, "\x1b\x1b", out);
  EXPECT_EQ(Decoder_Wait_Ms(decoder), LoneEscWaitMs);
}

// ---------------------------------------------------------------- modifiers

TEST(TerminalInputTest, TheStrongestModifierWinsAndAMissingVariantGivesThePlainKey) {
  // The xterm modifier parameter: 1 + (1 Shift, 2 Alt, 4 Ctrl).
  struct Case {
    std::string Prefix, Final;
    int Plain, Shift, Ctrl, Alt;  // PC scan codes; the variants from the scan-code table
  };
  const Case keys[] = {
      {"\x1b[1;", "P", 59, 84, 94, 104},     {"\x1b[15;", "~", 63, 88, 98, 108},
      {"\x1b[21;", "~", 68, 93, 103, 113},   {"\x1b[23;", "~", 133, 135, 137, 139},
      {"\x1b[24;", "~", 134, 136, 138, 140}, {"\x1b[1;", "D", 75, 75, 115, 75},
      {"\x1b[1;", "C", 77, 77, 116, 77},     {"\x1b[1;", "H", 71, 71, 119, 71},
      {"\x1b[1;", "F", 79, 79, 117, 79},     {"\x1b[5;", "~", 73, 73, 132, 73},
      {"\x1b[6;", "~", 81, 81, 118, 81},     {"\x1b[1;", "A", 72, 72, 72, 72},
      {"\x1b[3;", "~", 83, 83, 83, 83},      {"\x1bO1;", "S", 62, 87, 97, 107},
  };
  for (const Case& k : keys) {
    for (int mods = 0; mods <= 7; ++mods) {
      const int scan = (mods & 2) ? k.Alt : (mods & 4) ? k.Ctrl : (mods & 1) ? k.Shift : k.Plain;
      const std::string bytes = k.Prefix + std::to_string(mods + 1) + k.Final;
      EXPECT_EQ(Decode(bytes), Keys{Ext(scan)}) << testing::PrintToString(bytes);
    }
  }
}

// ---------------------------------------------------------------- per-terminal streams

struct StreamCase {
  const char* Terminal;
  std::string Bytes;
  Keys Expected;
};

// Forms that the reference table does not hold: konsole (its keytab), the
// modifier and Alt forms of rxvt and the Linux console, GNU screen's doubled
// Esc, mouse reports and pastes.
std::vector<StreamCase> Stream_Cases() {
  return {
      {"konsole",
       "\x1b[A\x1bOB\x1b[H\x1b[F\x1bO2P\x1bO5Q\x1bO3R\x1b[1;5H\x1b[1;6D\x1b[1;7D\x1b[1;2A\x7f\x1bx",
       {Ext(72), Ext(80), Ext(71), Ext(79), Ext(84), Ext(95), Ext(106), Ext(119), Ext(115), Ext(75),
        Ext(72), Key(8, 14), Ext(45)}},
      {"xterm",
       "\x1b[1;5P\x1b[1;3D\x1b[2;5~\x1b[3;2~\x1b[Z\x1b\t",
       {Ext(94), Ext(75), Ext(82), Ext(83), Ext(15), Ext(15)}},
      {"rxvt",
       "\x1b[23$\x1b[24^\x1b[2^\x1b[3$\x1b[11^\x1b[25~\x1b[34~\x1b[25^\x1b[23@\x1b[7$\x1b[a"
       "\x1bOb\x1b\x1b[11~\x1b\x1b[D\x1b\x1bOd\x1b[5^\x1b[6^\x1b[7^\x1b[8^",
       {Ext(135), Ext(138), Ext(82), Ext(83), Ext(94), Ext(86), Ext(93), Ext(96), Ext(137), Ext(71),
        Ext(72), Ext(80), Ext(104), Ext(75), Ext(75), Ext(132), Ext(118), Ext(119), Ext(117)}},
      {"linux",
       "\x1b[[A\x1b[[E\x1b[23~\x1b\ta\x1b[G",
       {Ext(59), Ext(63), Ext(133), Ext(15), Key('a', 30)}},
      {"gnome-terminal", "\x1bO1;2P\x1b[1;5C\x1b[15;5~", {Ext(84), Ext(116), Ext(98)}},
      {"kitty",
       "\x1b[1;5D\x1b[1;6C\x1b[24;3~\x1b"
       "d",
       {Ext(115), Ext(116), Ext(140), Ext(32)}},
      {"iterm2",
       "\x1b[1;2Q\x1b[1;9D\x1b"
       "d\x1b[1;5F",
       {Ext(85), Ext(75), Ext(32), Ext(117)}},
      {"macos-terminal", "\x1bOP\x1b[1;5D\x1b[3~\x1b[Z", {Ext(59), Ext(115), Ext(83), Ext(15)}},
      {"windows-terminal",
       "\x1b[1;5A\x1b[1;2D\x1b[21;2~\x1b[5;5~\r",
       {Ext(72), Ext(75), Ext(93), Ext(132), Key(13, 28)}},
      {"tmux", "\x1b[1;5D\x1b[1~\x1b[4~\x1b\x1b[A", {Ext(115), Ext(71), Ext(79), Ext(72)}},
      {"screen",
       "\x1b\x1bq\x1b[1~\x1b\x1b\x1bOA",
       {Key(27, 1), Key('q', 16), Ext(71), Key(27, 1), Ext(72)}},
      {"putty", "\x1b[11~\x1bOD\x1b[1~\x1b[4~", {Ext(59), Ext(75), Ext(71), Ext(79)}},
      // SGR mouse: button 0 left, 1 middle, 2 right; +32 motion; 64 and 65 the wheel.
      {"xterm mouse (SGR)",
       "\x1b[<0;10;5M\x1b[<0;10;5m\x1b[<2;1;1M\x1b[<2;1;1m\x1b[<1;80;25M\x1b[<32;12;6M"
       "\x1b[<35;40;13M\x1b[<64;10;5M\x1b[<65;10;5M\x1b[<16;3;4M\x1b[<0;300;200M",
       {Mouse("left", "press", 9, 4), Mouse("left", "release", 9, 4), Mouse("right", "press", 0, 0),
        Mouse("right", "release", 0, 0), Mouse("middle", "press", 79, 24),
        Mouse("left", "motion", 11, 5), Mouse("middle", "release", 39, 12),
        Mouse("none", "motion", 39, 12), Mouse("left", "press", 2, 3),
        Mouse("left", "press", 299, 199)}},
      // A motion report that contradicts the buttons held lets go of them
      // first: xterm.js after a right click whose release the browser's
      // context menu took (motion with no button); motion naming the right
      // button while the left, which would be named first, is held. A press
      // while another button is held leaves both held.
      {"a release that never came (xterm.js)",
       "\x1b[<2;41;12M\x1b[<35;41;12Md\x1b[<0;5;5M\x1b[<34;6;5M\x1b[<2;7;5m\x1b[<2;7;5M"
       "\x1b[<0;7;5M\x1b[<32;8;5M\x1b[<35;9;5M\x1b[<0;9;5m",
       {Mouse("right", "press", 40, 11), Mouse("right", "release", 40, 11),
        Mouse("none", "motion", 40, 11), Key('d', 32), Mouse("left", "press", 4, 4),
        Mouse("left", "release", 5, 4), Mouse("right", "motion", 5, 4),
        Mouse("right", "release", 6, 4), Mouse("right", "press", 6, 4),
        Mouse("left", "press", 6, 4), Mouse("left", "motion", 7, 4), Mouse("left", "release", 8, 4),
        Mouse("right", "release", 8, 4), Mouse("none", "motion", 8, 4),
        Mouse("left", "release", 8, 4)}},
      // X10 mouse: three bytes, each value + 32; button 3 a release.
      {"xterm mouse (X10)",
       std::string("\x1b[M") + char(32 + 0) + char(32 + 10) + char(32 + 5) + "\x1b[M" +
           char(32 + 3) + char(32 + 10) + char(32 + 5) + "\x1b[M" + char(32 + 2) + char(33) +
           char(33) + "\x1b[M" + char(32 + 64) + char(40) + char(40) + "\x1b[M" + char(32 + 32) +
           char(255) + char(32 + 25) + "\x1b[M" + char(32 + 1) + '\x1b' + char(40) + "z",
       {Mouse("left", "press", 9, 4), Mouse("none", "release", 9, 4), Mouse("right", "press", 0, 0),
        Mouse("left", "motion", 222, 24), Key('z', 44)}},
      {"bracketed paste",
       "\x1b[200~h\xc3\xa9\tl\r\nl\x03o\x1b[A\x1b\xe2\x82\xac\xe2\x94\x80!\x1b[201~\r",
       {Key('h', 35), Key(0x7F, 0), Key('l', 38), Key('l', 38), Key('o', 24), Key(0x7F, 0),
        Key(0x7F, 0), Key('!', 2), Key(13, 28)}},
      {"paste of an escape sequence",
       "\x1b[200~\x1b[<0;1;1M\x1b[M!!!\x1bOPa\x1b[201~b",
       {Key('O', 24), Key('P', 25), Key('a', 30), Key('b', 48)}},
      {"ctrl-c and ctrl-z amid sequences",
       "\x1b[1;\x03\x1b]0;title\x1a\x1bP\x03\x1b\x03",
       {"break", "suspend", "break", "break"}},
  };
}

TEST(TerminalInputTest, TerminalStreamsDecodeToTheirKeysAndMouseReports) {
  for (const StreamCase& c : Stream_Cases()) {
    EXPECT_EQ(Decode(c.Bytes), c.Expected) << c.Terminal;
  }
}

TEST(TerminalInputTest, TerminalStreamsDecodeTheSameHoweverTheyAreCut) {
  for (const StreamCase& c : Stream_Cases())
    Expect_Same_At_Every_Cut(c.Bytes, c.Expected, c.Terminal);
}

// ---------------------------------------------------------------- what produces nothing

TEST(TerminalInputTest, UnknownSequencesProduceNothingAndTypeNoneOfTheirCharacters) {
  const std::string unknown[] = {
      "\x1b[99~",
      "\x1b[1;5E",
      "\x1b[E",
      "\x1bOE",
      "\x1b[?1;2c",
      "\x1b[>0;95;0c",
      "\x1b[I",
      "\x1b[O",
      "\x1b[2;3;4;5;6~",
      "\x1b[1:5A",
      "\x1b[27;5;9~",
      "\x1bOX",
      "\x1b[[Z",
      "\x1b,",
      "\x1b\x7f",
      "\x1b\r",
      "\x1b[2 q",
      "\x1b[12;40R\x1b[12;40;1R",
      "\x1b[3A",
      "\x1b[<0;0;5M",
      "\x1b[<0;5M",
      "\x1b[<3;5;5m",
      "\x1b[201~",
      "\x1b]11;rgb:0000/0000/0000\a",
      "\x1b]0;title\x1b\\",
      "\x1bP1$r0m\x1b\\",
      "\x1b_Gi=1;OK\x1b\\",
      "\x1b\xc3\xa9",
      std::string("\x1b[M") + char(31) + "!!",
  };
  for (const std::string& bytes : unknown) {
    EXPECT_EQ(Decode(bytes + "z"), Keys{Key('z', 44)}) << testing::PrintToString(bytes);
    Expect_Same_At_Every_Cut(bytes + "z", Keys{Key('z', 44)}, testing::PrintToString(bytes));
  }
}

TEST(TerminalInputTest, TruncatedSequencesWaitAndAreThenDropped) {
  const std::string truncated[] = {
      "\x1b[",    "\x1b[1;5",     "\x1bO",         "\x1bO1;",   "\x1b[<0;10",
      "\x1b[M!",  "\x1b]0;title", "\x1bPdata\x1b", "\x1b[[",    "\xc3",
      "\xe2\x94", "\xf0\x9f\x98", "\x1b\x1b[",     "\x1b[200~", "\x1b[200~ab\x1b[20",
  };
  for (const std::string& bytes : truncated) {
    const std::string label = testing::PrintToString(bytes);
    InputDecoderRec decoder;
    std::vector<InputEventRec> out;
    Feed(decoder, bytes, out);
    const int wait = Decoder_Wait_Ms(decoder);
    EXPECT_GE(wait, 300) << label;
    EXPECT_LE(wait, 500) << label;
    Decoder_Expire(decoder, out);
    EXPECT_EQ(Decoder_Wait_Ms(decoder), -1) << label;
    // Only what a paste had typed before it was cut off.
    const Keys before =
        bytes.find("ab") != std::string::npos ? Keys{Key('a', 30), Key('b', 48)} : Keys{};
    EXPECT_EQ(Describe(out), before) << label;
    out.clear();
    Feed(decoder, "\r", out);  // the decoder is back in its ground state, paste closed
    EXPECT_EQ(Describe(out), Keys{Key(13, 28)}) << label;
  }
}

TEST(TerminalInputTest, InvalidUtf8AndC1ControlsProduceNothing) {
  const std::string invalid[] = {
      "\x80",
      "\xbf",
      "\xc0\xaf",
      "\xc1\xbf",
      "\xe0\x80\xaf",
      "\xed\xa0\x80",
      "\xf0\x80\x80\xaf",
      "\xf4\x90\x80\x80",
      "\xf5\x80\x80\x80",
      "\xff",
      "\xfe",
      "\xc3",
      "\xe2\x82",
      "\xf0\x9f\x98",
      "\xc2\x80",  // a C1 control
      "\xc2\x9f",
      "\xe0\x83\xa9",  // overlong forms of e-acute
      "\xf0\x80\x83\xa9",
  };
  for (const std::string& bytes : invalid) {
    EXPECT_EQ(Decode(bytes + "z"), Keys{Key('z', 44)}) << testing::PrintToString(bytes);
    EXPECT_EQ(Decode("\x1b[200~" + bytes + "z\x1b[201~"), Keys{Key('z', 44)})
        << "pasted " << testing::PrintToString(bytes);
  }
}

TEST(TerminalInputTest, OverlongSequencesAreReadToTheirEndAndDropped) {
  const std::string longCsi = "\x1b[" + std::string(5000, '1') + "~";
  // Del with a long run of zeros for its modifier: longer than the decoder
  // keeps, so dropped like any overlong sequence.
  const std::string paddedDel = "\x1b[3;" + std::string(MaxSequenceBytes + 10, '0') + "~";
  const std::string longMouse = "\x1b[<" + std::string(3000, '0') + "1;1;1M";
  const std::string longOsc = "\x1b]52;c;" + std::string(20000, 'A') + "\a";
  const std::string longDcs = "\x1bP" + std::string(20000, 'q') + "\x1b\\";
  for (const std::string& bytes : {longCsi, paddedDel, longMouse, longOsc, longDcs}) {
    EXPECT_EQ(Decode(bytes + "z"), Keys{Key('z', 44)}) << bytes.substr(0, 4);
    EXPECT_EQ(Decode_In_Pieces(bytes + "z", std::vector<std::size_t>(50, 97)), Keys{Key('z', 44)})
        << bytes.substr(0, 4);
  }
  // A long paste is typed in full.
  const std::string text(10000, 'k');
  EXPECT_EQ(Decode("\x1b[200~" + text + "\x1b[201~"), Keys(text.size(), Key('k', 37)));
}

TEST(TerminalInputTest, APasteThatNeverEndsIsClosedWhenTheWaitRunsOut) {
  InputDecoderRec decoder;
  std::vector<InputEventRec> out;
  Feed(decoder, "\x1b[200~a\r", out);
  EXPECT_EQ(Describe(out), Keys{Key('a', 30)});
  EXPECT_EQ(Decoder_Wait_Ms(decoder), UnfinishedWaitMs);
  Decoder_Expire(decoder, out);
  out.clear();
  Feed(decoder, "\r", out);
  EXPECT_EQ(Describe(out), Keys{Key(13, 28)});
}

TEST(TerminalInputTest, ResetForgetsWhatWasPending) {
  InputDecoderRec decoder;
  std::vector<InputEventRec> out;
  Feed(decoder, "\x1b[200~\x1b[1;", out);
  Decoder_Reset(decoder);
  EXPECT_EQ(Decoder_Wait_Ms(decoder), -1);
  Feed(decoder, "A\r", out);
  EXPECT_EQ(Describe(out), (Keys{Key('A', 30), Key(13, 28)}));
  Decoder_Feed(decoder, nullptr, 10, out);  // no bytes: nothing, no access
  EXPECT_EQ(out.size(), 2u);
}

// Random streams of sequence fragments and bytes: whatever the cut, the same
// events (and no access outside the decoder's buffers, under the sanitizers).
TEST(TerminalInputTest, RandomStreamsDecodeTheSameHoweverTheyAreCut) {
  const std::string pieces[] = {
      "\x1b", "[",      "O",      "1",    ";",     "5",     "~",         "A",         "\x1b[<",
      "M",    "m",      "\a",     "\\",   "\x1b]", "\x1bP", "\xc3",      "\xa9",      "\xe2\x94",
      "\x80", "\x1b[M", "\x03",   "\x1a", "$",     "^",     "\x1b[200~", "\x1b[201~", "a",
      "\r",   "\x7f",   "\x1b[[", "\xf0", "\x9f",  " ",     "\xff",      "2",         "0",
  };
  std::mt19937 random(20240611);
  for (int round = 0; round < 300; ++round) {
    std::string bytes;
    const int count = 1 + static_cast<int>(random() % 60);
    for (int i = 0; i < count; ++i) {
      if (random() % 5 == 0) {
        bytes += static_cast<char>(random() % 256);
      } else {
        bytes += pieces[random() % std::size(pieces)];
      }
    }
    const Keys whole = Decode(bytes);
    std::vector<std::size_t> sizes;
    for (std::size_t total = 0; total < bytes.size();) {
      sizes.push_back(1 + random() % 7);
      total += sizes.back();
    }
    ASSERT_EQ(Decode_In_Pieces(bytes, sizes), whole) << testing::PrintToString(bytes);
  }
}

}  // namespace

namespace {

// The terminal's replies to the start-up questions type nothing, and only
// plain colours are kept: the colour is sent back to the terminal at the end.
TEST(TerminalInputTest, TheTerminalsRepliesAreKeptAndTypeNothing) {
  struct Case {
    std::string Bytes;
    int Style;
    const char* Colour;
    bool Attributes;
  };
  const Case cases[] = {
      {"\x1bP1$r6 q\x1b\\", 6, "", false},
      {"\x1bP0$r2 q\x1b\\", 2, "", false},  // older xterms reply with 0
      {"\x1bP1$r q\x1b\\", 0, "", false},   // no style in it
      {"\x1bP1$r7 q\x1b\\", 0, "", false},  // no such style
      {"\x1bP1$r6 m\x1b\\", 0, "", false},  // the reply to another question
      {"\x1b]12;rgb:ffff/0000/ffff\x1b\\", 0, "rgb:ffff/0000/ffff", false},
      {"\x1b]12;#ff00ff\a", 0, "#ff00ff", false},
      {"\x1b]12;rgb:ff;00\x1b\\", 0, "", false},  // not a plain colour
      {"\x1b]12;magenta\x1b\\", 0, "", false},
      {"\x1b]12;rgb:" + std::string(40, 'f') + "\x1b\\", 0, "", false},  // too long
      {"\x1b]11;rgb:0000/0000/0000\x1b\\", 0, "", false},                // the background colour
      {"\x1b_12;#ff00ff\x1b\\", 0, "", false},                           // not an OSC
      {"\x1b[?64;1;2;6;22c", 0, "", true},
      {"\x1b[?6c", 0, "", true},
      {"\x1bP1$r4 q\x1b\\\x1b]12;#00ff00\x1b\\\x1b[?1;2c", 4, "#00ff00", true},
  };
  for (const Case& c : cases) {
    InputDecoderRec decoder;
    std::vector<InputEventRec> out;
    Feed(decoder, c.Bytes + "z", out);
    const std::string label = testing::PrintToString(c.Bytes);
    EXPECT_EQ(Describe(out), Keys{Key('z', 44)}) << label;
    EXPECT_EQ(decoder.Replies.CursorStyle, c.Style) << label;
    EXPECT_STREQ(decoder.Replies.CursorColour, c.Colour) << label;
    EXPECT_EQ(decoder.Replies.AttributesSeen, c.Attributes) << label;
    EXPECT_EQ(decoder.Replies.AttributesReplies, c.Attributes ? 1u : 0u) << label;
  }
}

// While the program waits for a reply, the reply may come in pieces
// with any gap: cut after any of its bytes, the rest coming 500 ms later,
// it still types nothing (a wait that ran out would make its ESC the Esc
// key and the rest text in a field) and is still counted.
TEST(TerminalInputTest, AnReplyInPiecesTypesNothingWhileRepliesAreExpected) {
  const std::string replies[] = {
      "\x1b[?62;22c",
      "\x1bP1$r4 q\x1b\\",
      "\x1b]12;rgb:ffff/0000/ffff\x1b\\",
      "\x1bP1$r4 q\x1b\\\x1b]12;#00ff00\x07\x1b[?1;2c",
  };
  constexpr int GapMs = 500;
  for (const std::string& reply : replies) {
    for (std::size_t cut = 1; cut < reply.size(); ++cut) {
      InputDecoderRec decoder;
      decoder.RepliesExpected = true;
      std::vector<InputEventRec> out;
      Feed(decoder, reply.substr(0, cut), out);
      // The caller waits what the decoder asks, and expires it if the gap is longer.
      const int wait = Decoder_Wait_Ms(decoder);
      if (wait >= 0 && wait <= GapMs) Decoder_Expire(decoder, out);
      Feed(decoder, reply.substr(cut) + "z", out);
      const std::string label = testing::PrintToString(reply) + " cut at " + std::to_string(cut);
      EXPECT_EQ(Describe(out), Keys{Key('z', 44)}) << label;
      const bool attributes = reply.back() == 'c';
      EXPECT_EQ(decoder.Replies.AttributesReplies, attributes ? 1u : 0u) << label;
    }
  }
  // Every byte apart, each gap as long.
  InputDecoderRec decoder;
  decoder.RepliesExpected = true;
  std::vector<InputEventRec> out;
  for (const char byte : replies[3]) {
    Feed(decoder, std::string(1, byte), out);
    const int wait = Decoder_Wait_Ms(decoder);
    if (wait >= 0 && wait <= GapMs) Decoder_Expire(decoder, out);
  }
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(decoder.Replies.AttributesReplies, 1u);
  EXPECT_EQ(decoder.Replies.CursorStyle, 4);
}

// With no reply expected an Esc is still quick.
TEST(TerminalInputTest, ALoneEscIsQuickWhenNoReplyIsExpected) {
  InputDecoderRec decoder;
  std::vector<InputEventRec> out;
  Feed(decoder, "\x1b", out);
  EXPECT_EQ(Decoder_Wait_Ms(decoder), LoneEscWaitMs);
  decoder.RepliesExpected = true;
  EXPECT_GT(Decoder_Wait_Ms(decoder), 500);
}

// The replies to DECRQM about the modes the program changes are kept, in
// the order of ChangedModes; replies about other modes, or that are not
// whole, are not; the first device attributes are kept to be told.
TEST(TerminalInputTest, TheModeRepliesAreKeptForTheChangedModes) {
  struct Case {
    const char* Bytes;
    std::size_t Index;  // into ChangedModes
    std::uint8_t State;
  };
  const Case cases[] = {
      {"[?7;1$y", 0, ModeSet},        {"[?25;2$y", 1, ModeReset}, {"[?1036;0$y", 2, 0},
      {"[?2004;2$y", 3, ModeReset},   {"[?1006;4$y", 7, 4},       {"[?1000;3$y", 4, 3},
      {"[?1;1$y", 0, ModeNotReplied},  // cursor keys: not a changed mode
      {"[?7;5$y", 0, ModeNotReplied},  // no such state
      {"[?7;1y", 0, ModeNotReplied},   // no '$'
      {"[7;1$y", 0, ModeNotReplied},   // an ANSI mode
  };
  for (const Case& c : cases) {
    InputDecoderRec decoder;
    std::vector<InputEventRec> out;
    Feed(decoder, std::string(c.Bytes) + "z", out);
    EXPECT_EQ(Describe(out), Keys{Key('z', 44)}) << c.Bytes;
    for (std::size_t i = 0; i < ChangedModeCount; ++i) {
      EXPECT_EQ(decoder.Replies.Modes[i], i == c.Index ? c.State : ModeNotReplied)
          << c.Bytes << " mode " << ChangedModes[i];
    }
  }
  InputDecoderRec decoder;
  std::vector<InputEventRec> out;
  Feed(decoder, "[?64;1;22c[?6c", out);
  EXPECT_STREQ(decoder.Replies.Attributes, "?64;1;22");
}

// Device attributes of any length a terminal sends are kept whole (xterm's
// are 33 characters), and a cursor position report below the first row is
// the repeat's probe answered, no key; on the first row "1;mR" is F3.
TEST(TerminalInputTest, LongAttributesAndCursorReportsAreKept) {
  const std::string xterm = "?64;1;2;6;9;15;16;17;18;21;22;28";
  std::string longest = "?65";
  while (longest.size() + 3 <= MaxSequenceBytes) longest += ";22";
  for (const std::string& told : {xterm, longest}) {
    InputDecoderRec decoder;
    std::vector<InputEventRec> out;
    Feed(decoder, "\x1b[" + told + "cz", out);
    EXPECT_EQ(Describe(out), Keys{Key('z', 44)}) << told.size();
    EXPECT_EQ(std::string(decoder.Replies.Attributes), told) << told.size();
  }
  struct CaseRec {
    const char* Bytes;
    std::uint16_t Column;
    std::uint8_t F3Scan;  // 0: no key
  };
  const CaseRec cases[] = {
      {"\x1b[25;4R", 4, 0},  {"\x1b[25;2R", 2, 0},
      {"\x1b[2;80R", 80, 0}, {"\x1b[1;4R", 0, 106},  // Shift-Alt-F3, not a report
      {"\x1b[R", 0, 61},
  };
  for (const CaseRec& c : cases) {
    InputDecoderRec decoder;
    std::vector<InputEventRec> out;
    Feed(decoder, std::string(c.Bytes) + "z", out);
    EXPECT_EQ(decoder.Replies.PositionColumn, c.Column) << c.Bytes;
    ASSERT_EQ(out.size(), c.F3Scan != 0 ? 2u : 1u) << c.Bytes;
    EXPECT_EQ(out.front().Key.Scan, c.F3Scan != 0 ? c.F3Scan : 44) << c.Bytes;  // F3 or 'z'
  }
}

// Each reply to ESC [ c counts: the output uses them as receipts.
TEST(TerminalInputTest, EveryDeviceAttributesReplyIsCounted) {
  InputDecoderRec decoder;
  std::vector<InputEventRec> out;
  Feed(decoder,
       "\x1b[?62c"
       "a"
       "\x1b[?62c\x1b[?62c",
       out);
  EXPECT_EQ(Describe(out), Keys{Key('a', 30)});
  EXPECT_EQ(decoder.Replies.AttributesReplies, 3u);
}

}  // namespace

namespace {

// The keystrokes a bracketed paste types are marked as pasted, so that the
// paste counts as one action; typed ones around it are not.
TEST(TerminalInputTest, KeystrokesOfABracketedPasteAreMarked) {
  InputDecoderRec decoder;
  std::vector<InputEventRec> out;
  Feed(decoder, "a\x1b[200~bc\xc3\xa9\x1b[201~d", out);
  std::string marks;
  for (const InputEventRec& event : out) marks += event.Pasted ? 'P' : 't';
  EXPECT_EQ(marks, "tPPPt");
}

}  // namespace
