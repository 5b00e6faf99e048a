#include "keyboard/key_input.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "console/headless/headless_console.h"
#include "console/pc/console_backend.h"
#include "console/public/pc_console.h"
#include "tests/support/fixture_tables.h"

namespace {

// Reads `count` key codes; the run must neither end nor run out of input.
std::vector<int> Read_Keys(int count) {
  std::vector<int> codes;
  const HeadlessEndRec end = Headless_Run([&] {
    for (int i = 0; i < count; ++i) codes.push_back(Get_Key());
  });
  EXPECT_FALSE(end.Ended) << "exit code " << end.ExitCode;
  EXPECT_FALSE(end.ScriptExhausted) << "after " << codes.size() << " keys";
  return codes;
}

int Read_One_Key() {
  const std::vector<int> codes = Read_Keys(1);
  return codes.empty() ? -1 : codes.front();
}

void Start_Without_Mouse() {
  Headless_Start();
  Console_Start();
  Init_Keyboard();
}

void Start_With_Mouse() {
  HeadlessOptions options;
  options.MouseInstalled = true;
  Headless_Start(options);
  Console_Start();
  Init_Keyboard();
}

// ---------------------------------------------------------------- keystrokes

// The extended keystrokes: runs of scan codes and the key code of the first.
struct ScanRunRec {
  int FirstScan, LastScan, FirstCode;
  const char* Keys;
};
const ScanRunRec ExtendedTable[] = {
    {15, 15, 143, "Shift-Tab"},
    {16, 25, 144, "Alt-Q to Alt-P"},
    {30, 38, 158, "Alt-A to Alt-L"},
    {44, 50, 172, "Alt-Z to Alt-M"},
    {59, 68, 187, "F1 to F10"},
    {71, 73, 199, "Home, Up, PgUp"},
    {75, 75, 203, "Left"},
    {77, 77, 205, "Right"},
    {79, 83, 207, "End, Down, PgDn, Ins, Del"},
    {84, 93, 212, "Shift-F1 to Shift-F10"},
    {94, 103, 222, "Ctrl-F1 to Ctrl-F10"},
    {104, 113, 232, "Alt-F1 to Alt-F10"},
    {114, 114, 242, "Ctrl-PrtSc"},
    {115, 119, 243, "Ctrl-Left to Ctrl-Home"},
    {120, 127, 248, "Alt-1 to Alt-8"},
    {128, 131, 134, "Alt-9, Alt-0, Alt-minus, Alt-equals"},
    {132, 132, 138, "Ctrl-PgUp"},
    {133, 140, 139, "F11 to Alt-F12"},
};

// The expected code of a scan code, 0 when the keystroke is dropped.
int Expected_Code(int scan) {
  for (const ScanRunRec& run : ExtendedTable) {
    if (scan >= run.FirstScan && scan <= run.LastScan) return run.FirstCode + scan - run.FirstScan;
  }
  return 0;
}

TEST(ExtendedKeyCode, EveryScanCodeHasItsCodeOrNone) {
  int withCode = 0;
  for (int scan = 0; scan <= 255; ++scan) {
    EXPECT_EQ(Extended_Key_Code(static_cast<std::uint8_t>(scan)), Expected_Code(scan))
        << "scan " << scan;
    if (Expected_Code(scan) != 0) ++withCode;
  }
  EXPECT_EQ(withCode, 1 + 10 + 9 + 7 + 10 + 3 + 1 + 1 + 5 + 44 + 13);
}

TEST(GetKey, ExtendedKeystrokesGiveTheirCodes) {
  for (const ScanRunRec& run : ExtendedTable) {
    Start_Without_Mouse();
    for (int scan = run.FirstScan; scan <= run.LastScan; ++scan) {
      Headless_Extended(static_cast<std::uint8_t>(scan));
    }
    const int count = run.LastScan - run.FirstScan + 1;
    const std::vector<int> codes = Read_Keys(count);
    ASSERT_EQ(codes.size(), static_cast<std::size_t>(count)) << run.Keys;
    for (int i = 0; i < count; ++i) EXPECT_EQ(codes[i], run.FirstCode + i) << run.Keys;
  }
}

TEST(GetKey, NamedKeysGiveTheCodesTheSystemUses) {
  struct Case {
    std::uint8_t Char, Scan;
    int Code;
    const char* Key;
  };
  const Case cases[] = {
      {0, 68, 196, "F10"},        {0, 15, 143, "Shift-Tab"},
      {0, 18, 146, "Alt-E"},      {0, 32, 160, "Alt-D"},
      {0, 83, 211, "Del"},        {0, 116, 244, "Ctrl-Right"},
      {0, 115, 243, "Ctrl-Left"}, {0, 82, 210, "Ins"},
      {0, 71, 199, "Home"},       {0, 79, 207, "End"},
      {0, 72, 200, "Up"},         {0, 80, 208, "Down"},
      {0, 75, 203, "Left"},       {0, 77, 205, "Right"},
      {0, 137, 143, "Ctrl-F11"},  {0, 140, 146, "Alt-F12"},
      {8, 14, 8, "Backspace"},    {9, 15, 9, "Tab"},
      {13, 28, 13, "Enter"},      {27, 1, 27, "Esc"},
      {3, 46, 3, "Ctrl-C"},       {1, 30, 1, "Ctrl-A"},
      {26, 44, 26, "Ctrl-Z"},     {200, 0, 200, "Alt-2-0-0 on the keypad"},
      {255, 0, 255, "Alt-2-5-5"}, {'~', 41, '~', "tilde"},
      {' ', 57, ' ', "space"},
  };
  Start_Without_Mouse();
  for (const Case& c : cases) Headless_Key(c.Char, c.Scan);
  const std::vector<int> codes = Read_Keys(static_cast<int>(std::size(cases)));
  ASSERT_EQ(codes.size(), std::size(cases));
  for (std::size_t i = 0; i < codes.size(); ++i) EXPECT_EQ(codes[i], cases[i].Code) << cases[i].Key;
}

// The keystrokes that the terminals send for the keys, from the reference
// table, give the codes that the system gives these keys.
TEST(GetKey, TerminalKeystrokesGiveTheCodesOfTheirKeys) {
  const std::map<std::string, int> codeOfKey = {
      {"Backspace", 8},   {"Tab", 9},         {"Enter", 13},       {"Esc", 27},
      {"Shift-Tab", 143}, {"Alt-E", 146},     {"Alt-D", 160},      {"F1", 187},
      {"F10", 196},       {"Home", 199},      {"Up", 200},         {"PgUp", 201},
      {"Left", 203},      {"Right", 205},     {"End", 207},        {"Down", 208},
      {"PgDn", 209},      {"Ins", 210},       {"Del", 211},        {"Shift-F1", 212},
      {"Ctrl-F1", 222},   {"Alt-F1", 232},    {"Ctrl-Left", 243},  {"Ctrl-Right", 244},
      {"Ctrl-End", 245},  {"Ctrl-PgDn", 246}, {"Ctrl-Home", 247},  {"Alt-1", 248},
      {"Alt-0", 135},     {"Alt-minus", 136}, {"Alt-equals", 137}, {"Ctrl-PgUp", 138},
      {"F11", 139},       {"F12", 140},       {"Shift-F11", 141},  {"Shift-F12", 142},
      {"Ctrl-F11", 143},  {"Ctrl-F12", 144},  {"Alt-F11", 145},    {"Alt-F12", 146},
  };
  const auto rows = Read_Reference_Table("terminal-keys.tsv");
  ASSERT_FALSE(rows.empty()) << "terminal-keys.tsv not found";
  std::set<std::string> seen;
  for (const auto& fields : rows) {
    ASSERT_GE(fields.size(), 6u);
    const std::string &terminal = fields[0], &key = fields[1], &ch = fields[4], &scan = fields[5];
    const auto known = codeOfKey.find(key);
    if (known == codeOfKey.end()) continue;
    seen.insert(key);
    Start_Without_Mouse();
    Headless_Key(static_cast<std::uint8_t>(std::stoi(ch)),
                 static_cast<std::uint8_t>(std::stoi(scan)));
    EXPECT_EQ(Read_One_Key(), known->second) << terminal << " " << key;
  }
  EXPECT_EQ(seen.size(), codeOfKey.size()) << "keys of the list missing from the table";
}

TEST(GetKey, KeystrokesWithoutACodeAreDroppedSilently) {
  Start_Without_Mouse();
  int dropped = 0;
  for (int scan = 0; scan <= 255; ++scan) {
    if (Expected_Code(scan) != 0) continue;
    Headless_Extended(static_cast<std::uint8_t>(scan));
    ++dropped;
  }
  EXPECT_EQ(dropped, 15 + 4 + 5 + 8 + 1 + 1 + 1 + 1 + 1 + 115);
  Headless_Type("x");
  Headless_Extended(74);
  Headless_Extended(196);
  Headless_Extended(68);
  const std::vector<int> codes = Read_Keys(2);
  EXPECT_EQ(codes, (std::vector<int>{'x', 196}));
  EXPECT_EQ(Headless_Events_Left(), 0u);
  EXPECT_TRUE(Headless_Tones().empty());
  EXPECT_TRUE(Headless_Stdout().empty());
}

TEST(GetKey, WithoutAMouseKeystrokesComeOneByOneInOrder) {
  Start_Without_Mouse();
  EXPECT_FALSE(Keyboard.Mouse_Present);
  Headless_Mouse(10, 5, 0);  // no driver: nothing reads the pointer
  Headless_Type("Az 9");
  Headless_Mouse(60, 20, 0);
  Headless_Extended(72);
  Headless_Type("\r");
  EXPECT_EQ(Read_Keys(6), (std::vector<int>{'A', 'z', ' ', '9', 200, 13}));
  EXPECT_EQ(Headless_Events_Left(), 0u);
  // No driver: the pointer is never put back at the centre.
  EXPECT_EQ(Pc.Mouse.X, 0);
  EXPECT_EQ(Pc.Mouse.Y, 0);
}

TEST(GetKey, CtrlBreakEndsTheProgramWithExitCode255) {
  Start_Without_Mouse();
  Headless_Type("a");
  Headless_Break();
  Headless_Type("b");
  std::vector<int> codes;
  const HeadlessEndRec end = Headless_Run([&] {
    for (int i = 0; i < 3; ++i) codes.push_back(Get_Key());
  });
  EXPECT_TRUE(end.Ended);
  EXPECT_EQ(end.ExitCode, 255);
  EXPECT_EQ(codes, (std::vector<int>{'a'}));
  EXPECT_EQ(Headless_Stdout(), "^C\r\n");
  EXPECT_EQ(Headless_Row_Text(1).substr(0, 3), "^C ");
  int col = 0, row = 0;
  Headless_Cursor(col, row);
  EXPECT_EQ(col, 1);
  EXPECT_EQ(row, 2);
}

// ---------------------------------------------------------------- mouse

TEST(InitKeyboard, FindsTheMouseDriverAndSetsTheTolerance) {
  Start_With_Mouse();
  EXPECT_TRUE(Keyboard.Mouse_Present);
  EXPECT_EQ(Keyboard.Mouse_Tolerance, 1);
  Start_Without_Mouse();
  EXPECT_FALSE(Keyboard.Mouse_Present);
  EXPECT_FALSE(Detect_Mouse());
}

TEST(PlaceMouse, TheCentreReadsBackOneCellUpAndLeft) {
  Start_With_Mouse();
  Place_Mouse(40, 13);
  std::uint16_t buttons = 0, x = 0, y = 0;
  Mouse_Get_State(buttons, x, y);
  EXPECT_EQ(x, 319);
  EXPECT_EQ(y, 103);
  std::uint8_t button = 9;
  std::uint16_t col = 0, row = 0;
  Read_Mouse(button, col, row);
  EXPECT_EQ(button, 0);
  EXPECT_EQ(col, 39);
  EXPECT_EQ(row, 12);
}

TEST(ReadMouse, ButtonsAreNoneLeftRightOrBoth) {
  for (const std::uint16_t buttons : {0, 1, 2, 3}) {
    Start_With_Mouse();
    Headless_Mouse(17, 9, buttons);
    std::uint8_t button = 9;
    std::uint16_t col = 0, row = 0;
    Headless_Run([&] { Keyboard_Key_Waiting(); });  // lets the report arrive
    Read_Mouse(button, col, row);
    EXPECT_EQ(button, buttons);
    EXPECT_EQ(col, 17);
    EXPECT_EQ(row, 9);
  }
}

// One mouse report during the call (pointer cell counted from 0, buttons);
// a keystroke follows so that a report without a code shows as that key.
struct MouseCaseRec {
  std::uint16_t Col, Row, Buttons;
  int Code;
  std::vector<std::uint16_t> Delays;
  const char* What;
};

TEST(GetKey, MouseReportsGiveTheirCodes) {
  const std::vector<std::uint16_t> none;
  const std::vector<std::uint16_t> wait{200};
  const MouseCaseRec cases[] = {
      {39, 12, 0, 'k', none, "still at the centre"},
      {39, 11, 0, 128, none, "one row up"},
      {39, 14, 0, 'k', none, "two rows down is not enough"},
      {39, 15, 0, 129, none, "three rows down"},
      {38, 12, 0, 130, none, "one column left"},
      {41, 12, 0, 'k', none, "two columns right is not enough"},
      {42, 12, 0, 131, none, "three columns right"},
      {40, 13, 0, 'k', none, "one step down and right"},
      {39, 0, 0, 128, none, "top row"},
      {0, 12, 0, 130, none, "first column"},
      {79, 24, 0, 129, none, "down and right: down is tested first"},
      {38, 11, 0, 128, none, "up and left: up is tested first"},
      {42, 11, 0, 128, none, "up and right: up is tested first"},
      {39, 12, 1, 133, wait, "left button alone"},
      {39, 12, 2, 132, wait, "right button alone"},
      {39, 11, 1, 128, wait, "left button and a move up: the move wins"},
      {42, 12, 2, 131, wait, "right button and a move right: the move wins"},
      {39, 15, 3, 129, none, "both buttons: no button code, the move counts"},
      {38, 12, 3, 130, none, "both buttons and a move left"},
  };
  for (const MouseCaseRec& c : cases) {
    Start_With_Mouse();
    Headless_Mouse(c.Col, c.Row, c.Buttons);
    Headless_Type("k");
    EXPECT_EQ(Read_One_Key(), c.Code) << c.What;
    EXPECT_EQ(Headless_Delays(), c.Delays) << c.What;
    EXPECT_EQ(Headless_Events_Left(), c.Code == 'k' ? 0u : 1u) << c.What;
  }
}

TEST(GetKey, EveryCallStartsFromTheCentre) {
  Start_With_Mouse();
  Headless_Mouse(39, 11, 0);  // one row up: a move
  Headless_Type("a");
  Headless_Mouse(39, 11, 0);  // the same cell again, but moved to from the centre
  Headless_Type("b");
  EXPECT_EQ(Read_Keys(4), (std::vector<int>{128, 'a', 128, 'b'}));
}

// Reports as a terminal sends them: the cell the pointer is on in its own
// window. The pointer rests where an earlier call saw it, (20, 5); a
// movement counts from there in the next call, as it would from the centre.
struct TerminalMoveRec {
  std::vector<std::pair<std::uint16_t, std::uint16_t>> Reports;  // in the second call
  int Code;
  const char* What;
};

TEST(GetKey, TerminalReportsCountFromWhereThePointerRested) {
  const TerminalMoveRec cases[] = {
      {{{20, 4}}, 128, "one row up"},
      {{{20, 7}}, 'k', "two rows down is not enough"},
      {{{20, 8}}, 129, "three rows down"},
      {{{19, 5}}, 130, "one column left"},
      {{{22, 5}}, 'k', "two columns right is not enough"},
      {{{23, 5}}, 131, "three columns right"},
      {{{20, 6}, {20, 7}, {20, 8}}, 129, "three rows down, a report a row"},
      {{{21, 5}, {22, 5}, {23, 5}}, 131, "three columns right, a report a column"},
      {{{21, 6}, {20, 5}}, 'k', "there and back"},
  };
  for (const TerminalMoveRec& c : cases) {
    Start_With_Mouse();
    Headless_Mouse_Report(20, 5, 0);
    Headless_Type("r");
    for (const auto& [col, row] : c.Reports) Headless_Mouse_Report(col, row, 0);
    Headless_Type("k");
    const std::vector<int> codes = Read_Keys(2);
    EXPECT_EQ(codes, (std::vector<int>{'r', c.Code})) << c.What;
    EXPECT_EQ(Headless_Events_Left(), c.Code == 'k' ? 0u : 1u) << c.What;
  }
}

// Each call counts from the report the call before saw last; the first
// report, and the first after the pointer was lost from sight, only tells
// where it is.
TEST(GetKey, TerminalReportsKeepTheirReferenceFromCallToCall) {
  Start_With_Mouse();
  Headless_Mouse_Report(20, 2, 0);  // far from the centre: no movement yet
  Headless_Type("r");
  Headless_Mouse_Report(20, 1, 0);  // one row up
  Headless_Mouse_Report(20, 0, 0);  // and one more, in the next call
  Headless_Mouse_Report(20, 1, 0);  // one down: not enough
  Headless_Type("a");
  Headless_Mouse_Report(20, 0, 0);  // one up, but after the pointer was lost
  Headless_Type("b");
  std::vector<int> codes;
  const HeadlessEndRec end = Headless_Run([&] {
    for (int i = 0; i < 4; ++i) codes.push_back(Get_Key());
    Pc_Mouse_Lose_Track();
    codes.push_back(Get_Key());
  });
  EXPECT_FALSE(end.Ended || end.ScriptExhausted);
  EXPECT_EQ(codes, (std::vector<int>{'r', 128, 128, 'a', 'b'}));
}

TEST(GetKey, AHeldLeftButtonRepeatsEvery200Ms) {
  Start_With_Mouse();
  Headless_Mouse(39, 12, 1);
  Headless_Mouse(39, 12, 0, 500);  // let go half a second after the press
  Headless_Type("z");
  std::vector<int> codes;
  std::vector<std::uint64_t> clock;
  std::vector<std::uint16_t> pressesAfterFirst;
  const HeadlessEndRec end = Headless_Run([&] {
    for (int i = 0; i < 4; ++i) {
      codes.push_back(Get_Key());
      clock.push_back(Headless_Clock_Ms());
      if (i == 0) pressesAfterFirst.push_back(Mouse_Press_Count(0));
    }
  });
  EXPECT_FALSE(end.Ended || end.ScriptExhausted);
  EXPECT_EQ(codes, (std::vector<int>{133, 133, 133, 'z'}));
  EXPECT_EQ(clock, (std::vector<std::uint64_t>{200, 400, 600, 600}));
  EXPECT_EQ(Headless_Delays(), (std::vector<std::uint16_t>{200, 200, 200}));
  EXPECT_EQ(pressesAfterFirst, (std::vector<std::uint16_t>{0})) << "the press was not discarded";
}

// While a button is held the program takes no keystroke, only repeats the
// button's code; a break must still end it at once, not after the release.
TEST(GetKey, CtrlBreakWhileAButtonIsHeldEndsAtOnce) {
  for (const std::uint16_t buttons : {1, 2}) {
    Start_With_Mouse();
    Headless_Mouse(39, 12, buttons);
    Headless_Break(100);
    Headless_Mouse(39, 12, 0, 5000);  // let go long after
    std::vector<int> codes;
    const HeadlessEndRec end = Headless_Run([&] {
      for (int i = 0; i < 40; ++i) codes.push_back(Get_Key());
    });
    EXPECT_TRUE(end.Ended) << buttons;
    EXPECT_EQ(end.ExitCode, 255) << buttons;
    EXPECT_LE(Headless_Clock_Ms(), 400u) << buttons << ": ended at the next repeat at the latest";
    EXPECT_LE(codes.size(), 2u) << buttons;
    EXPECT_EQ(Headless_Stdout(), "^C\r\n") << buttons;
  }
}

TEST(GetKey, AHeldRightButtonDiscardsItsPresses) {
  Start_With_Mouse();
  Headless_Mouse(39, 12, 2);
  std::uint16_t presses = 99;
  const HeadlessEndRec end = Headless_Run([&] {
    EXPECT_EQ(Get_Key(), 132);
    presses = Mouse_Press_Count(1);
  });
  EXPECT_FALSE(end.Ended || end.ScriptExhausted);
  EXPECT_EQ(presses, 0);
}

TEST(GetKey, AMouseCodeWinsOverAWaitingKeystrokeThatStaysForLater) {
  Start_With_Mouse();
  Headless_Mouse(39, 12, 1);
  Headless_Key('a', 30, 100);      // typed while the button is held
  Headless_Mouse(39, 12, 0, 300);  // let go
  std::vector<int> codes;
  std::vector<bool> waiting;
  const HeadlessEndRec end = Headless_Run([&] {
    for (int i = 0; i < 4; ++i) {
      codes.push_back(Get_Key());
      if (i < 3) waiting.push_back(Keyboard_Key_Waiting());
    }
  });
  EXPECT_FALSE(end.Ended || end.ScriptExhausted);
  EXPECT_EQ(codes, (std::vector<int>{133, 133, 133, 'a'}));
  EXPECT_EQ(waiting, (std::vector<bool>{true, true, true}));
  EXPECT_EQ(Headless_Events_Left(), 0u);
}

// A click as a terminal sends it: the press, and the release in a later
// read. The release must be seen, or the button counts as held for ever.
TEST(GetKey, AClickGivesOneButtonCodeAndThenTheKeysComeAgain) {
  for (const std::uint32_t releaseAfter : {1u, 100u, 199u, 250u}) {
    Start_With_Mouse();
    Headless_Mouse(39, 12, 1);
    Headless_Mouse(39, 12, 0, releaseAfter);
    Headless_Type("k");
    const std::vector<int> codes = Read_Keys(2);
    const std::vector<int> expected =
        releaseAfter < 200 ? std::vector<int>{133, 'k'} : std::vector<int>{133, 133};
    EXPECT_EQ(codes, expected) << "released after " << releaseAfter << " ms";
  }
}

// Both buttons give no code: the wait must sleep until something happens,
// not poll the mouse again and again (a headless console that is polled a
// million times without a wait ends the run as stuck).
TEST(GetKey, BothButtonsHeldWaitWithoutPolling) {
  Start_With_Mouse();
  Headless_Mouse(39, 12, 3);
  Headless_Key('k', 37, 5000);
  std::vector<int> codes;
  const HeadlessEndRec end = Headless_Run([&] { codes.push_back(Get_Key()); });
  EXPECT_FALSE(end.Ended || end.ScriptExhausted);
  EXPECT_EQ(codes, (std::vector<int>{'k'}));
  EXPECT_EQ(Headless_Clock_Ms(), 5000u);
  EXPECT_TRUE(Headless_Delays().empty());
}

// A movement and a key in one read: the movement came first and is taken
// first; the key waits for the next call.
TEST(GetKey, AMovementAndAKeyInOneReadKeepTheirOrder) {
  Start_With_Mouse();
  Headless_Mouse(39, 15, 0);  // three rows down
  Headless_Type("a");
  Headless_Same_Read();
  Headless_Type("b");
  EXPECT_EQ(Read_Keys(3), (std::vector<int>{129, 'a', 'b'}));
}

}  // namespace
