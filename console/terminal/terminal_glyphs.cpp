// Code page 437 as the terminal shows it: each byte's UTF-8 glyph or its
// ASCII stand-in, and a screen's text as plain lines.
#include <array>

#include "console/pc/code_page_437.h"
#include "console/terminal/terminal_output_parts.h"

namespace {

// ---------------------------------------------------------------- glyphs

// Stand-ins for a terminal that is not UTF-8: lines and corners of boxes as
// - = | +, blocks as #, the dots as '.', letters without their accents.
// Codes 20h-7Eh are themselves and are left out of these rows.
constexpr char AsciiLow[33] = " oo*****#o#*****><|!PS-|^v><L-^v";
constexpr char AsciiHigh[129] =
    "CueaaaaceeeiiiAA"          // 80-8F
    "EaAooouuyOUcLYPf"          // 90-9F
    "aiounNao?--%%!<>"          // A0-AF
    "###|++++++|+++++"          // B0-BF
    "++++-++++++++=++"          // C0-CF
    "+++++++++++#####"          // D0-DF
    "aBGpSsutFTOd8fen"          // E0-EF
    "=+><()/~o..vn2# ";         // F0-FF
constexpr char AsciiDel = '^';  // the house

struct GlyphRec {
  char Bytes[4] = {};
  std::uint8_t Length = 0;
};

constexpr GlyphRec Utf8_Of(std::uint32_t cp) {
  GlyphRec g;
  if (cp < 0x80) {
    g.Bytes[0] = static_cast<char>(cp);
    g.Length = 1;
  } else if (cp < 0x800) {
    g.Bytes[0] = static_cast<char>(0xC0 | (cp >> 6));
    g.Bytes[1] = static_cast<char>(0x80 | (cp & 0x3F));
    g.Length = 2;
  } else {
    g.Bytes[0] = static_cast<char>(0xE0 | (cp >> 12));
    g.Bytes[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    g.Bytes[2] = static_cast<char>(0x80 | (cp & 0x3F));
    g.Length = 3;
  }
  return g;
}

constexpr std::array<GlyphRec, 256> Build_Utf8_Glyphs() {
  std::array<GlyphRec, 256> table{};
  for (int ch = 0; ch < 256; ++ch) table[ch] = Utf8_Of(Cp437CodePoints[ch]);
  return table;
}

constexpr std::array<char, 256> Build_Ascii_Glyphs() {
  std::array<char, 256> table{};
  for (int ch = 0; ch < 256; ++ch) {
    if (ch < 0x20) {
      table[ch] = AsciiLow[ch];
    } else if (ch < 0x7F) {
      table[ch] = static_cast<char>(ch);
    } else if (ch == 0x7F) {
      table[ch] = AsciiDel;
    } else {
      table[ch] = AsciiHigh[ch - 0x80];
    }
  }
  return table;
}

constexpr std::array<GlyphRec, 256> Utf8Glyphs = Build_Utf8_Glyphs();
constexpr std::array<char, 256> AsciiGlyphs = Build_Ascii_Glyphs();

// Code page 437's shades, lines and blocks: frames, not text.
bool Is_Drawing(std::uint8_t ch) { return ch >= 0xB0 && ch <= 0xDF; }

}  // namespace

std::string_view Cp437_Utf8(std::uint8_t ch, bool utf8) {
  if (!utf8) return std::string_view(&AsciiGlyphs[ch], 1);
  const GlyphRec& glyph = Utf8Glyphs[ch];
  return std::string_view(glyph.Bytes, glyph.Length);
}

std::string Screen_Text_Lines(const std::uint8_t* video, int rows, bool utf8) {
  std::string text;
  if (video == nullptr) return text;
  if (rows > MaxConsoleRows) rows = MaxConsoleRows;
  for (int row0 = 0; row0 < rows; ++row0) {
    const std::uint8_t* line = video + static_cast<std::size_t>(row0) * RowBytes;
    int first = -1, last = -1;
    for (int col0 = 0; col0 < ScreenColumns; ++col0) {
      const std::uint8_t ch = line[col0 * 2];
      if (Is_Blank(ch) || Is_Drawing(ch)) continue;
      if (first < 0) first = col0;
      last = col0;
    }
    if (first < 0) continue;
    for (int col0 = first; col0 <= last; ++col0) text += Cp437_Utf8(line[col0 * 2], utf8);
    text += "\r\n";
  }
  return text;
}
