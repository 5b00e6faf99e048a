// A whole walk through the installer, its every frame rendered as the
// terminal backend renders it and replayed into the model of a terminal:
// after each frame the model shows exactly what video memory holds (the
// wipe's 80 steps of each screen change, each wait for a key, the end).
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "console/headless/headless_console.h"
#include "console/terminal/terminal_output.h"
#include "installer/settings_dialogue.h"
#include "tests/support/installer_script.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/terminal_model.h"

using namespace vn_test;

namespace {

constexpr std::uint8_t HiddenCursor = 0x20;

// A pass with typing, moves back and forth, a correction, and each screen.
void Script_Walk() {
  Headless_Type("D:\\MODX");
  Headless_Key(8, 14);  // Backspace
  Headless_Type("S");
  Tab();
  Headless_Type("D:\\WAVE");
  Headless_Key(0, 15);  // Shift-Tab, back to the first field
  Tab();
  F10();
  Headless_Type("W");
  Tab();
  Headless_Type("N");
  F10();
  Headless_Type("3");
  Tab();
  Headless_Type("D");
  F10();
  Headless_Type("Y");
  F10();
}

ScreenRec Video_Now(std::uint8_t cursorStart, std::uint8_t cursorEnd) {
  ScreenRec s;
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) {
      const CellRec cell = Headless_Cell(col, row);
      s.Put(col - 1, row - 1, cell.Char, cell.Attr);
    }
  }
  int col = 0, row = 0;
  Headless_Cursor(col, row);
  s.CursorCol0 = col - 1;
  s.CursorRow0 = row - 1;
  s.Start = cursorStart;
  s.End = cursorEnd;
  return s;
}

ScreenRec Frame_Of(const std::vector<std::uint8_t>& video) {
  ScreenRec s;
  s.Video.assign(video.begin(), video.begin() + 25 * 160);
  s.Start = HiddenCursor;  // where the cursor stood in a step of the wipe is not kept
  return s;
}

struct ReplayRec {
  RenderOptionsRec Options;
  TerminalModelRec Term{80, 25};
  ShownScreenRec Shown;
  std::size_t FramesSeen = 0;  // of Headless_Frames
  int Compared = 0;
  std::size_t Bytes = 0;
  std::string FirstMismatch;

  void Show(const ScreenRec& s, const std::string& what) {
    std::string out;
    Render_Frame(Shown, s.Video.data(), 25, s.CursorCol0, s.CursorRow0, s.Start, s.End, Options,
                 out);
    Bytes += out.size();
    Term.Feed(out);
    ++Compared;
    const std::string mismatch = Mismatch(Term, s, Options);
    if (!mismatch.empty() && FirstMismatch.empty()) FirstMismatch = what + ": " + mismatch;
  }

  // The steps of transitions since the last look, then the screen as it is.
  void Catch_Up(std::uint8_t start, std::uint8_t end, const std::string& what) {
    const auto& frames = Headless_Frames();
    for (; FramesSeen < frames.size(); ++FramesSeen) {
      Show(Frame_Of(frames[FramesSeen]), what + ", frame " + std::to_string(FramesSeen));
    }
    Show(Video_Now(start, end), what);
  }
};

class TerminalReplay : public testing::TestWithParam<RenderOptionsRec> {
 protected:
  ScratchFolderRec Scratch{"vn-replay"};
};

struct WalkRec {
  ReplayRec Replay;
  HeadlessEndRec End;
  int Waits = 0;
};

WalkRec Replay_Walk(const RenderOptionsRec& renderOptions) {
  HeadlessOptions options;
  options.MouseInstalled = true;
  Headless_Start(options);
  Script_Walk();
  WalkRec walk;
  ReplayRec& replay = walk.Replay;
  replay.Options = renderOptions;
  // A terminal that is not 80 columns wide is wider; it erases as the options say.
  replay.Term = TerminalModelRec(renderOptions.Width80 ? 80 : 132, 25);
  replay.Term.ColourErase = renderOptions.ColourErase;
  int& waits = walk.Waits;
  Headless_Watch_Waits([&] {
    int start = 0, end = 0;
    Headless_Cursor_Shape(start, end);
    replay.Catch_Up(static_cast<std::uint8_t>(start), static_cast<std::uint8_t>(end),
                    "wait " + std::to_string(++waits));
  });
  walk.End = Headless_Run([] { Run_Installer(); });
  int start = 0, finish = 0;
  Headless_Cursor_Shape(start, finish);
  replay.Catch_Up(static_cast<std::uint8_t>(start), static_cast<std::uint8_t>(finish), "the end");
  Headless_Watch_Waits(nullptr);
  return walk;
}

