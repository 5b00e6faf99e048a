// The PC attributes as each colour model shows them, checked by feeding what
// the renderer sends into a small model of a terminal.
#include <gtest/gtest.h>

#include <cstdint>

#include "console/terminal/terminal_output.h"
#include "tests/support/terminal_model.h"

namespace {

using namespace vn_test;

// Each case draws one letter on a fresh screen and compares the pen the terminal model ends up
// with, so it checks the effect of the sequences and not their exact bytes.
TEST(Attributes, EachColourModelShowsTheAttributeAsRequired) {
  struct CaseRec {
    ColourModel Model;
    std::uint8_t Attr;
    PenRec Want;
  };
  const PenRec plain;
  // The PC counts blue as 1 and red as 4, ANSI the other way round: 0x1E has foreground 14, which
  // becomes bright 3 (93), and background 1, which becomes 4 (44). On the Linux console the same
  // foreground is 33 plus the third pen value, and bit 7 sets the fourth instead of a bright
  // background.
  const CaseRec cases[] = {
      {ColourModel::Ansi16, 0x07, {37, 40}},
      {ColourModel::Ansi16, 0x1E, {93, 44}},   // yellow on blue
      {ColourModel::Ansi16, 0x06, {33, 40}},   // brown
      {ColourModel::Ansi16, 0x4F, {97, 41}},   // white on red
      {ColourModel::Ansi16, 0x9F, {97, 104}},  // bit 7: light blue background
      {ColourModel::Ansi16, 0xE3, {36, 103}},  // cyan on yellow
      {ColourModel::TrueColour, 0x06, {RgbFlag | 0xAA5500, RgbFlag | 0x000000}},
      {ColourModel::TrueColour, 0x1E, {RgbFlag | 0xFFFF55, RgbFlag | 0x0000AA}},
      {ColourModel::TrueColour, 0x87, {RgbFlag | 0xAAAAAA, RgbFlag | 0x555555}},
      {ColourModel::LinuxConsole, 0x1E, {33, 44, true, false}},
      {ColourModel::LinuxConsole, 0x9F, {37, 44, true, true}},
      {ColourModel::LinuxConsole, 0x17, {37, 44}},
      {ColourModel::Monochrome, 0x07, plain},
      {ColourModel::Monochrome, 0x0F, {DefaultColour, DefaultColour, true}},
      {ColourModel::Monochrome, 0x70, {DefaultColour, DefaultColour, false, false, false, true}},
      {ColourModel::Monochrome, 0x01, {DefaultColour, DefaultColour, false, false, true}},
      {ColourModel::Monochrome, 0x09, {DefaultColour, DefaultColour, true, false, true}},
  };
  // A new shown state and model per case keep one attribute's pen from carrying over into the
  // next.
  for (const CaseRec& c : cases) {
    const RenderOptionsRec options{c.Model, true, false};
    ShownScreenRec shown;
    TerminalModelRec term(80, 25);
    ScreenRec s;
    s.Put(0, 0, 'A', c.Attr);
    term.Feed(Render(shown, s, options));
    // The message is evaluated only on failure, so front() is never called on an empty list.
    EXPECT_TRUE(term.Faults.empty()) << term.Faults.front();
    EXPECT_EQ(term.At(0, 0).Glyph, U'A');
    EXPECT_EQ(term.At(0, 0).Pen, c.Want)
        << "attr " << int(c.Attr) << ": " << Pen_Text(term.At(0, 0).Pen);
  }
}

TEST(Attributes, MonochromeBlackOnBlackShowsNothing) {
  const RenderOptionsRec mono{ColourModel::Monochrome, true, false};
  ShownScreenRec shown;
  TerminalModelRec term(80, 25);
  ScreenRec s;
  // 0x00 and 0x80 differ only in bit 7; both have foreground and background 0.
  s.Put(3, 2, 'A', 0x00);
  s.Put(4, 2, 'B', 0x80);
  term.Feed(Render(shown, s, mono));
  EXPECT_EQ(Mismatch(term, s, mono), "");
  // The glyphs are checked directly too, so the result does not rest on Mismatch alone.
  EXPECT_EQ(term.At(3, 2).Glyph, U' ');
  EXPECT_EQ(term.At(4, 2).Glyph, U' ');
}

}  // namespace
