// The input loop: the end key, the allowed-set filter, moving along the
// links with the keys and the mouse, storing the field left behind, and what
// a second run of a table draws.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "forms_support.h"

using namespace forms_test;

namespace {

// Builds the filler expected behind a short text: \xFA is the character a table starts with as its
// EmptyMark, so "one" in a field six wide reads "one" + Dots(3).
std::string Dots(int count) { return std::string(static_cast<std::size_t>(count), '\xFA'); }

// These stand at namespace scope because the fields stay bound to them after Two_Linked_Fields has
// returned, and the loop writes into them when a field is left.
Text255 Var1, Var2;

// Two fields whose four links all name each other: field 1 at (10, 5),
// field 2 at (30, 7).
void Two_Linked_Fields(const HeadlessOptions& options = {}) {
  Start_Engine(options);
  // The variables are filled before Place_Field because a field takes its text when it is bound; a
  // later assignment does not reach the field.
  Var1 = "one";
  Var2 = "two";
  Create_Tables(1);
  Create_Fields(2);
  // The second argument is the field that all four links name. Each "!" is one position that turns
  // a letter into its capital, so the field is six wide and a typed x shows as X.
  Place_Field(1, 2, 10, 5, Var1, "!!!!!!");
  Place_Field(2, 1, 30, 7, Var2, "!!!!!!");
}

void Expect_Cursor(int col, int row) {
  int c = 0, r = 0;
  Headless_Cursor(c, r);
  EXPECT_EQ(c, col);
  EXPECT_EQ(r, row);
}

}  // namespace

TEST(FormsLoop, RunDrawsTheFieldsAndPutsTheCursorInTheStartField) {
  Two_Linked_Fields();
  // Block cursor and overwrite mode are set first, so the underline checked below can only come
  // from the run itself.
  Set_Block_Cursor();
  Table().InsertMode = false;
  // Nothing is scripted, so the run draws, waits for a key and ends with ScriptExhausted instead
  // of returning through the end key.
  const HeadlessEndRec end = Headless_Run([] { Run_Table(2); });
  EXPECT_TRUE(end.ScriptExhausted);
  EXPECT_TRUE(Table().FieldsDrawn);
  EXPECT_EQ(Table().CurrentField, 2);
  EXPECT_EQ(Screen_Text(10, 5, 6), "one" + Dots(3));
  EXPECT_TRUE(Run_Has_Attr(10, 5, 6, OtherFieldAttr));
  EXPECT_TRUE(Run_Has_Attr(30, 7, 6, CurrentFieldAttr));
  // The cursor stands just behind the text: column 30 plus the three letters of "two" is 33.
  Expect_Cursor(33, 7);
  int start = 0, finish = 0;
  Headless_Cursor_Shape(start, finish);
  EXPECT_EQ(start, 6);  // the underline, whatever the insert mode
  EXPECT_EQ(finish, 7);
  EXPECT_TRUE(Forms.JustEntered);
}

TEST(FormsLoop, EndKeyStoresTheCurrentFieldAndReturns) {
  Two_Linked_Fields();
  Var1 = "changed";  // the field still holds "one": F10 stores the field's text
  Script({Ext(scan::F10)});
  const HeadlessEndRec end = Headless_Run([] { Run_Table(1); });
  // Both flags are false when Run_Table returned by itself: the script did not run dry, and no
  // fatal message ended the program.
  EXPECT_FALSE(end.ScriptExhausted);
  EXPECT_FALSE(end.Ended);
  EXPECT_EQ(Var1, "one");
  EXPECT_EQ(Var2, "two");
  EXPECT_EQ(Table().CurrentField, 1);
  EXPECT_TRUE(Run_Has_Attr(10, 5, 6, CurrentFieldAttr));  // still shown as current
  EXPECT_FALSE(Forms.JustEntered);
}

