// The PC's one input queue as the backends use it: events pushed in the
// order they came, handed over to the keyboard buffer and the mouse driver,
// and refused while the form is hidden, a paste with one beep.
#include "console/pc/pc_input.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "console/pc/console_backend.h"

namespace {

int Beeps = 0;
std::int64_t ClockMs = 0;

void Count_Beep() { ++Beeps; }
std::int64_t Scripted_Clock_Ms() { return ClockMs; }

PcInputRec Key(char c, bool pasted = false) {
  PcInputRec key;
  key.Key = KeystrokeRec{static_cast<std::uint8_t>(c), 0};
  key.Pasted = pasted;
  return key;
}

PcInputRec Mouse(std::int32_t col, std::int32_t row, PcButtonChange left,
                 PcButtonChange right = PcButtonChange::Same) {
  PcInputRec mouse;
  mouse.Kind = PcInputKind::Mouse;
  mouse.HasCell = true;
  mouse.Col = col;
  mouse.Row = row;
  mouse.Buttons[0] = left;
  mouse.Buttons[1] = right;
  mouse.Press = left == PcButtonChange::Down || right == PcButtonChange::Down;
  return mouse;
}

struct PcInputTest : testing::Test {
  void SetUp() override {
    Pc_Reset(ColourTextMode, 25);
    Pc.Mouse.Installed = true;
    Beeps = 0;
    ClockMs = 0;
  }
};

// Reports move the pointer by the cells the display's pointer moved and
// set the buttons they name; a keystroke marked so lets go of the held
// buttons before it goes into the buffer; a report without a cell (the
// wheel) is a mouse event that changes nothing.
TEST_F(PcInputTest, HandsOverKeysAndReportsInTheOrderTheyCame) {
  Pc_Input_Push(Mouse(10, 5, PcButtonChange::Same));
  Pc_Input_Push(Mouse(12, 4, PcButtonChange::Down));
  ASSERT_TRUE(Pc_Hand_Over(PumpMode::Wait, PcInputSceneRec{}));
  EXPECT_EQ(Pc.Mouse.X, 16);  // two cells right of where the pointer was
  EXPECT_EQ(Pc.Mouse.Y, 0);   // a row up from the top: clamped
  EXPECT_EQ(Pc.Mouse.Buttons, 1);

  PcInputRec wheel;
  wheel.Kind = PcInputKind::Mouse;
  Pc_Input_Push(wheel);
  PcInputRec key = Key('a');
  key.LetGoFirst = true;
  Pc_Input_Push(key);
  EXPECT_FALSE(Pc_Hand_Over(PumpMode::Wait, PcInputSceneRec{})) << "the wheel changes nothing";
  EXPECT_EQ(Pc.Mouse.Buttons, 1);
  EXPECT_TRUE(Pc_Hand_Over(PumpMode::Wait, PcInputSceneRec{}));
  EXPECT_EQ(Pc.Mouse.Buttons, 0);
  EXPECT_EQ(Pc.KeyCount, 1u);
  EXPECT_TRUE(Pc_Input_Empty());
}

// Many keystrokes in one read are a paste; fewer are typing.
TEST_F(PcInputTest, ABurstOfKeystrokesIsAPaste) {
  for (const std::size_t keys : {PasteBurst - 1, PasteBurst}) {
    std::vector<PcInputRec> read(keys, Key('x'));
    read.push_back(Mouse(1, 1, PcButtonChange::Same));
    Pc_Mark_Burst_As_Paste(read);
    for (std::size_t i = 0; i < keys; ++i) EXPECT_EQ(read[i].Pasted, keys >= PasteBurst) << keys;
    EXPECT_FALSE(read.back().Pasted);
  }
}

// While the form is hidden a paste beeps once, also across the hand-overs
// of its pieces; where a paste may come in pieces that nothing marks (a
// terminal's, with a clock), a piece that comes soon goes on with it and
// one that comes later is a paste of its own. Where a paste comes whole
// (no clock), the next piece is a paste of its own.
TEST_F(PcInputTest, APasteRefusedWhileHiddenBeepsOnce) {
  struct PieceRec {
    std::int64_t AtMs;
    const char* Keys;  // pasted, but for an upper-case letter
    bool InFlight;     // more of the paste is on its way
  };
  struct CaseRec {
    const char* Name;
    bool Clock;
    PieceRec Pieces[4];
    int Beeps;
  };
  const CaseRec cases[] = {
      {"one piece", true, {{0, "abc", false}}, 1},
      {"pieces close together", true, {{0, "ab", false}, {50, "cd", false}, {120, "e", false}}, 1},
      {"a piece much later", true, {{0, "ab", false}, {300, "cd", false}}, 2},
      {"a typed key between", true, {{0, "ab", false}, {10, "X", false}, {20, "cd", false}}, 3},
      {"pieces of a paste that comes whole", false, {{0, "ab", false}, {10, "cd", false}}, 2},
      {"the backend holds more of it", false, {{0, "ab", true}, {10, "cd", false}}, 1},
  };
  for (const CaseRec& c : cases) {
    SetUp();
    PcInputSceneRec scene;
    scene.Hidden = true;
    scene.Beep = Count_Beep;
    if (c.Clock) scene.PieceClockMs = Scripted_Clock_Ms;
    for (const PieceRec& piece : c.Pieces) {
      if (!piece.Keys) break;
      ClockMs = piece.AtMs;
      for (const char* k = piece.Keys; *k; ++k) Pc_Input_Push(Key(*k, !(*k >= 'A' && *k <= 'Z')));
      scene.PasteInFlight = piece.InFlight;
      Pc_Hand_Over(PumpMode::TakeAll, scene);
    }
    EXPECT_EQ(Beeps, c.Beeps) << c.Name;
    EXPECT_EQ(Pc.KeyCount, 0u) << c.Name << ": nothing reaches the hidden form";
  }
}

// Refused while hidden, a press beeps and a move does not; where the
// pointer went counts for nothing once the form is back.
TEST_F(PcInputTest, AReportRefusedWhileHiddenLosesTrackOfThePointer) {
  Pc_Input_Push(Mouse(10, 5, PcButtonChange::Same));
  Pc_Hand_Over(PumpMode::TakeAll, PcInputSceneRec{});
  PcInputSceneRec hidden;
  hidden.Hidden = true;
  hidden.Beep = Count_Beep;
  Pc_Input_Push(Mouse(40, 20, PcButtonChange::Same));
  Pc_Input_Push(Mouse(40, 20, PcButtonChange::Down));
  Pc_Hand_Over(PumpMode::TakeAll, hidden);
  EXPECT_EQ(Beeps, 1);
  EXPECT_EQ(Pc.Mouse.Buttons, 0);
  const std::int32_t x = Pc.Mouse.X;
  Pc_Input_Push(Mouse(41, 20, PcButtonChange::Same));
  Pc_Hand_Over(PumpMode::TakeAll, PcInputSceneRec{});
  EXPECT_EQ(Pc.Mouse.X, x) << "the first report after only tells where the pointer is";
}

}  // namespace
