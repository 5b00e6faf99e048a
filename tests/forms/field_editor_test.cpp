// The field editor, driven through the input loop with scripted keys: typing
// in insert and overwrite mode, erase-on-type, cursor movement, deleting,
// clearing, the insert mode and the erase-all question.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "forms_support.h"

using namespace forms_test;

namespace {

// These tests feed scripted keys to the form engine on the headless console and compare the
// field's text, its cursor, the bound variable, the screen and the beeps with what is expected.
// Most go through Run_Table; where a test looks at the state between keys, a later script is fed
// to Key_Step, which carries on with the same table and field. Typing changes only EditText, and
// the variable follows when the field is left or the run is finished, so the tests check the two
// separately.
std::string Dots(int count) { return std::string(static_cast<std::size_t>(count), '\xFA'); }

// One row of the editing table: a single field with its starting text and modes, the keys pressed,
// and the state expected when the keys have run out. Text is also the value the variable must
// still hold at the end, since none of the cases leaves the field.
struct EditCaseRec {
  const char* Name;
  const char* Picture;
  const char* Text;
  bool EraseOnType;
  bool InsertMode;
  std::vector<InputRec> Keys;
  const char* Expected;
  // Counted from 1 over the picture's format positions, literals left out: in "!!-!!" the last
  // position is 4, although it stands in the fifth column.
  int CursorPos;
  int Beeps;
};

// On entry the cursor stands after the text, or on the last position if the field is full. So
// "abc" in five positions starts at 4: Right stays there and "x" gives "abcX" with the cursor at
// 5, while Left goes to 3 and "x" gives "abXc" with the cursor at 4. In both cases the movement
// key has also ended erase-on-type; without it, "x" would replace the whole text.
const std::vector<EditCaseRec>& Edit_Cases() {
  const InputRec home = Ext(scan::Home), end = Ext(scan::End), left = Ext(scan::Left);
  const InputRec right = Ext(scan::Right), del = Ext(scan::Del), bs = Chr('\b');
  static const std::vector<EditCaseRec> cases = {
      {"insert into a full field not just entered",
       "!!!",
       "abc",
       false,
       true,
       {home, Chr('x')},
       "abc",
       1,
       1},
      {"insert into a full field just entered, with erase-on-type",
       "!!!",
       "abc",
       true,
       true,
       {Chr('x')},
       "X",
       2,
       0},
      {"insert into a full field just entered, without erase-on-type",
       "!!!",
       "abc",
       false,
       true,
       {Chr('x')},
       "abc",
       3,
       1},
      {"erase-on-type in a field of one position", "!", "a", true, true, {Chr('x')}, "X", 1, 0},
      {"erase-on-type in overwrite mode", "!!!!!", "abc", true, false, {Chr('x')}, "X", 2, 0},
      {"Right first keeps the text", "!!!!!", "abc", true, true, {right, Chr('x')}, "abcX", 5, 0},
      {"Left first keeps the text", "!!!!!", "abc", true, true, {left, Chr('x')}, "abXc", 4, 0},
      {"Home first keeps the text", "!!!!!", "abc", true, true, {home, Chr('x')}, "Xabc", 2, 0},
      {"End first keeps the text", "!!!!!", "abc", true, true, {end, Chr('x')}, "abcX", 5, 0},
      {"only the first character erases",
       "!!!!!",
       "abc",
       true,
       true,
       {Chr('x'), Chr('y')},
       "XY",
       3,
       0},
      {"overwrite on the last position of a full field",
       "!!!",
       "abc",
       false,
       false,
       {Chr('x')},
       "abX",
       3,
       0},
      {"overwrite in the middle", "!!!", "abc", false, false, {home, Chr('x')}, "Xbc", 2, 0},
      {"overwrite after the text appends", "!!!!", "ab", false, false, {Chr('x')}, "abX", 4, 0},
      {"Right at the first free position stays", "!!!!!", "ab", false, true, {right}, "ab", 3, 0},
      {"Right never passes the last position",
       "!!!",
       "abc",
       false,
       true,
       {right, right},
       "abc",
       3,
       0},
      {"Right moves over the text", "!!!!!", "abc", false, true, {home, right, right}, "abc", 3, 0},
      {"Left and Backspace at position 1",
       "!!!",
       "abc",
       false,
       true,
       {home, left, bs},
       "abc",
       1,
       0},
      {"Del after the end of the text", "!!!!!", "ab", false, true, {del}, "ab", 3, 0},
      {"Del under the cursor closes up",
       "!!!!!",
       "abcd",
       false,
       true,
       {home, right, del},
       "acd",
       2,
       0},
      {"Backspace in the middle", "!!!!!", "abcd", false, true, {left, left, bs}, "acd", 2, 0},
      {"Backspace after the text", "!!!!!", "abc", false, true, {bs, bs}, "a", 2, 0},
      {"Home from the end", "!!-!!", "abcd", false, true, {home}, "abcd", 1, 0},
      {"End on an empty field", "!!!!!", "", false, true, {end}, "", 1, 0},
      {"four characters across a literal",
       "!!-!!",
       "",
       false,
       true,
       {Chr('a'), Chr('b'), Chr('c'), Chr('d')},
       "ABCD",
       4,
       0},
      {"a fifth character in a full field",
       "!!-!!",
       "",
       false,
       true,
       {Chr('a'), Chr('b'), Chr('c'), Chr('d'), Chr('e')},
       "ABCD",
       4,
       1},
      {"\"!\" upper-cases letters only",
       "!!!!!",
       "",
       false,
       true,
       {Chr('a'), Chr('z'), Chr('1'), Chr('B')},
       "AZ1B",
       5,
       0},
      {"\"*\" keeps the case", "***", "", false, true, {Chr('a'), Chr('B')}, "aB", 3, 0},
      {"\"#\" refuses a letter with a beep",
       "###",
       "",
       false,
       true,
       {Chr('a'), Chr('7')},
       "7",
       2,
       1},
      {"\"@\" refuses a digit with a beep",
       "@@@",
       "",
       false,
       true,
       {Chr('7'), Chr(';'), Chr(' ')},
       "; ",
       3,
       1},
      {"a character the picture refuses ends the erase-on-type",
       "#####",
       "12",
       true,
       true,
       {Chr('a'), Chr('3')},
       "123",
       4,
       1},
      {"Alt-D empties the field", "!!!!!", "abc", false, true, {Ext(scan::AltD)}, "", 1, 0},
      {"Alt-D then typing", "!!!!!", "abc", false, true, {Ext(scan::AltD), Chr('q')}, "Q", 2, 0},
      {"a picture without format positions takes nothing",
       "--",
       "",
       false,
       true,
       {Chr('a')},
       "",
       1,
       1},
  };
  return cases;
}

// Leaves the engine in its final state for the caller to examine. The variable belongs to the
// caller because the field stays bound to it after this function returns. It must get its text
// before One_Field_Table, as binding copies the text into the field, and InsertMode can be set
// only once the table exists.
void Run_Edit_Case(const EditCaseRec& c, Text255& var) {
  Start_Engine();
  var = c.Text;
  One_Field_Table(var, c.Picture, c.EraseOnType ? OptionEraseOnType : 0);
  Table().InsertMode = c.InsertMode;
  Script(c.Keys);
  // No end key: the run is left waiting for the next key when the script ends.
  const HeadlessEndRec end = Headless_Run([] { Run_Table(1); });
  EXPECT_TRUE(end.ScriptExhausted);
}

}  // namespace