// Each key or mouse reading is tried from field 1 to field 2 and then back. As all four links name
// the other field, the result does not depend on the direction.
TEST(FormsLoop, EveryMovementKeySwitchesAndStoresTheFieldLeft) {
  struct MoveCaseRec {
    const char* Name;
    InputRec Key;
  };
  // The four mouse movements differ from column 39, row 12 on one axis only. The button case stays
  // at 39, 12, so the press alone has to cause the switch.
  const MoveCaseRec moves[] = {
      {"Tab", Chr('\t')},
      {"Enter", Chr('\r')},
      {"Ctrl-Right", Ext(scan::CtrlRight)},
      {"Shift-Tab", Ext(scan::ShiftTab)},
      {"Ctrl-Left", Ext(scan::CtrlLeft)},
      {"Up", Ext(scan::Up)},
      {"Down", Ext(scan::Down)},
      {"mouse up", Mouse_At(39, 10)},
      {"mouse down", Mouse_At(39, 15)},
      {"mouse left", Mouse_At(37, 12)},
      {"mouse right", Mouse_At(42, 12)},
      {"left button", Mouse_At(39, 12, 1)},
  };
  for (const MoveCaseRec& move : moves) {
    SCOPED_TRACE(move.Name);
    Two_Linked_Fields(With_Mouse());
    // The cursor starts behind "one"; Left puts it before the e, and x goes in there as X, giving
    // "onXe". The last event leaves the field and so stores that text in Var1.
    Script({Ext(scan::Left), Chr('x'), move.Key});
    Headless_Run([] { Run_Table(1); });
    EXPECT_EQ(Table().CurrentField, 2);
    EXPECT_EQ(Var1, "onXe");
    EXPECT_EQ(Var2, "two");
    EXPECT_TRUE(Forms.JustEntered);
    EXPECT_TRUE(Run_Has_Attr(10, 5, 6, OtherFieldAttr));
    EXPECT_TRUE(Run_Has_Attr(30, 7, 6, CurrentFieldAttr));
    Expect_Cursor(33, 7);

    // The second half goes on from field 2 without calling Run_Table, which would choose a start
    // field again. The y lands behind "two", and the same key leads back to field 1.
    Script({Chr('y'), move.Key});
    // The endless loop is ended by Headless_Run when the script has no more events.
    Headless_Run([] {
      while (true) Key_Step();
    });
    EXPECT_EQ(Table().CurrentField, 1);
    EXPECT_EQ(Var2, "twoY");
    EXPECT_EQ(Var1, "onXe");
    EXPECT_TRUE(Run_Has_Attr(10, 5, 6, CurrentFieldAttr));
    EXPECT_TRUE(Run_Has_Attr(30, 7, 6, OtherFieldAttr));
    Expect_Cursor(13, 5);  // field 1 kept its cursor, after the X
    EXPECT_EQ(Beep_Count(), 0);
  }
}

TEST(FormsLoop, EachLinkIsFollowedByItsOwnKeys) {
  Start_Engine();
  Text255 v1 = "1", v2 = "2", v3 = "3", v4 = "4", v5 = "5";
  Create_Tables(1);
  Create_Fields(5);
  // Place_Field links field 1 to itself in all directions; the Add_Field below replaces those
  // links, so that each direction gets a target of its own.
  Place_Field(1, 1, 10, 1, v1, "*");
  Add_Field(1, 2, 3, 4, 5, 10, 1);  // up, down, prev, next
  Place_Field(2, 1, 10, 2, v2, "*");
  Place_Field(3, 1, 10, 3, v3, "*");
  Place_Field(4, 1, 10, 4, v4, "*");
  Place_Field(5, 1, 10, 5, v5, "*");
  struct CaseRec {
    InputRec Key;
    std::uint8_t Target;
  };
  const CaseRec cases[] = {
      {Ext(scan::Up), 2}, {Ext(scan::Down), 3}, {Ext(scan::ShiftTab), 4},  {Ext(scan::CtrlLeft), 4},
      {Chr('\t'), 5},     {Chr('\r'), 5},       {Ext(scan::CtrlRight), 5},
  };
  // Run_Table(1) puts every case back into field 1, so the table need not be built again. One key
  // is read, then the script runs out with CurrentField on the target.
  for (const CaseRec& c : cases) {
    Script({c.Key});
    Headless_Run([] { Run_Table(1); });
    // The casts make the stream print the key codes as numbers and not as characters.
    EXPECT_EQ(Table().CurrentField, c.Target) << int(c.Key.Scan) << " " << int(c.Key.Char);
  }
}

