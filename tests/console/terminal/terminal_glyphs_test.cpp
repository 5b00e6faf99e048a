// The code page 437 glyphs the terminal is sent, and a screen told as its
// lines of text, checked against the reference table of the code page.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "console/terminal/terminal_output.h"
#include "tests/support/terminal_model.h"

namespace {

using namespace vn_test;

TEST(Cp437Glyphs, Utf8GlyphsAreTheReferenceCharacters) {
  const auto& reference = Cp437_Reference();
  ASSERT_EQ(reference.size(), 256u);
  for (const auto& [byte, cp] : reference) {
    EXPECT_EQ(Decode_One(Cp437_Utf8(static_cast<std::uint8_t>(byte), true)), cp) << "byte " << byte;
  }
}

TEST(Cp437Glyphs, AsciiStandInsArePrintableAndKeepBoxesReadable) {
  for (int ch = 0; ch < 256; ++ch) {
    const std::string_view glyph = Cp437_Utf8(static_cast<std::uint8_t>(ch), false);
    ASSERT_EQ(glyph.size(), 1u) << ch;
    EXPECT_GE(glyph[0], 0x20) << ch;
    EXPECT_LE(glyph[0], 0x7E) << ch;
    if (ch >= 0x20 && ch <= 0x7E) {
      EXPECT_EQ(glyph[0], ch);
    }
    if (ch >= 0xB3 && ch <= 0xDA) {  // the lines and corners of boxes
      EXPECT_NE(std::string_view("+-=|").find(glyph[0]), std::string_view::npos) << ch;
    }
  }
  const std::pair<std::uint8_t, char> cases[] = {
      {0xC9, '+'}, {0xBB, '+'}, {0xC8, '+'}, {0xBC, '+'}, {0xCD, '='},
      {0xBA, '|'}, {0xC4, '-'}, {0xB3, '|'}, {0xFA, '.'}, {0x00, ' '},
  };
  for (const auto& [ch, want] : cases) EXPECT_EQ(Cp437_Utf8(ch, false)[0], want) << int(ch);
}

// A screen that cannot be seen is told as its lines of text: frames and
// blanks left out, the text between them as it stands.
TEST(Sequences, AnUnseenScreenIsToldAsItsLinesOfText) {
  ScreenRec s;
  const auto put = [&s](int col0, int row0, const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      s.Put(col0 + static_cast<int>(i), row0, static_cast<std::uint8_t>(text[i]), 0x1E);
    }
  };
  put(9, 8, "\xC9" + std::string(59, '\xCD') + "\xBB");  // a framed box
  put(9, 10, "\xBA   A configuration file has successfully been created.");
  put(69, 10, "\xBA");
  put(9, 12, "\xBA");
  put(24, 12, "Run \"VN.EXE\" to enter VANTORI.");
  put(69, 12, "\xBA");
  put(0, 20, "caf\x82 \xFA");
  EXPECT_EQ(Screen_Text_Lines(s.Video.data(), 25, true),
            "A configuration file has successfully been created.\r\n"
            "Run \"VN.EXE\" to enter VANTORI.\r\n"
            "caf\xC3\xA9 \xC2\xB7\r\n");
  EXPECT_EQ(Screen_Text_Lines(s.Video.data(), 25, false),
            "A configuration file has successfully been created.\r\n"
            "Run \"VN.EXE\" to enter VANTORI.\r\n"
            "cafe .\r\n");
  EXPECT_EQ(Screen_Text_Lines(nullptr, 25, true), "");
  EXPECT_EQ(Screen_Text_Lines(ScreenRec().Video.data(), 25, true), "");
}

}  // namespace