TEST_P(TerminalReplay, EveryFrameOfAWalkShowsVideoMemory) {
  const WalkRec walk = Replay_Walk(GetParam());
  const ReplayRec& replay = walk.Replay;
  ASSERT_TRUE(walk.End.Ended);
  EXPECT_EQ(walk.End.ExitCode, 0);
  EXPECT_EQ(replay.FirstMismatch, "");
  EXPECT_GE(replay.FramesSeen, 4u * 80) << "the wipe of each of the four screens";
  EXPECT_GT(walk.Waits, 20);
  // Figures for the notes, not targets.
  RecordProperty("bytes", static_cast<int>(replay.Bytes));
  RecordProperty("frames", replay.Compared);
}

// The terminal moving the wipe's rows is what makes the walk cheap: a third
// fewer bytes than drawing them (the renderer would still end right if its
// picture of a moved row were wrong, only dearer).
TEST_F(TerminalReplay, MovingRowsCostsAThirdLessThanDrawingThem) {
  const WalkRec moved =
      Replay_Walk({ColourModel::Ansi16, true, false, true, true, false, false, true});
  const WalkRec drawn =
      Replay_Walk({ColourModel::Ansi16, true, false, true, false, false, false, true});
  EXPECT_EQ(moved.Replay.FirstMismatch, "");
  EXPECT_LT(moved.Replay.Bytes * 3, drawn.Replay.Bytes * 2)
      << moved.Replay.Bytes << " against " << drawn.Replay.Bytes;
}

// Where the terminal repeats characters (REP) the walk costs fewer bytes,
// the first screen most: its frames and boxes are runs of one character.
TEST_F(TerminalReplay, RepeatingCharactersCutsTheWalksBytes) {
  const WalkRec plain =
      Replay_Walk({ColourModel::Ansi16, true, false, true, true, false, false, true});
  const WalkRec repeated =
      Replay_Walk({ColourModel::Ansi16, true, false, true, true, true, false, true});
  EXPECT_EQ(repeated.Replay.FirstMismatch, "");
  EXPECT_LT(repeated.Replay.Bytes * 10, plain.Replay.Bytes * 9)
      << repeated.Replay.Bytes << " against " << plain.Replay.Bytes;
  RecordProperty("bytes plain", static_cast<int>(plain.Replay.Bytes));
  RecordProperty("bytes with REP", static_cast<int>(repeated.Replay.Bytes));
}

// The terminals below, in their order.
std::string Terminal_Name(const testing::TestParamInfo<RenderOptionsRec>& info) {
  static const char* const names[] = {"Xterm80",    "Wider",  "NoColourErase", "LinuxConsole",
                                      "Monochrome", "Repeat", "Mlterm"};
  return names[info.index];
}

// xterm-256color at 80 columns; a wider terminal (no moving of rows); a
// terminal without colour erase; the Linux console; monochrome; xterm with
// REP; mlterm (REP, the block cursor only, no cursor colour told).
INSTANTIATE_TEST_SUITE_P(
    Terminals, TerminalReplay,
    testing::Values(
        RenderOptionsRec{ColourModel::Ansi16, true, false, true, true, false, false, true},
        RenderOptionsRec{ColourModel::Ansi16, true, false, true, false, false, false, true},
        RenderOptionsRec{ColourModel::Ansi16, true, false, false, true, false, false, true},
        RenderOptionsRec{ColourModel::LinuxConsole, true, true, true, true, false, false, true},
        RenderOptionsRec{ColourModel::Monochrome, true, false, true, true, false, false, true},
        RenderOptionsRec{ColourModel::Ansi16, true, false, true, true, true, false, true},
        RenderOptionsRec{ColourModel::Ansi16, true, false, true, true, true, true, false}),
    Terminal_Name);

}  // namespace