TEST(FormsEditor, KeysChangeTheTextAndTheCursorAsExpected) {
  for (const EditCaseRec& c : Edit_Cases()) {
    SCOPED_TRACE(c.Name);
    Text255 var;
    Run_Edit_Case(c, var);
    const FieldRec& field = Field(1);
    EXPECT_EQ(field.EditText.Str(), c.Expected);
    EXPECT_EQ(field.CursorPos, c.CursorPos);
    // The column must agree with the position after every case, also where a literal lies between
    // the two halves of the picture.
    EXPECT_EQ(field.CursorCol, Format_Column(field, field.CursorPos));
    EXPECT_EQ(Beep_Count(), c.Beeps);
    // Beep_Count takes only tones of the refusal beep's pitch and length; an equal total shows
    // that no other tone was sounded.
    EXPECT_EQ(Tone_Count(), c.Beeps);
    EXPECT_EQ(var.Str(), c.Text);  // the field was never left
    // The screen shows the latest text and the cursor stands in the field.
    EXPECT_EQ(Screen_Text(10, 5, static_cast<int>(field.Picture.Size())),
              Merge_Picture(field.EditText, field.Picture, '\xFA').Str());
    int col = 0, row = 0;
    Headless_Cursor(col, row);
    EXPECT_EQ(col, field.CursorCol);
    EXPECT_EQ(row, 5);
  }
}