TEST(FormsLoop, AOneFieldTableLinkedToItselfStoresAndKeepsTheCursor) {
  Start_Engine();
  Text255 var = "abc";
  One_Field_Table(var, "!!!!!", OptionEraseOnType);
  // Changed after binding, so that "abc" can return to the variable only by being stored from the
  // field.
  var = "elsewhere";
  // With OptionEraseOnType the first letter typed after entering replaces the text. The Tab comes
  // back to the same field but leaves JustEntered cleared, so x is added behind "abc".
  Script({Chr('\t'), Chr('x')});
  Headless_Run([] { Run_Table(1); });
  EXPECT_EQ(var, "abc");                 // stored by the Tab
  EXPECT_EQ(Field(1).EditText, "abcX");  // the text was not erased
  EXPECT_FALSE(Forms.JustEntered);
  Script({Chr('\r')});
  Headless_Run([] {
    while (true) Key_Step();
  });
  EXPECT_EQ(var, "abcX");
  Expect_Cursor(14, 5);
  EXPECT_TRUE(Run_Has_Attr(10, 5, 5, CurrentFieldAttr));
}

// Calls Key_Step directly to count steps. A refused key must use up one step and one beep while
// leaving the screen, the current field and JustEntered alone.
TEST(FormsLoop, KeysTheAllowedSetRefusesBeepAndChangeNothing) {
  Start_Engine();
  Text255 var = "N";
  One_Field_Table(var, "!", OptionEraseOnType, Set_Of({'N', 'W', 'n', 'w'}));
  Table().FieldsDrawn = true;  // keep the loop from drawing over the marker below
  Put_Text(10, 5, 2, 3, "#");
  // Run_Table is not called here, so the test puts the loop's state in place by hand: the field
  // just entered and the loop not finished.
  Forms.JustEntered = true;
  InputLoop.Finished = false;
  const std::vector<InputRec> refused = {Ext(scan::Left), Ext(scan::Right), Ext(scan::Home),
                                         Ext(scan::End),  Chr('\b'),        Ext(scan::Del),
                                         Chr('\x1b'),     Chr('\t'),        Chr('\r'),
                                         Ext(scan::Up),   Ext(scan::Down),  Chr('x')};
  Script(refused);
  int steps = 0;
  // The counter rises only after Key_Step has returned, so the step in which the script runs out
  // is not counted and the total equals the twelve scripted keys.
  Headless_Run([&steps] {
    while (true) {
      Key_Step();
      ++steps;
    }
  });
  EXPECT_EQ(steps, static_cast<int>(refused.size()));
  EXPECT_EQ(Beep_Count(), static_cast<int>(refused.size()));
  // Put_Text was given foreground 2 and background 3, which makes the attribute 3 * 16 + 2 = 0x32.
  EXPECT_EQ(Headless_Cell(10, 5), (CellRec{'#', 0x32}));  // not redrawn
  EXPECT_TRUE(Forms.JustEntered);
  EXPECT_EQ(Table().CurrentField, 1);
  // So the next letter still replaces the old one.
  Script({Chr('w')});
  Headless_Run([] {
    while (true) Key_Step();
  });
  EXPECT_EQ(Field(1).EditText, "W");
  EXPECT_EQ(Screen_Text(10, 5, 1), "W");
}

