// The terminal renderer, checked by feeding what it sends into a small model
// of a terminal and comparing the model's screen with video memory.
#include "console/terminal/terminal_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "console/terminal/terminal_modes.h"
#include "tests/support/terminal_model.h"

namespace {

using namespace vn_test;

// ---------------------------------------------------------------- glyphs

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

// ---------------------------------------------------------------- whole screens

struct SetupRec {
  const char* Name;
  RenderOptionsRec Options;
  int TermWidth;
};

// Options: colours, UTF-8, Linux console, erasing in colour, 80 columns wide,
// REP, the block cursor only (mlterm), the terminal told its cursor colour.
const SetupRec Setups[] = {
    {"Ansi16", {ColourModel::Ansi16, true, false, true, true, false, false, true}, 80},
    {"Ansi16NoColourErase",
     {ColourModel::Ansi16, true, false, false, true, false, false, true},
     80},
    {"Ansi16Wide", {ColourModel::Ansi16, true, false, true, false, false, false, true}, 132},
    {"TrueColour", {ColourModel::TrueColour, true, false, true, true, false, false, true}, 80},
    {"LinuxConsole", {ColourModel::LinuxConsole, true, true, true, true, false, false, true}, 80},
    {"Monochrome", {ColourModel::Monochrome, true, false, true, false, false, false, true}, 100},
    {"AsciiLocale", {ColourModel::Ansi16, false, false, false, false, false, false, true}, 80},
    {"Repeat", {ColourModel::Ansi16, true, false, true, true, true, false, true}, 80},
    {"RepeatAscii", {ColourModel::Ansi16, false, false, false, true, true, false, true}, 80},
    {"Mlterm", {ColourModel::Ansi16, true, false, true, true, true, true, true}, 80},
    {"CursorColourUntold", {ColourModel::Ansi16, true, false, true, true, false, false, false}, 80},
};

class RandomScreens : public testing::TestWithParam<SetupRec> {};

void Randomise(ScreenRec& s, std::mt19937& rng) {
  for (auto& byte : s.Video) byte = static_cast<std::uint8_t>(rng());
}

// Moves some rows right by a few columns, new cells coming in at the left,
// as the wipe does; now and then a run of blanks in one background too.
void Shift_Some_Rows(ScreenRec& s, std::mt19937& rng) {
  for (int row = 0; row < 25; ++row) {
    if (rng() % 3 == 0) continue;
    const int k = 1 + static_cast<int>(rng() % 3);
    std::uint8_t* line = s.Video.data() + row * 160;
    std::memmove(line + k * 2, line, (80 - k) * 2);
    for (int col = 0; col < k; ++col)
      s.Put(col, row, static_cast<std::uint8_t>(rng()), rng() % 256);
  }
  const int row = rng() % 25, first = rng() % 60, length = 8 + rng() % 20;
  const std::uint8_t back = static_cast<std::uint8_t>(rng() & 0xF0);
  for (int col = first; col < first + length && col < 80; ++col) s.Put(col, row, ' ', back | 7);
}

TEST_P(RandomScreens, TheTerminalEndsWithTheScreenAndOnlyChangesAreSent) {
  const SetupRec& setup = GetParam();
  std::mt19937 rng(20240611);
  TerminalModelRec term(setup.TermWidth, 30);
  term.ColourErase = setup.Options.ColourErase;
  ShownScreenRec shown;
  ScreenRec screen;
  Randomise(screen, rng);
  screen.CursorCol0 = 17;
  screen.CursorRow0 = 9;

  std::string out = Render(shown, screen, setup.Options);
  EXPECT_TRUE(Wrapped(out));
  term.Feed(out);
  ASSERT_EQ(Mismatch(term, screen, setup.Options), "");
  EXPECT_EQ(Render(shown, screen, setup.Options), "") << "a second identical frame";

  for (int round = 0; round < 200; ++round) {
    // A few cells, now and then a whole band of a wipe; the last column often.
    const int changes = round % 10 == 0 ? 400 : 1 + static_cast<int>(rng() % 12);
    const ScreenRec before = screen;
    if (round % 7 == 3) Shift_Some_Rows(screen, rng);
    for (int k = 0; k < changes; ++k) {
      const int col = rng() % 3 == 0 ? 79 : static_cast<int>(rng() % 80);
      screen.Put(col, rng() % 25, static_cast<std::uint8_t>(rng()),
                 rng() % 2 ? screen.Attr(col, 0) : static_cast<std::uint8_t>(rng()));
    }
    if (rng() % 4 == 0) {
      screen.CursorCol0 = rng() % 80;
      screen.CursorRow0 = rng() % 25;
    }
    if (rng() % 8 == 0) screen.Start = static_cast<std::uint8_t>(rng() % 3 == 0 ? 0x20 : rng() % 8);
    // Changed cells that look different: a blank whose foreground alone changed does not.
    int changed = 0;
    for (std::size_t i = 0; i < screen.Video.size(); i += 2) {
      const bool differs =
          screen.Video[i] != before.Video[i] || screen.Video[i + 1] != before.Video[i + 1];
      const bool sameBlank = Shown_Blank(screen.Video[i], setup.Options) &&
                             Shown_Blank(before.Video[i], setup.Options) &&
                             (screen.Video[i + 1] & 0xF0) == (before.Video[i + 1] & 0xF0);
      changed += differs && !sameBlank;
    }

    term.Reset_Counts();
    term.Feed(Render(shown, screen, setup.Options));
    ASSERT_EQ(Mismatch(term, screen, setup.Options), "") << "round " << round;
    // Erasing and moving rows send fewer cells than changed.
    if (setup.Options.ColourErase || setup.Options.Width80) {
      EXPECT_LE(term.Printed, changed) << "round " << round;
    } else {
      EXPECT_EQ(term.Printed, changed) << "round " << round;
    }
    EXPECT_LE(term.SgrCount, changed) << "round " << round;
    EXPECT_EQ(Render(shown, screen, setup.Options), "") << "round " << round;
  }
}

// Where the entry has no hpa (Emacs's eterm-color) every move is a cursor
// address: term.el takes CHA one column too far right.
TEST(RandomScreensNoColumnAddress, EveryMoveIsACursorAddress) {
  RenderOptionsRec options{ColourModel::Ansi16, true, false, false, true, false, false, false};
  options.ColumnAddress = false;
  std::mt19937 rng(27);
  TerminalModelRec term(80, 25);
  term.ColourErase = false;
  ShownScreenRec shown;
  ScreenRec screen;
  for (int round = 0; round < 60; ++round) {
    for (int k = 0; k < (round == 0 ? 2000 : 1 + static_cast<int>(rng() % 30)); ++k) {
      screen.Put(rng() % 80, rng() % 25, static_cast<std::uint8_t>(rng()),
                 static_cast<std::uint8_t>(rng()));
    }
    if (round % 5 == 4) Shift_Some_Rows(screen, rng);
    screen.CursorCol0 = rng() % 80;
    screen.CursorRow0 = rng() % 25;
    const std::string out = Render(shown, screen, options);
    term.Feed(out);
    ASSERT_EQ(Mismatch(term, screen, options), "") << "round " << round;
    for (std::size_t at = out.find("\x1b["); at != std::string::npos;
         at = out.find("\x1b[", at + 1)) {
      std::size_t end = at + 2;
      while (end < out.size() && (out[end] < 0x40 || out[end] > 0x7e)) ++end;
      ASSERT_NE(out[end], 'G') << "round " << round << ": CHA";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Terminals, RandomScreens, testing::ValuesIn(Setups),
                         [](const auto& info) { return std::string(info.param.Name); });

// ---------------------------------------------------------------- small frames

const RenderOptionsRec Colour{ColourModel::Ansi16, true, false, false, false, false, false, true};

// A screen with an input field on row 6 (row0 5) from column 11, the cursor in it.
ScreenRec Field_Screen() {
  ScreenRec s;
  for (int col = 10; col < 30; ++col) s.Put(col, 5, ' ', 0x1E);
  s.CursorCol0 = 10;
  s.CursorRow0 = 5;
  return s;
}

TEST(SmallFrames, TypingAtTheEndOfAFieldSendsOnlyTheCharacter) {
  ShownScreenRec shown;
  ScreenRec s = Field_Screen();
  Render(shown, s, Colour);

  s.Put(10, 5, 'a', 0x1E);
  s.CursorCol0 = 11;
  // The cursor already stands there; yellow (14) is ANSI 11, blue (1) ANSI 4.
  EXPECT_EQ(Render(shown, s, Colour), "\x1b[93;44ma");

  s.Put(11, 5, 'b', 0x1E);
  s.CursorCol0 = 12;
  EXPECT_EQ(Render(shown, s, Colour), "b");

  s.Put(12, 5, 0x82, 0x1E);  // e acute
  s.CursorCol0 = 13;
  EXPECT_EQ(Render(shown, s, Colour), "\xc3\xa9");
}

TEST(SmallFrames, TheCursorMovesTheShortestWay) {
  struct CaseRec {
    int Col0, Row0;
    const char* Want;
  };
  // The terminal cursor stands at col0 10, row0 5 (column 11, row 6).
  const CaseRec cases[] = {
      {10, 5, "X\x1b]12;#AAAAAA\x1b\\\x1b[D"},  // already there, in X's colour; back one
      {20, 5, "\x1b[21GX\x1b[11G"},             // within the row
      {0, 5, "\x1b[GX\x1b[9C"},                 // forward is shorter than CHA 11
      {20, 7, "\x1b[8;21HX\x1b[6;11H"},         // another row
      {0, 7, "\x1b[8HX\x1b[6;11H"},
      {0, 0, "\x1b[HX\x1b[6;11H"},
      {5, 0, "\x1b[1;6HX\x1b[6;11H"},
      {10, 7, "\x1b[2BX\x1b[6;11H"},  // straight down, as to the next field
      {10, 3, "\x1b[2AX\x1b[6;11H"},  // straight up
      {9, 5, "\x1b[DX"},              // ends where the cursor belongs
  };
  for (const CaseRec& c : cases) {
    ShownScreenRec shown;
    ScreenRec s = Field_Screen();
    Render(shown, s, Colour);
    // The attribute of the last cell drawn (0x07) is current: give X the same.
    s.Put(c.Col0, c.Row0, 'X', 0x07);
    EXPECT_EQ(Render(shown, s, Colour), c.Want) << c.Col0 << "," << c.Row0;
  }
}

TEST(SmallFrames, AnAttributeIsSentOncePerRun) {
  ShownScreenRec shown;
  TerminalModelRec term(80, 25);
  ScreenRec s = Field_Screen();
  term.Feed(Render(shown, s, Colour));
  term.Reset_Counts();
  for (int col = 0; col < 5; ++col) s.Put(col, 3, "HELLO"[col], 0x4F);
  for (int col = 5; col < 8; ++col) s.Put(col, 3, "abc"[col - 5], 0x07);
  const std::string out = Render(shown, s, Colour);
  term.Feed(out);
  EXPECT_EQ(Mismatch(term, s, Colour), "");
  EXPECT_EQ(term.Printed, 8);
  EXPECT_EQ(term.SgrCount, 2);  // white on red, then back to light grey on black
  EXPECT_EQ(term.Moves, 2);     // to the text and back to the field
  EXPECT_FALSE(Wrapped(out)) << "a small frame needs no synchronized update";
}

TEST(SmallFrames, OnlyLargeFramesAreSynchronizedUpdates) {
  ShownScreenRec shown;
  ScreenRec s;
  EXPECT_TRUE(Wrapped(Render(shown, s, Colour))) << "the first frame draws the whole screen";
  for (int row = 0; row < 25; ++row) s.Put(0, row, 0xBA, 0x1F);
  EXPECT_FALSE(Wrapped(Render(shown, s, Colour))) << "a column, as in a step of the wipe";
  for (int row = 0; row < 25; ++row) {
    for (int col = 0; col < 80; ++col) s.Put(col, row, 'A' + (col + row) % 26, 0x1F);
  }
  EXPECT_TRUE(Wrapped(Render(shown, s, Colour))) << "a screen of text";
}

// ---------------------------------------------------------------- erasing and moving

const RenderOptionsRec Erasing{ColourModel::Ansi16, true, false, true, true, false, false, true};

// The banner's box, 80 x 4 in yellow on blue, on a screen of black blanks.
ScreenRec Banner_Screen() {
  ScreenRec s;
  for (int row = 0; row < 4; ++row) {
    for (int col = 0; col < 80; ++col) s.Put(col, row, ' ', 0x1E);
    s.Put(0, row, 0xBA, 0x1E);
    s.Put(79, row, 0xBA, 0x1E);
  }
  for (int col = 0; col < 11; ++col) s.Put(30 + col, 1, "VANTORI SET"[col], 0x1F);
  return s;
}

TEST(ErasingAndMoving, AClearTakesTheCommonestBackgroundAndTheFirstFrameDrawsOnlyTheRest) {
  ScreenRec s = Banner_Screen();
  for (int row = 4; row < 25; ++row) {
    for (int col = 0; col < 80; ++col) s.Put(col, row, ' ', 0x17);  // mostly blue
  }
  ShownScreenRec shown;
  TerminalModelRec term(80, 25);
  const std::string out = Render(shown, s, Erasing);
  term.Feed(out);
  ASSERT_EQ(Mismatch(term, s, Erasing), "");
  // From the top-left corner down: tmux draws ED 2 after line feeds in its
  // outer terminal's default colour.
  EXPECT_NE(out.find("44m\x1b[H\x1b[J"), std::string::npos) << "cleared in blue";
  EXPECT_LE(term.Printed, 8 + 11 + 3 * 40) << "the box's sides, the title, a few blanks";
  EXPECT_LT(out.size(), 600u);
}

TEST(ErasingAndMoving, ARunOfBlanksIsErased) {
  ShownScreenRec shown;
  ScreenRec s;
  TerminalModelRec term(80, 25);
  term.Feed(Render(shown, s, Erasing));
  for (int col = 10; col < 50; ++col) s.Put(col, 7, ' ', 0x4F);
  term.Reset_Counts();
  const std::string out = Render(shown, s, Erasing);
  term.Feed(out);
  ASSERT_EQ(Mismatch(term, s, Erasing), "");
  EXPECT_EQ(term.Printed, 0);
  EXPECT_EQ(term.Erases, 1);
  EXPECT_LE(out.size(), 20u) << testing::PrintToString(out);
}

TEST(ErasingAndMoving, AWipeStepMovesEachRowAndDrawsTheNewColumn) {
  struct CaseRec {
    const char* Name;
    RenderOptionsRec Options;
    int TermWidth;
    bool Moved;
  };
  const CaseRec cases[] = {
      {"80 columns", Erasing, 80, true},
      {"a wider terminal",
       {ColourModel::Ansi16, true, false, true, false, false, false, true},
       132,
       false},
  };
  const ScreenRec banner = Banner_Screen();
  for (const CaseRec& c : cases) {
    // Step k shows the banner's columns 80 - k to 79 in columns 0 to k - 1.
    ShownScreenRec shown;
    TerminalModelRec term(c.TermWidth, 25);
    ScreenRec s;
    term.Feed(Render(shown, s, c.Options));
    std::size_t bytes = 0;
    int inserts = 0;
    for (int k = 1; k <= 80; ++k) {
      for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < k; ++col) {
          s.Put(col, row, banner.Char(80 - k + col, row), banner.Attr(80 - k + col, row));
        }
      }
      term.Reset_Counts();
      const std::string out = Render(shown, s, c.Options);
      bytes += out.size();
      term.Feed(out);
      ASSERT_EQ(Mismatch(term, s, c.Options), "") << c.Name << " step " << k;
      inserts += term.Inserts;
      // A moved row needs only its new cell; where fewer cells change than
      // moving costs (the sides of the box over blanks), they are drawn.
      if (c.Moved) {
        EXPECT_LE(term.Printed, 12) << c.Name << " step " << k;
      }
      EXPECT_FALSE(Wrapped(out)) << c.Name << " step " << k;
    }
    if (c.Moved) {
      EXPECT_GE(inserts, 38) << c.Name << ": the title's row from the step that shows it";
      EXPECT_LT(bytes, 80u * 4 * 12) << c.Name;
    } else {
      EXPECT_EQ(inserts, 0) << c.Name;
    }
  }
}

// ---------------------------------------------------------------- attributes

TEST(Attributes, EachColourModelShowsTheAttributeAsRequired) {
  struct CaseRec {
    ColourModel Model;
    std::uint8_t Attr;
    PenRec Want;
  };
  const PenRec plain;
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
  for (const CaseRec& c : cases) {
    const RenderOptionsRec options{c.Model, true, false};
    ShownScreenRec shown;
    TerminalModelRec term(80, 25);
    ScreenRec s;
    s.Put(0, 0, 'A', c.Attr);
    term.Feed(Render(shown, s, options));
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
  s.Put(3, 2, 'A', 0x00);
  s.Put(4, 2, 'B', 0x80);
  term.Feed(Render(shown, s, mono));
  EXPECT_EQ(Mismatch(term, s, mono), "");
  EXPECT_EQ(term.At(3, 2).Glyph, U' ');
  EXPECT_EQ(term.At(4, 2).Glyph, U' ');
}

// ---------------------------------------------------------------- cursor

TEST(Cursor, TheShapeFollowsTheScanLines) {
  struct CaseRec {
    std::uint8_t Start, End;
    bool Linux;
    const char* Want;  // the shape's sequence, or hiding
  };
  const CaseRec cases[] = {
      {6, 7, false, "\x1b[3 q"},     {0, 7, false, "\x1b[1 q"},    {12, 13, false, "\x1b[3 q"},
      {0, 13, false, "\x1b[1 q"},    {2, 7, false, "\x1b[1 q"},    {4, 7, false, "\x1b[3 q"},
      {0x20, 7, false, "\x1b[?25l"}, {0x26, 7, true, "\x1b[?25l"}, {6, 7, true, "\x1b[?2c"},
      {0, 7, true, "\x1b[?6c"},
  };
  for (const CaseRec& c : cases) {
    const RenderOptionsRec options{
        ColourModel::Ansi16, true, c.Linux, false, false, false, false, true};
    ShownScreenRec shown;
    ScreenRec s;
    s.Start = c.Start;
    s.End = c.End;
    const std::string out = Render(shown, s, options);
    EXPECT_NE(out.find(c.Want), std::string::npos) << int(c.Start) << "-" << int(c.End);
    TerminalModelRec term(80, 25);
    term.Feed(out);
    EXPECT_EQ(Mismatch(term, s, options), "") << int(c.Start) << "-" << int(c.End);
    EXPECT_EQ(Render(shown, s, options), "");
  }
}

TEST(Cursor, AChangeOfShapeOrVisibilitySendsJustThat) {
  ShownScreenRec shown;
  ScreenRec s = Field_Screen();
  Render(shown, s, Colour);
  s.Start = 0;
  EXPECT_EQ(Render(shown, s, Colour), "\x1b[1 q");
  s.Start = 0x20;
  EXPECT_EQ(Render(shown, s, Colour), "\x1b[?25l");
  s.Start = 6;
  EXPECT_EQ(Render(shown, s, Colour), "\x1b[3 q\x1b[?25h");
}

TEST(Cursor, ACursorOffTheScreenIsHidden) {
  const int places[][2] = {{80, 0}, {-1, 3}, {0, 25}, {5, -2}};
  for (const auto& place : places) {
    ShownScreenRec shown;
    TerminalModelRec term(80, 25);
    ScreenRec s;
    s.CursorCol0 = place[0];
    s.CursorRow0 = place[1];
    term.Feed(Render(shown, s, Colour));
    EXPECT_EQ(Mismatch(term, s, Colour), "");
    EXPECT_FALSE(term.CursorVisible);
  }
}

// ---------------------------------------------------------------- repaints

TEST(Repaint, AfterInvalidationEverythingIsDrawnAgain) {
  std::mt19937 rng(7);
  ShownScreenRec shown;
  ScreenRec s;
  Randomise(s, rng);
  s.CursorCol0 = 40;
  s.CursorRow0 = 12;
  Render(shown, s, Colour);

  // Resumed: the terminal shows something else entirely.
  TerminalModelRec term(90, 30);
  term.Feed("\x1b[5;5Hshell output\x1b[1;31mred\x1b[?25l");
  Render_Invalidate(shown);
  const std::string out = Render(shown, s, Colour);
  EXPECT_TRUE(Wrapped(out));
  term.Feed(out);
  EXPECT_EQ(Mismatch(term, s, Colour), "");
}

TEST(Repaint, FewerRowsOrOtherOptionsRepaintTheScreen) {
  std::mt19937 rng(11);
  ShownScreenRec shown;
  TerminalModelRec term(80, 50);
  ScreenRec tall(50);
  Randomise(tall, rng);
  tall.Start = 0x20;
  term.Feed(Render(shown, tall, Colour));
  ASSERT_EQ(Mismatch(term, tall, Colour), "");

  ScreenRec s;
  Randomise(s, rng);
  term.Feed(Render(shown, s, Colour));
  EXPECT_EQ(Mismatch(term, s, Colour), "");
  for (int row = 25; row < 50; ++row)
    for (int col = 0; col < 80; ++col) EXPECT_EQ(term.At(col, row).Glyph, U' ');

  const RenderOptionsRec mono{ColourModel::Monochrome, true, false};
  const std::string out = Render(shown, s, mono);
  EXPECT_TRUE(Wrapped(out));
  term.Feed(out);
  EXPECT_EQ(Mismatch(term, s, mono), "");
}

// The repeat, turned on once the terminal has shown it repeats, changes
// how runs are sent from then on, not what any cell looks like: nothing is
// drawn again, and the next change uses it.
TEST(Repaint, TheRepeatTurnedOnRedrawsNothing) {
  RenderOptionsRec repeating = Erasing;
  repeating.Repeat = true;
  ShownScreenRec shown;
  TerminalModelRec term(80, 25);
  ScreenRec s = Banner_Screen();
  term.Feed(Render(shown, s, Erasing));
  EXPECT_EQ(Render(shown, s, repeating), "");
  for (int col = 5; col < 60; ++col) s.Put(col, 10, 0xCD, 0x1E);
  term.Reset_Counts();
  const std::string out = Render(shown, s, repeating);
  term.Feed(out);
  EXPECT_EQ(Mismatch(term, s, repeating), "");
  EXPECT_EQ(term.Repeats, 1) << testing::PrintToString(out);
  EXPECT_EQ(term.Printed, 55);
}

TEST(Repaint, OddArgumentsDoNoHarm) {
  ShownScreenRec shown;
  std::string out;
  Render_Frame(shown, nullptr, 25, 0, 0, 6, 7, Colour, out);
  EXPECT_EQ(out, "");
  ScreenRec s;
  Render_Frame(shown, s.Video.data(), 0, 0, 0, 6, 7, Colour, out);
  EXPECT_EQ(out, "");
  // More rows than a PC screen can have: only the screen's own are read.
  ScreenRec tall(MaxConsoleRows);
  Render_Frame(shown, tall.Video.data(), 200, 0, 0, 6, 7, Colour, out);
  TerminalModelRec term(80, MaxConsoleRows);
  term.Feed(out);
  EXPECT_EQ(Mismatch(term, tall, Colour), "");
}

// ---------------------------------------------------------------- start and end

// Each DEC private mode sequence (ESC [ ? N;N... final) in a text, in order:
// its final byte and its parameters.
std::vector<std::pair<char, std::vector<std::string>>> Private_Mode_Sequences(
    std::string_view text) {
  std::vector<std::pair<char, std::vector<std::string>>> sequences;
  for (std::size_t at = text.find("\x1b[?"); at != std::string_view::npos;
       at = text.find("\x1b[?", at + 1)) {
    std::size_t end = at + 3;
    while (end < text.size() &&
           (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == ';'))
      ++end;
    if (end >= text.size()) continue;
    std::vector<std::string> params;
    std::stringstream list(std::string(text.substr(at + 3, end - at - 3)));
    for (std::string n; std::getline(list, n, ';');) params.push_back(n);
    sequences.emplace_back(text[end], params);
  }
  return sequences;
}

// The modes a text sets or resets, in order, as "N" or "-N".
std::vector<std::string> Private_Mode_Changes(std::string_view text) {
  std::vector<std::string> changes;
  for (const auto& [final, params] : Private_Mode_Sequences(text)) {
    if (final != 'h' && final != 'l') continue;
    for (const std::string& n : params) changes.push_back(final == 'h' ? n : "-" + n);
  }
  return changes;
}

// The list of an XTSAVE (final 's') or XTRESTORE (final 'r'); empty when none.
std::set<std::string> Saved_Mode_List(std::string_view text, char wanted) {
  std::set<std::string> modes;
  for (const auto& [final, params] : Private_Mode_Sequences(text)) {
    if (final == wanted) modes.insert(params.begin(), params.end());
  }
  return modes;
}

// Everything the start changes is undone at the end, derived from what the
// start sends: a mode added to the start without its undoing fails here.
TEST(Sequences, TheRestoreUndoesEveryModeTheStartChanges) {
  for (const bool linuxConsole : {false, true}) {
    const std::string_view start = Start_Sequence(linuxConsole);
    RestoreInputsRec inputs;
    inputs.LinuxConsole = linuxConsole;
    inputs.ModesSaved = true;
    inputs.CursorColourSet = true;
    const std::string restore = Restore_Sequence(inputs);
    const std::vector<std::string> changed = Private_Mode_Changes(start);
    ASSERT_GE(changed.size(), 7u);
    const std::vector<std::string> undone = Private_Mode_Changes(restore);
    EXPECT_EQ(restore.rfind("\x1b[?2026l", 0), 0u) << "synchronized update ends first";
    EXPECT_NE(restore.find("\x1b[m"), std::string::npos);
    EXPECT_NE(restore.find("\x1b[?25h"), std::string::npos);
    const std::set<std::string> saved = Saved_Mode_List(start, 's');
    for (const std::string& change : changed) {
      const bool on = change[0] != '-';
      const std::string mode = on ? change : change.substr(1);
      const std::string back = on ? "-" + mode : mode;
      // Modes that leave a shell unusable are switched back explicitly, for
      // terminals that cannot restore them; Meta-sends-Escape only comes
      // back as it was.
      const bool explicitBack = mode != "1036";
      if (explicitBack) {
        EXPECT_NE(std::find(undone.begin(), undone.end(), back), undone.end())
            << "mode " << change << (linuxConsole ? " (Linux console)" : "");
      }
      if (!linuxConsole) {
        EXPECT_TRUE(saved.count(mode)) << "mode " << mode << " not saved";
        // Asked about before it changes, for terminals without XTSAVE.
        const std::size_t asked = start.find("\x1b[?" + mode + "$p");
        EXPECT_NE(asked, std::string_view::npos) << "mode " << mode << " not asked about";
        EXPECT_LT(asked, start.find("\x1b[?" + mode + (on ? "h" : "l"))) << "mode " << mode;
        // Its reply is kept, and the end sets it back from that.
        const auto number = static_cast<std::uint16_t>(std::stoi(mode));
        EXPECT_NE(std::find(std::begin(ChangedModes), std::end(ChangedModes), number),
                  std::end(ChangedModes))
            << "mode " << mode << " missing from the modes whose replies are kept";
      }
    }
    if (linuxConsole) {
      EXPECT_TRUE(saved.empty()) << "the Linux console cannot save modes";
      EXPECT_TRUE(Saved_Mode_List(restore, 'r').empty());
      continue;
    }
    // What was saved is restored, after the explicit switching back.
    EXPECT_EQ(Saved_Mode_List(restore, 'r'), saved);
    EXPECT_TRUE(saved.count("25")) << "the frames show and hide the cursor";
    EXPECT_GT(restore.find("\x1b[?7;"), restore.find("\x1b[?2004l"));
    EXPECT_LT(start.find(";1006s"), start.find("\x1b[?7l")) << "saved before they change";
    inputs.ModesSaved = false;  // never saved: nothing to restore from
    EXPECT_TRUE(Saved_Mode_List(Restore_Sequence(inputs), 'r').empty());
  }
  const std::string_view start = Start_Sequence(false);
  for (const char* alternate : {"\x1b[?1049h", "\x1b[?1047h", "\x1b[?47h"}) {
    EXPECT_EQ(start.find(alternate), std::string_view::npos);
  }
  // The cursor keys and the keypad are the user's: the decoder takes both
  // of their forms, so nothing changes them and nothing sets them back.
  for (const bool linuxConsole : {false, true}) {
    for (const char* keys : {"\x1b[?1l", "\x1b[?1h", "\x1b>", "\x1b="}) {
      EXPECT_EQ(Start_Sequence(linuxConsole).find(keys), std::string_view::npos) << keys;
    }
  }
}

// Where the terminal told the state of a mode (DECRQM), the end sets it
// back to that state after switching it off, whether or not XTRESTORE
// works there (VTE, alacritty, st, tmux and xterm.js ignore it); a mode it
// did not tell, or told as permanent or unknown, is left to the switching
// off and XTRESTORE.
TEST(Sequences, EachModeTheTerminalToldComesBackAsItWas) {
  struct Case {
    const char* Label;
    std::uint8_t Modes[ChangedModeCount];
    const char* After;  // what comes after the switching off, before XTRESTORE
  };
  const std::uint8_t none = ModeNotReplied;
  const Case cases[] = {
      {"no answers", {none, none, none, none, none, none, none, none}, ""},
      {"VTE",
       {ModeSet, ModeSet, 0, ModeReset, ModeReset, ModeReset, ModeReset, ModeReset},
       "\x1b[?7h\x1b[?25h\x1b[?2004l\x1b[?1000l\x1b[?1002l\x1b[?1003l\x1b[?1006l"},
      {"a shell that left paste on and wrap off",
       {ModeReset, ModeSet, ModeSet, ModeSet, none, none, none, 4},
       "\x1b[?7l\x1b[?25h\x1b[?1036h\x1b[?2004h"},
      {"a hidden cursor", {none, ModeReset, none, none, 3, none, none, none}, "\x1b[?25l"},
  };
  for (const Case& c : cases) {
    RestoreInputsRec inputs;
    inputs.ModesSaved = true;
    inputs.Modes = c.Modes;
    const std::string restore = Restore_Sequence(inputs);
    const std::size_t off = restore.find("\x1b[?25h") + 6;  // the switching off ends there
    const std::size_t xtrestore = restore.find("\x1b[?7;25;");
    ASSERT_NE(xtrestore, std::string::npos) << c.Label;
    const std::string between = restore.substr(off, xtrestore - off);
    EXPECT_NE(between.find(c.After), std::string::npos)
        << c.Label << ": " << testing::PrintToString(between);
    EXPECT_EQ(Private_Mode_Changes(between).size(), Private_Mode_Changes(c.After).size())
        << c.Label;
    // The cursor's visibility comes last, after XTRESTORE (konsole hides
    // the cursor there): hidden only where the terminal told it was.
    const bool hidden = c.Modes[1] == ModeReset;
    EXPECT_EQ(Private_Mode_Changes(restore.substr(xtrestore)),
              std::vector<std::string>{hidden ? "-25" : "25"})
        << c.Label;
    inputs.ModesSaved = false;  // the start never went out: nothing to give back
    EXPECT_EQ(Restore_Sequence(inputs).find(c.After[0] ? c.After : "\x1b[?7;"), std::string::npos)
        << c.Label;
  }
}

TEST(Sequences, TheCursorGetsBackTheStyleAndColourTheTerminalReported) {
  struct Case {
    std::uint8_t Style;
    const char* Colour;
    bool ColourSet;
    const char* Expected;
    const char* Absent;
    bool Reset = false;  // the terminfo entry has Cr
  };
  const Case cases[] = {
      // Not told (urxvt): never coloured, so nothing to give back, and no
      // reset that urxvt would print part of.
      {6, "", true, "\x1b[6 q", "\x1b]1"},
      {0, "", true, "\x1b[0 q", "\x1b]1"},
      // Not told, but the entry has Cr (tmux): its own colour by the reset.
      {6, "", true, "\x1b[6 q\x1b]112\x1b\\", nullptr, true},
      {2, "#00ff00", true, "\x1b]12;#00ff00\x1b\\", "112", true},
      {2, "rgb:ffff/0000/8080", true, "\x1b[2 q\x1b]12;rgb:ffff/0000/8080\x1b\\", "112"},
      // Told one of the colours the program gives cursors, where there is a
      // reset: perhaps told late, after the program had coloured it.
      {2, "rgb:ffff/ffff/5555", true, "\x1b]112\x1b\\", "\x1b]12;", true},
      {2, "rgb:ff/ff/55", true, "\x1b]112\x1b\\", "\x1b]12;", true},
      {2, "rgb:aaaa/aaaa/aaaa", true, "\x1b]112\x1b\\", "\x1b]12;", true},
      {2, "#FFFF55", true, "\x1b]112\x1b\\", "\x1b]12;", true},
      {2, "rgb:ffff/ffff/5000", true, "\x1b]12;rgb:ffff/ffff/5000\x1b\\", "112", true},
      {2, "rgb:ffff/ffff", true, "\x1b]12;rgb:ffff/ffff\x1b\\", "112", true},      // not a colour
      {2, "rgb:ffff/ffff/5555", true, "\x1b]12;rgb:ffff/ffff/5555\x1b\\", "112"},  // no reset
      {0, "#00ff00", false, "\x1b[0 q", "\x1b]1"},  // never coloured: the colour is left alone
      {9, "", false, "\x1b[0 q", nullptr},          // no such style: the default
  };
  for (const Case& c : cases) {
    RestoreInputsRec inputs;
    inputs.CursorStyle = c.Style;
    inputs.CursorColour = c.Colour;
    inputs.CursorColourSet = c.ColourSet;
    inputs.CursorColourReset = c.Reset;
    const std::string restore = Restore_Sequence(inputs);
    EXPECT_NE(restore.find(c.Expected), std::string::npos) << testing::PrintToString(restore);
    if (c.Absent) {
      EXPECT_EQ(restore.find(c.Absent), std::string::npos) << c.Absent;
    }
  }
  // The start asks for both, and for the device attributes last.
  const std::string_view start = Start_Sequence(false);
  const std::size_t style = start.find("\x1bP$q q\x1b\\");
  const std::size_t colour = start.find("\x1b]12;?\x1b\\");
  const std::size_t attributes = start.find("\x1b[c");
  EXPECT_NE(style, std::string_view::npos);
  EXPECT_NE(colour, std::string_view::npos);
  EXPECT_NE(attributes, std::string_view::npos);
  EXPECT_GT(attributes, style);
  EXPECT_GT(attributes, colour);
  EXPECT_EQ(Start_Sequence(true).find("\x1bP"), std::string_view::npos);
}

}  // namespace

namespace {

// Where the shell goes on after the program: below everything it drew.
TEST(Sequences, TheShellGoesOnBelowWhatTheProgramDrew) {
  struct Case {
    int LowestRow0;  // last row with a character on it; -1 for none
    int CursorCol0, CursorRow0;
    const char* Expected;
    const char* What;
  };
  const Case cases[] = {
      {14, 0, 23, "", "the closing box, cursor already on row 24: it stays"},
      {23, 58, 19, "\x1b[25;1H\x1b[K", "the summary: the free last row"},
      {23, 0, 21, "\x1b[25;1H\x1b[K", "after the run-time error's line end, still inside the box"},
      {24, 30, 7, "\x1b[25;1H\r\n\x1b[K", "an input screen reaches the last row: one line more"},
      {24, 0, 24, "\x1b[25;1H\r\n\x1b[K", "the cursor on the last row, under drawn text"},
      {11, 48, 11, "\x1b[13;1H\x1b[K", "the engine's message on row 12"},
      {-1, 0, 0, "", "nothing drawn, the cursor at the top-left"},
      {-1, 5, 0, "\x1b[2;1H\x1b[K", "nothing drawn, the cursor inside row 1"},
      {3, 0, 30, "\x1b[5;1H\x1b[K", "a cursor off the screen counts for nothing"},
  };
  for (const Case& c : cases) {
    ScreenRec s;
    if (c.LowestRow0 >= 0) s.Put(40, c.LowestRow0, 0xCD, 0x1E);
    char out[32];
    const std::size_t length =
        Leave_Below_Sequence(s.Video.data(), 25, c.CursorCol0, c.CursorRow0, out, sizeof out);
    EXPECT_EQ(std::string(out, length), c.Expected) << c.What;
  }
  // Blanks of any colour, code 0 and 255 are no drawing; a buffer too small
  // for the sequence gets nothing rather than half of it.
  ScreenRec blank(25, 0x1F);
  blank.Put(3, 20, 0, 0x4F);
  blank.Put(4, 20, 0xFF, 0x4F);
  char out[32];
  EXPECT_EQ(Leave_Below_Sequence(blank.Video.data(), 25, 0, 10, out, sizeof out), 0u);
  ScreenRec full;
  full.Put(0, 24, 'x', 0x07);
  EXPECT_EQ(Leave_Below_Sequence(full.Video.data(), 25, 0, 0, out, 5), 0u);
  EXPECT_EQ(Leave_Below_Sequence(full.Video.data(), 0, 0, 0, out, sizeof out), 0u);
}

}  // namespace

namespace {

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
