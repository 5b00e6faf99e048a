// The keys as terminals send them: control bytes, Esc and Alt, the key
// sequences of the reference table and their modifiers, each decoded to
// the PC keyboard's keystroke.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "console/terminal/terminal_input.h"
#include "tests/console/terminal/decoder_test_support.h"
#include "tests/support/fixture_tables.h"

namespace {

using namespace vn_test;

// Terminfo notation: \E or \e ESC, ^X control, ^? DEL, \^ \\ \, \: themselves,
// \n \r \t \b \f \s, \0 and three-digit octal.
std::string From_Terminfo(const std::string& text) {
  // Each pass consumes one notation unit: the escape branches advance i past the characters they
  // use. A caret or backslash that ends the text has no partner and is copied as it stands.
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '^' && i + 1 < text.size()) {
      const char n = text[++i];
      // Masking with 0x1F keeps the low five bits, so ^C (0x43) becomes 3 and ^[ (0x5B) becomes
      // 27. DEL needs its own case, because masking '?' (0x3F) would give 0x1F.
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
          // Reads up to two more octal digits after the first, looking ahead so that a character
          // that is no octal digit stays for the next pass. For \033 the value goes 0, 3, then 3 *
          // 8 + 3 = 27.
          if (n >= '0' && n <= '7') {
            int value = n - '0';
            for (int d = 0;
                 d < 2 && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '7'; ++d) {
              value = value * 8 + (text[++i] - '0');
            }
            // Terminfo strings end at a NUL, so there a written zero stands for the byte 0x80.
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

// The PC keyboard's rows (US layout): the scan code of each key's first
// character, unshifted and shifted.
struct KeyboardRowRec {
  // Scan codes rise by one along a row, so a key's code is this plus its index.
  std::uint8_t FirstScan;
  // Plain and Shifted must be equally long and in the same key order: Scan_Of walks to the end of
  // Plain and reads Shifted at the same index.
  const char* Plain;
  const char* Shifted;
};
// The rows are kept apart because the codes between them belong to keys that type no character:
// the second row ends at 27 and the third starts at 30. The backquote ends the third row, at 41,
// and the backslash opens the fourth, at 43.
const KeyboardRowRec KeyboardRows[] = {
    {2, "1234567890-=", "!@#$%^&*()_+"},
    {16, "qwertyuiop[]", "QWERTYUIOP{}"},
    {30, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
    {43, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
};

// Finds the key that types a character, with or without Shift: both 'z' and 'Z' are at index 1 of
// the row starting at 43, giving 44. A character on no key gives -1.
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
  // LoneEsc rows decode only once the wait has expired. AfterSmkx rows hold the application-mode
  // form, which has a second form to check.
  bool LoneEsc = false, AfterSmkx = false;
};

// Turns each table line into the bytes to feed and the keystroke expected, in the text form that
// Describe yields. Lines with fewer than six fields are skipped, and the seventh field is
// optional.
std::vector<FixtureRowRec> Terminal_Key_Rows() {
  std::vector<FixtureRowRec> rows;
  for (const auto& fields : Read_Reference_Table("terminal-keys.tsv")) {
    if (fields.size() < 6) continue;
    FixtureRowRec row;
    row.Terminal = fields[0];
    row.Name = fields[1];
    row.LoneEsc = fields[3] == "\\E (alone)";
    // The marker has to be recognised before the notation is decoded, or " (alone)" would be fed
    // as typed characters.
    row.Bytes = row.LoneEsc ? std::string("\x1b") : From_Terminfo(fields[3]);
    row.Expected = Key(std::stoi(fields[4]), std::stoi(fields[5]));
    row.AfterSmkx = fields.size() > 6 && fields[6] == "after smkx";
    rows.push_back(row);
  }
  return rows;
}

TEST(TerminalInputTest, EveryTerminalKeyOfTheReferenceTableGivesItsPcKeystroke) {
  const std::vector<FixtureRowRec> rows = Terminal_Key_Rows();
  // Without this check a missing table would give no rows, and the loop below would pass without
  // testing anything.
  ASSERT_GT(rows.size(), 500u) << "terminal-keys.tsv not found or short";
  for (const FixtureRowRec& row : rows) {
    const std::string label = row.Terminal + " " + row.Name;
    InputDecoderRec decoder;
    std::vector<InputEventRec> out;
    Feed(decoder, row.Bytes, out);
    if (row.LoneEsc) {
      // A single ESC could still begin a sequence, so no event may come until the wait expires.
      EXPECT_TRUE(out.empty()) << label;
      EXPECT_EQ(Decoder_Wait_Ms(decoder), LoneEscWaitMs) << label;
      Decoder_Expire(decoder, out);
    }
    EXPECT_EQ(Decoder_Wait_Ms(decoder), -1) << label << ": something left pending";
    EXPECT_EQ(Describe(out), Keys{row.Expected}) << label;
    if (row.AfterSmkx) {  // the same key outside application mode: ESC [ and the final
      ASSERT_EQ(row.Bytes.substr(0, 2), "\x1bO") << label;
      // Dropping the two bytes ESC O and putting ESC [ in their place turns ESC O A into ESC [ A,
      // which must give the same keystroke.
      EXPECT_EQ(Decode("\x1b[" + row.Bytes.substr(2)), Keys{row.Expected}) << label;
    }
  }
}

TEST(TerminalInputTest, EachTerminalsKeysInOneStreamDecodeTheSameHoweverTheStreamIsCut) {
  std::map<std::string, std::pair<std::string, Keys>> streams;
  for (const FixtureRowRec& row : Terminal_Key_Rows()) {
    if (row.LoneEsc) continue;  // needs the wait to run out
    // The first row of a terminal creates its empty entry. Bytes and keys then grow together, so
    // the expected keys stay in stream order.
    auto& [bytes, keys] = streams[row.Terminal];
    bytes += row.Bytes;
    keys.push_back(row.Expected);
  }
  ASSERT_GE(streams.size(), 12u);
  for (const auto& [terminal, stream] : streams) {
    // The uncut stream is checked first, so a plain decoding error stops the test here and is not
    // reported again for the cuts.
    ASSERT_EQ(Decode(stream.first), stream.second) << terminal;
    Expect_Same_At_Every_Cut(stream.first, stream.second, terminal);
  }
}

// ---------------------------------------------------------------- plain bytes

TEST(TerminalInputTest, PrintableAsciiTypesTheCharacterWithTheScanCodeOfItsKey) {
  for (int ch = 0x20; ch <= 0x7E; ++ch) {
    const int scan = Scan_Of(static_cast<char>(ch));
    // Scan_Of gives -1 for a character missing from KeyboardRows, so a gap in that table shows up
    // here and not as a decoder failure.
    ASSERT_GT(scan, 0) << "no key for " << ch;
    EXPECT_EQ(Decode(std::string(1, static_cast<char>(ch))), Keys{Key(ch, scan)}) << ch;
  }
}

TEST(TerminalInputTest, ControlBytesGiveTheirPcKeysAndTheTwoEvents) {
  struct Case {
    std::string Bytes;
    Keys Expected;
  };
  // ESC O M is the keypad's Enter in application mode. The NUL case is built with a length because
  // a literal "\0" would make an empty string. The last case shows that an event keeps its place
  // between the keys around it.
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
    // Ctrl-A to Ctrl-Z are the codes 1 to 26, while the scan code remains that of the letter's
    // key: Ctrl-Q is 17 with scan code 16.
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
    // The skip comes after the lowercase check, so Alt-o and Alt-p are still tested.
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
  // The bounds are written as numbers, not as LoneEscWaitMs, so that changing the constant beyond
  // them fails here.
  EXPECT_GE(wait, 25);
  EXPECT_LE(wait, 50);
  Decoder_Expire(decoder, out);
  EXPECT_EQ(Describe(out), Keys{Key(27, 1)});
  EXPECT_EQ(Decoder_Wait_Ms(decoder), -1);

  // The next byte in time makes it Alt with that key instead.
  out.clear();
  Feed(decoder, "\x1b", out);
  // The ESC is remembered from one feed to the next, and the pair gives one Alt-X keystroke with
  // no Esc before it.
  Feed(decoder, "x", out);
  EXPECT_EQ(Describe(out), Keys{Ext(45)});
}

TEST(TerminalInputTest, GnuScreensDoubledEscIsOneEscUnlessASequenceFollows) {
  struct Case {
    std::string Bytes;
    Keys Expected;
  };
  // After a doubled ESC an ordinary byte is typed plainly, so x is not Alt-X. A third ESC is a
  // keystroke of its own. Only a following sequence turns the pair into Alt with that key, as with
  // 104 in place of F1's plain 59.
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
  // The pair is still pending after it is fed, since a sequence may follow, and it gets the same
  // short wait as a single ESC.
  EXPECT_EQ(Decoder_Wait_Ms(decoder), LoneEscWaitMs);
}

// ---------------------------------------------------------------- modifiers

TEST(TerminalInputTest, TheStrongestModifierWinsAndAMissingVariantGivesThePlainKey) {
  // The xterm modifier parameter: 1 + (1 Shift, 2 Alt, 4 Ctrl).
  struct Case {
    // The modifier digit goes between Prefix and Final, so "\x1b[1;" and "P" with 5 make ESC [ 1 ;
    // 5 P.
    std::string Prefix, Final;
    int Plain, Shift, Ctrl, Alt;  // PC scan codes; the variants from the scan-code table
  };
  // Where a key has no variant for a modifier, its plain code is repeated: Left has only a Ctrl
  // form, 115, and gives 75 otherwise.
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
      // Alt is tested before Ctrl, and Ctrl before Shift. Ctrl-Alt-Left (mods 6, sent as 7)
      // therefore expects 75: the missing Alt variant falls back to the plain key, not to the Ctrl
      // form.
      const int scan = (mods & 2) ? k.Alt : (mods & 4) ? k.Ctrl : (mods & 1) ? k.Shift : k.Plain;
      // With mods 0 the parameter is sent as an explicit 1, which must decode as the unmodified
      // key.
      const std::string bytes = k.Prefix + std::to_string(mods + 1) + k.Final;
      EXPECT_EQ(Decode(bytes), Keys{Ext(scan)}) << testing::PrintToString(bytes);
    }
  }
}

}  // namespace