TEST(FormsLoop, TheEndKeyFinishesAFieldWhoseSetOmitsIt) {
  Start_Engine();
  Text255 var = "N";
  One_Field_Table(var, "!", OptionEraseOnType, Set_Of({9, 13, 'N', 'W', 'n', 'w'}));
  // Emptied after binding; the "W" expected at the end must come from the store that the end key
  // makes, although the set holds no entry for that key.
  var = "";
  Script({Chr('w'), Ext(scan::F10)});
  const HeadlessEndRec end = Headless_Run([] { Run_Table(1); });
  EXPECT_FALSE(end.ScriptExhausted);
  EXPECT_EQ(var, "W");
}

TEST(FormsLoop, TabAndEnterMoveOnlyWhenTheSetHoldsThem) {
  Two_Linked_Fields();
  Set_Field_Options(1, 8, Set_Of({'N'}), OpenSet);
  Script({Chr('\t'), Chr('\r')});
  Headless_Run([] { Run_Table(1); });
  EXPECT_EQ(Table().CurrentField, 1);
  EXPECT_EQ(Beep_Count(), 2);
  // 9 and 13 are the codes of Tab and Enter. With them in the set Tab goes to field 2 and Enter
  // returns; the beep count stays at the two from the first run, as the engine was not started
  // again.
  Set_Field_Options(1, 8, Set_Of({9, 13, 'N'}), OpenSet);
  Script({Chr('\t'), Chr('\r')});
  Headless_Run([] { Run_Table(1); });
  EXPECT_EQ(Table().CurrentField, 1);  // to field 2 and back
  EXPECT_EQ(Beep_Count(), 2);
}

TEST(FormsLoop, EscTheRightButtonAndUnassignedKeysBeepAndInputGoesOn) {
  Two_Linked_Fields(With_Mouse());
  Script({Chr('\x1b'), Mouse_At(39, 12, 2), Ext(scan::F1), Ext(scan::PgUp), Chr('\x01'),
          Chr('\x7f'), Chr('x'), Ext(scan::F10)});
  const HeadlessEndRec end = Headless_Run([] { Run_Table(1); });
  EXPECT_FALSE(end.ScriptExhausted);
  // Six of the eight events are refused: Esc, the right button, F1, PgUp and the characters \x01
  // and \x7f. The x is then taken and F10 stores "oneX".
  EXPECT_EQ(Beep_Count(), 6);
  EXPECT_EQ(Var1, "oneX");
  EXPECT_EQ(Table().CurrentField, 1);
}

TEST(FormsLoop, ALinkThatNamesNoFieldLeadsNowhere) {
  Start_Engine();
  Text255 v1 = "a", v2 = "b";
  Create_Tables(1);
  Create_Fields(2);
  Add_Field(1, 0, 9, 0, 2, 10, 5);  // up 0, down never stored (9 > 2), prev 0
  // Field 1 is set up step by step because its links differ from each other, whereas Place_Field
  // gives all four the same target.
  Bind_Text_Field(1, v1, "***");
  Set_Field_Options(1, 8, OpenSet, OpenSet);
  Place_Field(2, 1, 10, 7, v2, "***");
  // The field still holds "a", so a store made by one of the dead links would overwrite "old". The
  // Tab further down has a real target and does store "a".
  v1 = "old";
  Script({Ext(scan::Up), Ext(scan::Down), Ext(scan::ShiftTab)});
  Headless_Run([] { Run_Table(1); });
  EXPECT_EQ(Table().CurrentField, 1);
  EXPECT_EQ(v1, "old");  // nothing stored
  EXPECT_EQ(Beep_Count(), 3);
  Script({Chr('\t')});
  Headless_Run([] {
    while (true) Key_Step();
  });
  EXPECT_EQ(Table().CurrentField, 2);
  EXPECT_EQ(v1, "a");
}