// With the field at column 10, positions 1 to 4 of "!!-!!" stand in columns 10, 11, 13 and 14.
// After "ab" the cursor is at position 3, column 13; after "cd" it stays on the last position,
// column 14; two Lefts take it to position 2, back across the dash to column 11.
TEST(FormsEditor, CursorJumpsOverTheLiteral) {
  Start_Engine();
  Text255 var;
  One_Field_Table(var, "!!-!!");
  Script({Chr('a'), Chr('b')});
  Headless_Run([] { Run_Table(1); });
  EXPECT_EQ(Field(1).CursorPos, 3);
  EXPECT_EQ(Field(1).CursorCol, 13);  // column 12 holds the dash
  Script({Chr('c'), Chr('d')});
  // The loop has no exit of its own; Headless_Run returns when the script is used up. Calling
  // Key_Step rather than Run_Table again continues the run from where it stood.
  Headless_Run([] {
    while (true) Key_Step();
  });
  EXPECT_EQ(Screen_Text(10, 5, 5), "AB-CD");
  EXPECT_EQ(Field(1).CursorCol, 14);
  Script({Ext(scan::Left), Ext(scan::Left)});
  Headless_Run([] {
    while (true) Key_Step();
  });
  EXPECT_EQ(Field(1).CursorPos, 2);
  EXPECT_EQ(Field(1).CursorCol, 11);
}

TEST(FormsEditor, AltDKeepsTheVariableUntilTheFieldIsLeft) {
  Start_Engine();
  Text255 var = "abc";
  One_Field_Table(var, "!!!!!");
  Script({Ext(scan::AltD)});
  Headless_Run([] { Run_Table(1); });
  EXPECT_TRUE(Field(1).EditText.Empty());
  EXPECT_EQ(var, "abc");
  // Tab leaves the field even though its links lead back to itself, and that is enough to store
  // the empty text.
  Script({Chr('\t')});
  Headless_Run([] {
    while (true) Key_Step();
  });
  EXPECT_EQ(var, "");
}

TEST(FormsEditor, InsTogglesTheModeAndTheCursorShape) {
  Start_Engine();
  Text255 var = "abc";
  One_Field_Table(var, "!!!!!");
  Script({Ext(scan::Ins)});
  Headless_Run([] { Run_Table(1); });
  int start = 0, end = 0;
  EXPECT_FALSE(Table().InsertMode);
  Headless_Cursor_Shape(start, end);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 7);
  Script({Ext(scan::Ins)});
  Headless_Run([] {
    while (true) Key_Step();
  });
  EXPECT_TRUE(Table().InsertMode);
  Headless_Cursor_Shape(start, end);
  EXPECT_EQ(start, 6);
  EXPECT_EQ(end, 7);
}

// Ins is pressed in field 1 and its effect is checked in field 2: "x" at Home turns "cd" into
// "Xd", whereas insert mode would have made it "Xcd", as the picture has a free third position.
// F10 ends the run and stores the text.
TEST(FormsEditor, InsertModeBelongsToTheTableAndOutlivesTheRun) {
  Start_Engine();
  Text255 var1 = "ab", var2 = "cd";
  Create_Tables(1);
  Create_Fields(2);
  Place_Field(1, 2, 10, 5, var1, "!!!");
  Place_Field(2, 1, 10, 7, var2, "!!!");
  Script({Ext(scan::Ins), Chr('\t'), Ext(scan::Home), Chr('x'), Ext(scan::F10)});
  const HeadlessEndRec end = Headless_Run([] { Run_Table(1); });
  EXPECT_FALSE(end.ScriptExhausted);
  EXPECT_EQ(var2, "Xd");  // overwritten in the second field too
  EXPECT_FALSE(Table().InsertMode);
  int start = 0, finish = 0;
  Headless_Cursor_Shape(start, finish);
  EXPECT_EQ(start, 0);  // the shape is left as it was at the end
}

