/*
 * Pins down the text helpers by calling them with literal inputs and comparing the returned text
 * or number. Where a test has a table, a loop runs its rows through one EXPECT, so a failing row
 * is reported with its input and the later rows still run. The helpers keep no state, so tests and
 * rows may stand in any order. Expected texts are compared through Str(), which copies just the
 * characters in use.
 */
#include "text/string_helpers.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CentreText, PlacesTheTextWithTheExtraFillOnTheRight) {
  struct Case {
    std::string Text;
    std::uint8_t Width;
    char Fill;
    std::string Expected;
  };
  const Case cases[] = {
      {"abc", 3, '*', "abc"},    // exactly as long as the width
      {"", 5, '.', "....."},     // empty: width fill characters
      {"ab", 5, '-', "-ab--"},   // odd difference: the extra one on the right
      {"ab", 6, '-', "--ab--"},  // even difference
      {"x", 1, ' ', "x"},       {"", 1, '#', "#"},
  };
  for (const Case& c : cases) {
    // The cast makes a failure print the width as a number; a std::uint8_t would be streamed as a
    // character.
    EXPECT_EQ(Centre_Text(c.Text, c.Width, c.Fill).Str(), c.Expected)
        << "'" << c.Text << "' in " << int(c.Width);
  }
}

// 80 - 39 leaves 41 fill characters; halving rounds down to 20 on the left, and the odd one goes
// right.
TEST(CentreText, TheEraseQuestionGetsTwentyBlanksBeforeAndTwentyOneAfter) {
  const std::string question(39, 'Q');
  const Text255 line = Centre_Text(question, 80, ' ');
  EXPECT_EQ(line.Str(), std::string(20, ' ') + question + std::string(21, ' '));
}

// 255 is the largest value of the width's type and also the capacity of Text255, so every fill
// character must still fit.
TEST(CentreText, TheFullWidthOf255Works) {
  const Text255 line = Centre_Text("mid", 255, '\xFA');
  ASSERT_EQ(line.Size(), 255u);
  EXPECT_EQ(line.At(127), 'm');  // (255 - 3) div 2 + 1
  EXPECT_EQ(line.At(129), 'd');
  EXPECT_EQ(line.At(1), '\xFA');
  EXPECT_EQ(line.At(255), '\xFA');
}

// The cut comes before the centring, which keeps the unsigned difference of width and length from
// wrapping around.
TEST(CentreText, ATextLongerThanTheWidthIsCutToTheWidth) {
  EXPECT_EQ(Centre_Text("abcdef", 4, ' ').Str(), "abcd");
  EXPECT_EQ(Centre_Text("abc", 0, ' ').Str(), "");
}

TEST(RemoveChar, ModeARemovesEveryOccurrence) {
  struct Case {
    char Mode;
    char Ch;
    std::string Text;
    std::string Expected;
  };
  const Case cases[] = {
      {'A', ' ', "  C: \\MO  DS \\ ", "C:\\MODS\\"},  // before, between and after
      {'A', ' ', "", ""},
      {'A', ' ', "     ", ""},
      {'a', ' ', " a b ", "ab"},     // the mode letter in lower case
      {'A', 'x', "xxaxxbxx", "ab"},  // runs vanish completely
      {'A', ' ', "NOBLANKS", "NOBLANKS"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Remove_Char(c.Mode, c.Ch, c.Text).Str(), c.Expected) << "'" << c.Text << "'";
  }
}

TEST(RemoveChar, ModeRRemovesOnlyTheRunAtTheEnd) {
  struct Case {
    char Mode;
    std::string Text;
    std::string Expected;
  };
  const Case cases[] = {
      {'R', "C:\\MODS\\\\\\", "C:\\MODS"},      // all three at the end
      {'R', "C:\\MODS\\SUB", "C:\\MODS\\SUB"},  // the middle one stays
      {'R', "\\\\\\", ""},
      {'R', "", ""},
      {'r', "C:\\WC\\", "C:\\WC"},
      {'R', "\\C:\\WC\\", "\\C:\\WC"},  // one at the start stays
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Remove_Char(c.Mode, '\\', c.Text).Str(), c.Expected) << "'" << c.Text << "'";
  }
}

// The sample has blanks at the start, middle and end, so falling into either real mode would
// change it.
TEST(RemoveChar, AnotherModeLeavesTheText) {
  EXPECT_EQ(Remove_Char('X', ' ', " a b ").Str(), " a b ");
}

TEST(NumberToText, WholeNumbersGiveTheirPlainDigits) {
  struct Case {
    double Number;
    int Decimals;
    std::string Expected;
  };
  const Case cases[] = {
      {0, 0, "0"},     {180, 0, "180"},   {691, 0, "691"}, {655360, 0, "655360"},
      {-12, 0, "-12"}, {3.25, 2, "3.25"}, {2, 3, "2.000"}, {1.5, -1, "2"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Number_To_Text(c.Number, c.Decimals).Str(), c.Expected) << c.Number;
  }
}

// Only leading blanks are skipped, then one sign, then "$" for hexadecimal: "-$10" is -(1 * 16 +
// 0) = -16. A blank after the digits or the sign is no digit and makes the result 0, which callers
// can't tell from a real "0".
TEST(TextToInteger, ReadsWholeNumbersAndGivesZeroForAnythingElse) {
  struct Case {
    std::string Text;
    std::int16_t Expected;
  };
  const Case cases[] = {
      {"4", 4},    {"S", 0},     {"", 0},       {"4S", 0},          {"1", 1},
      {"5", 5},    {"  12", 12}, {"+7", 7},     {"-32768", -32768}, {"32767", 32767},
      {"$1F", 31}, {"$ff", 255}, {"-$10", -16}, {"$", 0},           {"-", 0},
      {"+", 0},    {"   ", 0},   {"12 ", 0},    {"1.5", 0},         {"- 5", 0},
      {"$G", 0},   {"0", 0},     {"007", 7},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Text_To_Integer(c.Text), c.Expected) << "'" << c.Text << "'";
  }
}

TEST(TextToInteger, ANumberOutsideSixteenBitsGivesZero) {
  // "$8000" is 32768, not a bit pattern for -32768. The long row is given up at its fifth digit,
  // when 99999 passes 32768, so the running value can't overflow.
  for (const char* text : {"32768", "-32769", "$8000", "99999999999999999999"}) {
    EXPECT_EQ(Text_To_Integer(text), 0) << text;
  }
}

}  // namespace
