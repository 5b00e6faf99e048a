// The Windows console backend's translations, which build and run on any
// system: key events to the keystrokes the PC gives (the reference table
// tests/fixtures/windows-keys.tsv), mouse events to the mouse driver's
// state, PC cells and cursor shapes to the console's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/pc/console_backend.h"
#include "console/windows/windows_keys.h"
#include "console/windows/windows_screen.h"
#include "tests/support/fixture_tables.h"

namespace {

std::string Describe(const KeyTranslationRec& key) {
  switch (key.Kind) {
    case KeyOutcome::None:
      return "none";
    case KeyOutcome::Break:
      return "break";
    case KeyOutcome::Keystroke:
      break;
  }
  return std::to_string(key.Key.Char) + " " + std::to_string(key.Key.Scan);
}

ConsoleKeyEventRec Key_Event(std::uint16_t vk, std::uint16_t scan, std::uint16_t ch,
                             std::uint32_t state, bool down = true) {
  ConsoleKeyEventRec event;
  event.Down = down;
  event.VirtualKey = vk;
  event.Scan = scan;
  event.Char = ch;
  event.State = state;
  return event;
}

TEST(WindowsKeysTest, EveryKeyOfTheReferenceTableGivesThePcKeystroke) {
  const auto rows = Read_Reference_Table("windows-keys.tsv");
  ASSERT_GT(rows.size(), 350u) << "windows-keys.tsv not found or short";
  for (const auto& fields : rows) {
    ASSERT_EQ(fields.size(), 7u);
    const ConsoleKeyEventRec event =
        Key_Event(static_cast<std::uint16_t>(std::stoul(fields[2], nullptr, 16)),
                  static_cast<std::uint16_t>(std::stoul(fields[3])),
                  static_cast<std::uint16_t>(std::stoul(fields[4], nullptr, 16)),
                  static_cast<std::uint32_t>(std::stoul(fields[5], nullptr, 16)));
    KeyTypingRec typing;
    EXPECT_EQ(Describe(Translate_Key_Event(event, typing)), fields[6])
        << fields[0] << " " << fields[1];
  }
}

// One key event after another, as they come, each given as its outcome.
std::string Describe_Events(std::initializer_list<ConsoleKeyEventRec> events) {
  KeyTypingRec typing;
  std::string outcomes;
  for (const ConsoleKeyEventRec& event : events) {
    if (!outcomes.empty()) outcomes += ", ";
    outcomes += Describe(Translate_Key_Event(event, typing));
  }
  return outcomes;
}

TEST(WindowsKeysTest, CapsLockAndNumLockChangeNothingOfTheExtendedKeys) {
  constexpr std::uint32_t locks = KeyCapsLock | KeyNumLock;
  EXPECT_EQ(Describe_Events({Key_Event(0x79, 68, 0, locks)}), "0 68");  // F10
  EXPECT_EQ(Describe_Events({Key_Event(0x28, 80, 0, locks | KeyEnhanced)}), "0 80");
  EXPECT_EQ(Describe_Events({Key_Event(0x41, 30, 'A', KeyCapsLock)}), "65 30");
  // Right Ctrl and right Alt count as the left ones.
  EXPECT_EQ(Describe_Events({Key_Event(0x45, 18, 'e', KeyRightAlt)}), "0 18");
  EXPECT_EQ(Describe_Events({Key_Event(0x25, 75, 0, KeyRightCtrl | KeyEnhanced)}), "0 115");
}

constexpr std::uint32_t Alt = KeyLeftAlt;
const ConsoleKeyEventRec AltDown = Key_Event(0x12, 56, 0, Alt);
// The keypad's 6, 5, 1, 3 and 0 with Num Lock, held with Alt.
ConsoleKeyEventRec Keypad_With_Alt(std::uint16_t scan, char digit, bool down = true) {
  return Key_Event(static_cast<std::uint16_t>(0x60 + digit - '0'), scan,
                   static_cast<std::uint16_t>(digit), Alt | KeyNumLock, down);
}

TEST(WindowsKeysTest, KeysGoingUpGiveNothingButTheCharacterAltAndTheKeypadMade) {
  EXPECT_EQ(Describe_Events({Key_Event(0x41, 30, 'a', 0, false)}), "none");
  EXPECT_EQ(Describe_Events({Key_Event(0x79, 68, 0, 0, false)}), "none");
  // Alt let go after 6 5 on the keypad: "A", with the key that types it
  // (Alt repeats while it is held).
  EXPECT_EQ(
      Describe_Events({AltDown, Keypad_With_Alt(77, '6'), Keypad_With_Alt(77, '6', false), AltDown,
                       Keypad_With_Alt(76, '5'), Key_Event(0x12, 56, 'A', KeyNumLock, false)}),
      "none, none, none, none, none, 65 30");
  // Alt let go after 1 3 0: a character the PC keyboard has no key for here.
  EXPECT_EQ(
      Describe_Events({AltDown, Keypad_With_Alt(79, '1'), Keypad_With_Alt(81, '3'),
                       Keypad_With_Alt(82, '0'), Key_Event(0x12, 56, 0xE9, KeyNumLock, false)}),
      "none, none, none, none, 127 0");
  // The keypad's digits without Num Lock make a character with Alt as well.
  EXPECT_EQ(Describe_Events({AltDown, Key_Event(0x27, 77, 0, Alt), Key_Event(0x0C, 76, 0, Alt),
                             Key_Event(0x12, 56, 'A', 0, false)}),
            "none, 0 77, none, 65 30");
  EXPECT_EQ(Describe_Events({AltDown, Key_Event(0x12, 56, 0, 0, false)}), "none, none");
}

// People roll keys: Alt let go before the letter, the console gives the
// letter with the Alt going up. Only the Alt key's own keystroke counts.
TEST(WindowsKeysTest, AnAltGoingUpAfterALetterTypesNothing) {
  EXPECT_EQ(
      Describe_Events({AltDown, Key_Event(0x44, 32, 'd', Alt), Key_Event(0x12, 56, 'd', 0, false),
                       Key_Event(0x44, 32, 'd', 0, false)}),
      "none, 0 32, none, none");
  EXPECT_EQ(Describe_Events({AltDown, Key_Event(0x45, 18, 'e', Alt),
                             Key_Event(0x12, 56, 'e', 0, false), Key_Event(0x59, 21, 'y', 0)}),
            "none, 0 18, none, 121 21");
  // Digits typed with an earlier Alt count for nothing with the next one.
  EXPECT_EQ(
      Describe_Events({AltDown, Keypad_With_Alt(77, '6'), Key_Event(0x12, 56, 0, 0, false), AltDown,
                       Key_Event(0x44, 32, 'd', Alt), Key_Event(0x12, 56, 'd', 0, false)}),
      "none, none, none, none, 0 32, none");
}

// Ctrl-Break as a key (wineconsole gives it so, with no break event):
// the program ends as with Ctrl-C.
TEST(WindowsKeysTest, CtrlBreakAsAKeyIsTheBreak) {
  EXPECT_EQ(Describe_Events({Key_Event(0x03, 70, 0, KeyLeftCtrl | KeyEnhanced)}), "break");
  EXPECT_EQ(Describe_Events({Key_Event(0x03, 70, 0, KeyLeftCtrl | KeyEnhanced, false)}), "none");
}

// ---------------------------------------------------------------- mouse

ConsoleMouseEventRec Mouse_At(int col, int row, std::uint32_t buttons = 0,
                              std::uint32_t flags = 0) {
  ConsoleMouseEventRec event;
  event.Col = static_cast<std::int16_t>(col);
  event.Row = static_cast<std::int16_t>(row);
  event.Buttons = buttons;
  event.Flags = flags;
  return event;
}

// A mouse event as the console gives it, through the PC's input queue.
void Deliver_Mouse_Event(const ConsoleMouseEventRec& event) {
  Pc_Input_Push(Translate_Mouse_Event(event));
  Pc_Hand_Over(PumpMode::TakeAll, PcInputSceneRec{});
}

// Only a button going down is a press: a move with a button held, a
// release and the wheel are none (a press refused while the form is
// hidden beeps).
TEST(WindowsMouseEventTest, APressIsAButtonEventWithAButtonDown) {
  struct CaseRec {
    std::uint32_t Buttons, Flags;
    bool Press, HasCell;
  };
  const CaseRec cases[] = {
      {ConsoleLeftButton, 0, true, true},
      {ConsoleRightButton, ConsoleDoubleClick, true, true},
      {ConsoleLeftButton, ConsoleMouseMoved, false, true},
      {0, 0, false, true},
      {0x78000000, ConsoleMouseWheeled, false, false},
  };
  for (const CaseRec& c : cases) {
    const PcInputRec mouse = Translate_Mouse_Event(Mouse_At(3, 4, c.Buttons, c.Flags));
    EXPECT_EQ(mouse.Kind, PcInputKind::Mouse);
    EXPECT_EQ(mouse.Press, c.Press) << c.Buttons << " " << c.Flags;
    EXPECT_EQ(mouse.HasCell, c.HasCell) << c.Buttons << " " << c.Flags;
  }
}

struct WindowsMouseTest : testing::Test {
  void SetUp() override {
    Pc_Reset(ColourTextMode, 25);
    Pc.Mouse.Installed = true;
    Mouse_Reset();  // the pointer in the middle: 320, 100
  }
};

TEST_F(WindowsMouseTest, ThePointerMovesByTheCellsTheRealOneMovedSinceTheReportBefore) {
  Deliver_Mouse_Event(Mouse_At(10, 5, 0, 1));  // the first report only fixes where it is
  EXPECT_EQ(Pc.Mouse.X, 320);
  EXPECT_EQ(Pc.Mouse.Y, 100);
  Deliver_Mouse_Event(Mouse_At(12, 4, 0, 1));
  EXPECT_EQ(Pc.Mouse.X, 320 + 16);
  EXPECT_EQ(Pc.Mouse.Y, 100 - 8);
  // The program places the pointer (the key reader does at each call): the
  // next report still counts from the report before, so one row up from
  // rest is one report.
  Mouse_Set_Position(8, 8);
  Deliver_Mouse_Event(Mouse_At(11, 3, 0, 1));
  EXPECT_EQ(Pc.Mouse.X, 0);
  EXPECT_EQ(Pc.Mouse.Y, 0);
  Deliver_Mouse_Event(Mouse_At(10, 3, 0, 1));  // past the edge: clamped to the screen
  EXPECT_EQ(Pc.Mouse.X, 0);
  Mouse_Set_Position(600, 8);
  Deliver_Mouse_Event(Mouse_At(79, 3, 0, 1));
  EXPECT_EQ(Pc.Mouse.X, 639);
}

TEST_F(WindowsMouseTest, AClickAHeldButtonAndTheRightButtonAsTheDriverCountsThem) {
  Deliver_Mouse_Event(Mouse_At(10, 5, ConsoleLeftButton));
  std::uint16_t buttons = 0, x = 0, y = 0;
  EXPECT_EQ(Pc.Mouse.Buttons, 1);
  Deliver_Mouse_Event(Mouse_At(10, 5, ConsoleLeftButton, 1));  // held, moving nowhere
  EXPECT_EQ(Pc.Mouse.Presses[0], 1);
  Deliver_Mouse_Event(Mouse_At(10, 5, 0));
  EXPECT_EQ(Pc.Mouse.Buttons, 0);
  Mouse_Get_State(buttons, x, y);  // pressed and let go before the query: still seen once
  EXPECT_EQ(buttons, 1);
  Mouse_Get_State(buttons, x, y);
  EXPECT_EQ(buttons, 0);
  Deliver_Mouse_Event(Mouse_At(10, 5, ConsoleRightButton | ConsoleLeftButton));
  EXPECT_EQ(Pc.Mouse.Buttons, 3);
  EXPECT_EQ(Mouse_Press_Count(0), 2);
  EXPECT_EQ(Mouse_Press_Count(1), 1);
  // The middle button and the wheel are nothing the PC's driver reports.
  Deliver_Mouse_Event(Mouse_At(10, 5, 0x4));
  EXPECT_EQ(Pc.Mouse.Buttons, 0);
  const std::int32_t before = Pc.Mouse.Y;
  Deliver_Mouse_Event(Mouse_At(10, 9, 0x78000000, ConsoleMouseWheeled));
  EXPECT_EQ(Pc.Mouse.Y, before);
}

// ---------------------------------------------------------------- screen

TEST(WindowsScreenTest, EveryColourAttributeGoesAcrossAsItIsTheBlinkBitAsBrightBackground) {
  for (int attr = 0; attr < 256; ++attr) {
    EXPECT_EQ(Console_Attribute(static_cast<std::uint8_t>(attr), false), attr) << attr;
  }
  // Yellow on blue, blinking: the console's bright blue background (0x80 | 0x10).
  EXPECT_EQ(Console_Attribute(0x9E, false) & 0xF0, 0x90);
}

TEST(WindowsScreenTest, MonochromeShowsGreyBrightUnderlinedReverseOrNothing) {
  struct CaseRec {
    std::uint8_t Attr;
    std::uint16_t Word;
  };
  const CaseRec cases[] = {
      {0x07, 0x07}, {0x0F, 0x0F},   {0x70, 0x70},   {0x00, 0x00},
      {0x88, 0x00}, {0x01, 0x8007}, {0x09, 0x800F}, {0x1E, 0x0F},
  };
  for (const CaseRec& c : cases) EXPECT_EQ(Console_Attribute(c.Attr, true), c.Word) << int(c.Attr);
  // Black on black shows no character either.
  EXPECT_EQ(Console_Cell('X', 0x00, true).Char, ' ');
}

TEST(WindowsScreenTest, EveryCodePage437ByteShowsThePcsCharacter) {
  const auto rows = Read_Reference_Table("cp437-unicode.tsv");
  ASSERT_EQ(rows.size(), 256u) << "cp437-unicode.tsv not found or short";
  for (const auto& fields : rows) {
    const int byte = std::stoi(fields[0], nullptr, 16);
    const unsigned long expected = std::stoul(fields[1].substr(2), nullptr, 16);
    EXPECT_EQ(Console_Cell(static_cast<std::uint8_t>(byte), 0x07, false).Char, expected) << byte;
  }
}

TEST(WindowsScreenTest, TheCursorsScanLinesBecomeItsSizeInPercent) {
  struct CaseRec {
    std::uint8_t Start, End;
    bool Mono;
    ConsoleCursorRec Cursor;
  };
  const CaseRec cases[] = {
      {6, 7, false, {25, true}},      // the colour adapter's underline
      {0, 7, false, {100, true}},     // block
      {4, 7, false, {50, true}},      // half
      {12, 13, true, {14, true}},     // the monochrome underline
      {0, 13, true, {100, true}},     // its block
      {0x20, 7, false, {25, false}},  // bit 5: hidden
      {7, 6, false, {25, false}},     // start below the end: hidden
      {0, 31, false, {100, true}},    // past the cell's last line: to its end
  };
  for (const CaseRec& c : cases) {
    EXPECT_EQ(Console_Cursor(c.Start, c.End, c.Mono), c.Cursor)
        << int(c.Start) << "-" << int(c.End) << (c.Mono ? " mono" : "");
  }
}

}  // namespace