// "w" replaces "N" without a beep because the field has just been entered. After that the only
// position is taken, so "n" is refused although the set allows it, and Backspace, Del and Left
// cannot free the position because they are refused too. The set includes 9 and 13, the codes of
// Tab and Enter.
TEST(FormsEditor, ASingleLetterChoiceFieldIsChangedOnlyRightAfterEntering) {
  Start_Engine();
  Text255 var = "N";
  const CharSet allowed = Set_Of({9, 13, 'N', 'W', 'n', 'w'});
  One_Field_Table(var, "!", OptionEraseOnType, allowed);
  Script({Chr('w'), Chr('n'), Chr('\b'), Ext(scan::Del), Ext(scan::Left)});
  Headless_Run([] { Run_Table(1); });
  EXPECT_EQ(Field(1).EditText, "W");
  EXPECT_EQ(Beep_Count(), 4);  // full field, then three keys the set refuses
  Script({Chr('\t'), Chr('n')});
  Headless_Run([] {
    while (true) Key_Step();
  });
  EXPECT_EQ(var, "W");
  EXPECT_EQ(Field(1).EditText, "W");  // a self link does not count as entering
}

// ---------------------------------------------------------------- erase all

namespace {

// Bound to the fields by reference, so they live at file level, where they outlast
// Three_Field_Table and the tests can read them after the run.
Text255 EraseVar1, EraseVar2, EraseVar3;

// The links form a ring, 1 to 2 to 3 and back to 1, the same in all directions. The variables are
// set again on each call, so nothing stored by an earlier test or loop pass remains.
void Three_Field_Table() {
  EraseVar1 = "one";
  EraseVar2 = "two";
  EraseVar3 = "three";
  Create_Tables(1);
  Create_Fields(3);
  Place_Field(1, 2, 10, 5, EraseVar1, "*****");
  Place_Field(2, 3, 10, 7, EraseVar2, "*****");
  Place_Field(3, 1, 10, 9, EraseVar3, "*****");
}

}  // namespace

TEST(FormsEraseAll, TheQuestionIsCentredOnThePromptRowInThePromptColours) {
  Start_Engine();
  Three_Field_Table();
  Script({Ext(scan::AltE)});
  const HeadlessEndRec end = Headless_Run([] { Run_Table(1); });
  EXPECT_TRUE(end.ScriptExhausted);  // waiting for the answer
  // The question has 39 characters, which leaves 41 of the 80 columns: 20 blanks before it and the
  // odd one among the 21 after it.
  const std::string question = "Erase all entries!  Are you sure? (Y/N)";
  EXPECT_EQ(Headless_Row_Text(24), std::string(20, ' ') + question + std::string(21, ' '));
  EXPECT_TRUE(Run_Has_Attr(1, 24, 80, 0x4E));  // yellow on red
  EXPECT_EQ(Beep_Count(), 1);
}

TEST(FormsEraseAll, YesEmptiesEveryFieldAndMakesFieldOneCurrent) {
  for (const char answer : {'y', 'Y'}) {
    SCOPED_TRACE(answer);
    Start_Engine();
    Three_Field_Table();
    // The pattern makes a restored row distinguishable from one that was merely blanked after the
    // answer.
    Fill_Row_With_Pattern(24);
    const std::vector<CellRec> promptRow = Row_Cells(24);
    Script({Chr('\t'), Ext(scan::Right), Ext(scan::AltE), Chr(answer)});
    const HeadlessEndRec end = Headless_Run([] { Run_Table(1); });
    EXPECT_TRUE(end.ScriptExhausted);
    for (std::uint8_t n = 1; n <= 3; ++n) {
      EXPECT_TRUE(Field(n).EditText.Empty());
      EXPECT_EQ(Field(n).CursorPos, 1);
    }
    EXPECT_EQ(Table().CurrentField, 1);
    EXPECT_EQ(Screen_Text(10, 5, 5), Dots(5));
    EXPECT_EQ(Screen_Text(10, 7, 5), Dots(5));
    EXPECT_TRUE(Run_Has_Attr(10, 5, 5, CurrentFieldAttr));
    EXPECT_TRUE(Run_Has_Attr(10, 7, 5, OtherFieldAttr));
    EXPECT_TRUE(Run_Has_Attr(10, 9, 5, OtherFieldAttr));
    int col = 0, row = 0;
    Headless_Cursor(col, row);
    EXPECT_EQ(col, 10);
    EXPECT_EQ(row, 5);
    EXPECT_EQ(Row_Cells(24), promptRow);
    // The variables keep their values: field 2 was not stored after it was emptied.
    EXPECT_EQ(EraseVar1, "one");
    EXPECT_EQ(EraseVar2, "two");
    EXPECT_EQ(EraseVar3, "three");
    EXPECT_TRUE(Forms.JustEntered);  // input moved from field 2 to field 1
  }
}

