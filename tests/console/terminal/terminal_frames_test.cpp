// The frame diff, checked by feeding what it sends into a small model of a
// terminal and comparing the model's screen with video memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include "console/terminal/terminal_output.h"
#include "tests/support/terminal_model.h"

namespace {

using namespace vn_test;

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

}  // namespace
