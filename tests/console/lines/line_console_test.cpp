// The plain lines on the headless stand-in: where a line ends, the limit
// that stops reading at once, a byte-order mark, a read that fails, and the
// safe showing of foreign bytes in messages.
#include "console/public/line_console.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "console/headless/headless_lines.h"

namespace {

struct ReadLineRec {
  std::string Text;
  bool Overlong = false;
};

// Every line of `input` until the end, a failure or an overlong line.
std::vector<ReadLineRec> Read_All(std::string_view input) {
  Headless_Lines_Start(input);
  std::vector<ReadLineRec> lines;
  for (InputLineRec line = Lines_Read(); line.Got; line = Lines_Read()) {
    lines.push_back({std::string(line.View()), line.Overlong});
    if (line.Overlong) break;
  }
  return lines;
}

std::string Describe(const std::vector<ReadLineRec>& lines) {
  std::string text;
  for (const ReadLineRec& line : lines) {
    text += "[" + Lines_Shown(line.Text) + (line.Overlong ? "]+ " : "] ");
  }
  return text;
}

TEST(LineConsoleTest, LinesAndTheirEnds) {
  const std::string x255(255, 'x');
  struct Case {
    const char* Name;
    std::string Input;
    std::vector<ReadLineRec> Lines;
  };
  const Case cases[] = {
      {"LF and CR LF", "a\nb\r\nc", {{"a"}, {"b"}, {"c"}}},
      {"a CR alone is kept", "a\rb\n\r", {{"a\rb"}, {"\r"}}},
      {"byte 0 is kept", std::string("a\0b\n", 4), {{std::string("a\0b", 3)}}},
      {"255 characters", x255 + "\nz\n", {{x255}, {"z"}}},
      {"255 characters and CR LF", x255 + "\r\nz", {{x255}, {"z"}}},
      {"255 characters and a CR at the end", x255 + "\r", {{x255, true}}},
      {"256 characters", x255 + "yz\n", {{x255, true}}},
      {"255 characters, CR and more", x255 + "\ry\n", {{x255, true}}},
      {"a byte-order mark", "\xEF\xBB\xBFmod\nwave\n", {{"mod"}, {"wave"}}},
      {"only a byte-order mark", "\xEF\xBB\xBF", {}},
      {"a byte-order mark and 255 characters", "\xEF\xBB\xBF" + x255 + "\n", {{x255}}},
      {"a second mark is kept",
       "\xEF\xBB\xBF\xEF\xBB\xBF"
       "a\n",
       {{"\xEF\xBB\xBF"
         "a"}}},
      {"a mark after the start is kept",
       "a\n\xEF\xBB\xBF"
       "b\n",
       {{"a"},
        {"\xEF\xBB\xBF"
         "b"}}},
      {"the start of a mark only", "\xEF\xBBx\n", {{"\xEF\xBBx"}}},
      {"the start of a mark, then the end", "\xEF\xBB", {{"\xEF\xBB"}}},
      {"the start of a mark, then a line end", "\xEF\n\n", {{"\xEF"}, {""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Describe(Read_All(c.Input)), Describe(c.Lines));
  }
}

// Input that never ends a line (a device of zeros, say) is read only to
// the limit: this stand-in holds 1 MB without a line end.
TEST(LineConsoleTest, ReadingStopsAtTheFirstCharacterTooMany) {
  Headless_Lines_Start(std::string(1 << 20, '\0'));
  const InputLineRec line = Lines_Read();
  EXPECT_TRUE(line.Got);
  EXPECT_TRUE(line.Overlong);
  EXPECT_EQ(line.Length, MaxInputLine);
  EXPECT_EQ(Headless_Lines_Bytes_Read(), MaxInputLine + 1);
}

TEST(LineConsoleTest, AFailedReadIsNoEnd) {
  struct Case {
    const char* Name;
    std::size_t FailAfter;
    std::vector<std::string> Lines;  // those read before the failure
  };
  const Case cases[] = {
      {"at once", 0, {}},
      {"after a line", 2, {"a"}},
      {"inside a line", 4, {"a"}},
      {"inside a byte-order mark", 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Headless_Lines_Start(c.FailAfter == 1 ? "\xEF\xBB\xBF" : "a\nbc\nd\n");
    Headless_Lines_Fail_After(c.FailAfter, EIO);
    std::vector<std::string> lines;
    InputLineRec line = Lines_Read();
    for (; line.Got; line = Lines_Read()) lines.emplace_back(line.View());
    EXPECT_EQ(lines, c.Lines);
    ASSERT_NE(line.Failure, nullptr);
    EXPECT_STREQ(line.Failure, "Input/output error");
    EXPECT_EQ(line.Length, 0u);
    EXPECT_NE(Lines_Read().Failure, nullptr) << "a failure stays";
  }
}

TEST(LineConsoleTest, ForeignBytesAreShownSafely) {
  struct Case {
    std::string Bytes;
    const char* Shown;
  };
  const Case cases[] = {
      {"D:\\MODS ~", "D:\\MODS ~"},
      {"\x1b[2J", "\\x1b[2J"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"\t\n\r\x7f", "\\x09\\x0a\\x0d\\x7f"},
      {"M\xc3\x9cSIK \xe2\x82\xac \xf0\x9f\x8e\xb5", "M\xc3\x9cSIK \xe2\x82\xac \xf0\x9f\x8e\xb5"},
      {"\xc2\x9b"
       "2J \xc2\x80 \xc2\x9f \xc2\xa0",
       "\\xc2\\x9b2J \\xc2\\x80 \\xc2\\x9f \xc2\xa0"},
      {"\x9b"
       "2J",
       "\\x9b2J"},  // a C1 control as one byte
      {"\xdc"
       "ber",
       "\\xdcber"},  // Latin-1
      {"\xc1\x81 \xe0\x81\x81 \xf0\x80\x81\x81",
       "\\xc1\\x81 \\xe0\\x81\\x81 \\xf0\\x80\\x81\\x81"},  // "A" in overlong forms
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},                  // a surrogate
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},         // beyond U+10FFFF
      {"\xe2\x82", "\\xe2\\x82"},                           // cut short
      {"\xe2\x82z", "\\xe2\\x82z"},
      {"\xef\xbb\xbf"
       "a \xe2\x80\xae"
       "b\xe2\x80\xac \xe2\x81\xa6 \xe2\x80\x8f \xe2\x80\x8d",
       "\\xef\\xbb\\xbfa \\xe2\\x80\\xaeb\\xe2\\x80\\xac \\xe2\\x81\\xa6 \\xe2\\x80\\x8f "
       "\xe2\x80\x8d"},  // the mark, bidirectional controls; a joiner stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Lines_Shown(c.Bytes));
    EXPECT_EQ(Lines_Shown(c.Bytes), c.Shown);
  }
}

}  // namespace