// Keys that mean something elsewhere count here merely as an answer other than yes: F10 does not
// end the run, and the mouse report does not change the current field. The cursor must also return
// from the question: Tab enters "two" at position 4, Left moves to 3, and that is column 12 in row
// 7.
TEST(FormsEraseAll, AnyOtherAnswerChangesNothingButTheBeep) {
  const std::vector<std::vector<InputRec>> answers = {
      {Chr('n')}, {Chr('x')}, {Chr('\x1b')}, {Chr('\r')}, {Ext(scan::F10)}, {Mouse_At(39, 5)},
  };
  for (const std::vector<InputRec>& answer : answers) {
    Start_Engine(With_Mouse());
    Three_Field_Table();
    Fill_Row_With_Pattern(24);
    const std::vector<CellRec> promptRow = Row_Cells(24);
    std::vector<InputRec> keys = {Chr('\t'), Ext(scan::Left), Ext(scan::AltE)};
    keys.insert(keys.end(), answer.begin(), answer.end());
    Script(keys);
    const HeadlessEndRec end = Headless_Run([] { Run_Table(1); });
    EXPECT_TRUE(end.ScriptExhausted);
    EXPECT_EQ(Field(1).EditText, "one");
    EXPECT_EQ(Field(2).EditText, "two");
    EXPECT_EQ(Field(3).EditText, "three");
    EXPECT_EQ(Table().CurrentField, 2);
    EXPECT_EQ(Field(2).CursorPos, 3);
    EXPECT_EQ(Row_Cells(24), promptRow);
    EXPECT_EQ(Beep_Count(), 1);
    EXPECT_TRUE(Run_Has_Attr(10, 7, 5, CurrentFieldAttr));
    int col = 0, row = 0;
    Headless_Cursor(col, row);
    EXPECT_EQ(col, 12);
    EXPECT_EQ(row, 7);
  }
}

// The erasing makes field 1 current, so F10 stores the empty text of field 1 alone. Fields 2 and 3
// are empty on the screen, yet their variables keep the old values.
TEST(FormsEraseAll, FinishingAfterwardsStoresOnlyTheCurrentField) {
  Start_Engine();
  Three_Field_Table();
  Script({Chr('\t'), Ext(scan::AltE), Chr('y'), Ext(scan::F10)});
  const HeadlessEndRec end = Headless_Run([] { Run_Table(1); });
  EXPECT_FALSE(end.ScriptExhausted);
  EXPECT_EQ(EraseVar1, "");
  EXPECT_EQ(EraseVar2, "two");
  EXPECT_EQ(EraseVar3, "three");
}

// Right puts the display's cursor on the field's cursor itself, whether it
// moved or stood at the end already: callers other than the input loop
// (which places the cursor after every key) rely on it.
TEST(FormsEditor, RightPlacesTheDisplaysCursorItself) {
  struct Case {
    const char* Text;
    int Moves;  // Right pressed this many times after Home
    int Col;    // where the display's cursor must then stand
  };
  // From column 10, one Right in "abc" gives 11 and three give 13, the first free position. An
  // empty text keeps the cursor at 10, and nine presses in the full "abcde" stop on the last
  // position, 14.
  const Case cases[] = {{"abc", 1, 11}, {"abc", 3, 13}, {"", 1, 10}, {"abcde", 9, 14}};
  for (const Case& c : cases) {
    Start_Engine();
    Text255 var;
    var = c.Text;
    One_Field_Table(var, "!!!!!");
    Cursor_Home();
    for (int i = 0; i < c.Moves; ++i) {
      // Moved away before each press, so that a Right which leaves the field's position unchanged
      // must still bring the display's cursor back.
      Console_Goto(70, 20);  // anywhere else
      Cursor_Right();
    }
    int col = 0, row = 0;
    Headless_Cursor(col, row);
    EXPECT_EQ(col, c.Col) << c.Text << " after " << c.Moves;
    EXPECT_EQ(row, 5) << c.Text;
    EXPECT_EQ(col, Field(1).CursorCol) << c.Text;
  }
}