TEST(FormsLoop, RunningATableAgainDrawsOnlyTheStartField) {
  Two_Linked_Fields();
  Script({Chr('\t'), Ext(scan::F10)});
  Headless_Run([] { Run_Table(1); });
  EXPECT_EQ(Table().CurrentField, 2);
  EXPECT_TRUE(Run_Has_Attr(30, 7, 6, CurrentFieldAttr));  // left as it was at the end
  // Both fields are painted over between the runs; the text that survives shows which field the
  // second run left undrawn.
  Put_Text(30, 7, 4, 0, "marker");
  Put_Text(10, 5, 4, 0, "marker");
  Script({Ext(scan::F10)});
  Headless_Run([] { Run_Table(1); });
  EXPECT_EQ(Screen_Text(30, 7, 6), "marker");  // not drawn again
  EXPECT_EQ(Screen_Text(10, 5, 6), "one" + Dots(3));
  EXPECT_TRUE(Run_Has_Attr(10, 5, 6, CurrentFieldAttr));
}

TEST(FormsLoop, ASecondRunShowsTheEditTextsAsTheyWereLeft) {
  Two_Linked_Fields();
  Script({Chr('z'), Ext(scan::Left), Ext(scan::F10)});
  Headless_Run([] { Run_Table(1); });
  // The second run must work on the field's own text and not read the variable again. The first
  // left "oneZ" with the cursor before the Z, so q gives "oneQZ".
  Var1 = "reloaded?";
  Script({Chr('q'), Ext(scan::F10)});
  Headless_Run([] { Run_Table(1); });
  // The cursor stood where the user left it, before the Z.
  EXPECT_EQ(Var1, "oneQZ");
}

TEST(FormsLoop, AStartFieldThatDoesNotExistEndsTheRunAtOnce) {
  Two_Linked_Fields();
  const std::string row = Headless_Row_Text(5);
  Script({Chr('x'), Ext(scan::F10)});
  // The values are the one below the first field, the one above the count of 2, and the largest a
  // byte holds. The same two scripted keys serve all three runs because none of them may take a
  // key.
  for (const std::uint8_t start : {std::uint8_t{0}, std::uint8_t{3}, std::uint8_t{255}}) {
    const HeadlessEndRec end = Headless_Run([start] { Run_Table(start); });
    EXPECT_FALSE(end.ScriptExhausted);
    EXPECT_EQ(Headless_Events_Left(), 2u);  // no key was read
  }
  EXPECT_EQ(Headless_Row_Text(5), row);
  EXPECT_FALSE(Table().FieldsDrawn);
}

// A paste is one action: what fits goes in, the rest is refused with one
// tone, and the program is ready for the next key at once. Typed keys keep
// one beep each.
TEST(FormsLoop, APasteIsRefusedWithOneToneAndNoWaiting) {
  // Tones is the exact number of beeps expected; MaxClockMs is an upper limit for the time that
  // passes on the simulated clock.
  struct Case {
    const char* What;
    bool Pasted;
    int Tones;
    std::uint64_t MaxClockMs;
  };
  // Of 120 letters 30 fit and 90 are refused. Typed, that makes 90 tones of 150 ms, 13500 ms in
  // all; pasted, one tone of 150 ms must cover the whole refusal.
  const Case cases[] = {{"pasted", true, 1, 150}, {"typed", false, 90, 90 * 150}};
  for (const Case& c : cases) {
    Start_Engine();
    Text255 var;
    One_Field_Table(var, std::string(30, '!'));
    const std::string text(120, 'q');
    if (c.Pasted) {
      Headless_Paste(text);
    } else {
      Script_Text(text);
    }
    Script({Ext(scan::F10)});
    const HeadlessEndRec end = Headless_Run([] { Run_Table(1); });
    EXPECT_FALSE(end.Ended || end.ScriptExhausted) << c.What;
    EXPECT_EQ(var.Str(), std::string(30, 'Q')) << c.What;
    EXPECT_EQ(Tone_Count(), c.Tones) << c.What;
    EXPECT_LE(Headless_Clock_Ms(), c.MaxClockMs) << c.What;
  }
}
