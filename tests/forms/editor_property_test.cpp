// Random key streams over random pictures, sets and options (fixed seed):
// after every key step the editor's rules still hold for every field and the
// screen shows the current field's text under the cursor.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "forms_support.h"

using namespace forms_test;

namespace {

// Builds a random table of one or two fields per trial, runs it until it waits for a key, then
// feeds it one random input at a time through Key_Step. Check_Field tests every field after each
// step against counts made here from the picture, and Check_Screen compares the current field with
// the headless screen. All draws come from one seeded engine, so adding, removing or reordering a
// draw changes everything generated after it. Counters kept along the way show at the end that the
// streams really changed texts, moved between fields and caused beeps.
constexpr int Trials = 300;
constexpr int StepsPerTrial = 80;

struct RandomRec {
  std::mt19937 Engine{20240611u};
  // Both ends are included, so callers pass size - 1 as the upper index.
  int Between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(Engine); }
  // Draws from 1 to 100, so 0 never succeeds and 100 always does.
  bool Chance(int percent) { return Between(1, 100) <= percent; }
};

// May return an empty picture or one without a format character, which gives a field of width 0.
// At the full 120 characters about 90 are format characters, so the limit of 80 typed characters
// is reached too.
std::string Random_Picture(RandomRec& random) {
  static const std::string formats = "!#*@";
  static const std::string literals = "-/ .x(";
  const int length = random.Between(0, 120);
  std::string picture;
  for (int i = 0; i < length; ++i) {
    const std::string& from = random.Chance(75) ? formats : literals;
    picture += from[static_cast<std::size_t>(random.Between(0, int(from.size()) - 1))];
  }
  return picture;
}

bool Is_Format(char ch) { return ch == '!' || ch == '#' || ch == '*' || ch == '@'; }

// Counted without the engine's Count_Format, so that an error there cannot hide itself in
// Check_Field.
int Format_Positions(const std::string& picture) {
  int count = 0;
  for (const char ch : picture) count += Is_Format(ch) ? 1 : 0;
  return count;
}

std::string Random_Text(RandomRec& random, int maxLength) {
  std::string text;
  const int length = random.Between(0, maxLength);
  for (int i = 0; i < length; ++i) text += static_cast<char>(random.Between(32, 126));
  return text;
}

// Half the fields take any key; the others leave out about three codes in ten, which can include
// control keys such as Tab or Enter.
CharSet Random_Allowed(RandomRec& random) {
  if (random.Chance(50)) return OpenSet;
  CharSet set;
  for (int code = 0; code < 256; ++code) {
    if (random.Chance(70)) Include_Code(set, static_cast<std::uint8_t>(code));
  }
  return set;
}

// OpenSet holds only code 0, so as a forbidden set it bars no printable character. Repeated draws
// may leave fewer codes than count.
CharSet Random_Forbidden(RandomRec& random) {
  if (random.Chance(50)) return OpenSet;
  CharSet set;
  const int count = random.Between(1, 6);
  for (int i = 0; i < count; ++i)
    Include_Code(set, static_cast<std::uint8_t>(random.Between(32, 126)));
  return set;
}

// One key step's input; Alt-E brings its answer along.
std::vector<InputRec> Random_Input(RandomRec& random) {
  static const std::uint8_t extended[] = {
      scan::Left,     scan::Right,     scan::Home, scan::End,  scan::Del,
      scan::Ins,      scan::AltD,      scan::Up,   scan::Down, scan::ShiftTab,
      scan::CtrlLeft, scan::CtrlRight, scan::F1,   scan::PgUp, scan::AltE,
  };
  static const char controls[] = {'\b', '\t', '\r', '\x1b', '\x01', '\x7f'};
  // Shares are 55 percent printable characters, 15 percent control keys and 30 percent extended
  // keys.
  const int kind = random.Between(1, 100);
  if (kind <= 55) return {Chr(static_cast<char>(random.Between(32, 126)))};
  if (kind <= 70) return {Chr(controls[random.Between(0, 5)])};
  // The upper bound is the last index of the fifteen entries above and must change with them, as
  // the 5 must with controls.
  const std::uint8_t scanCode = extended[random.Between(0, 14)];
  if (scanCode != scan::AltE) return {Ext(scanCode)};
  return {Ext(scanCode), Chr(random.Chance(30) ? 'y' : 'n')};
}

// Fields keep a pointer to their variable, so these live outside Random_Table. Fields count from
// 1, hence three elements for at most two fields.
Text255 Vars[3];

void Random_Table(RandomRec& random, int fieldCount) {
  Create_Tables(1);
  Create_Fields(static_cast<std::uint8_t>(fieldCount));
  for (int n = 1; n <= fieldCount; ++n) {
    const std::string picture = Random_Picture(random);
    const int capacity = std::min(Format_Positions(picture), 80);
    // Set before the binding, which copies the variable into the field's edit text.
    Vars[n] = Random_Text(random, capacity);
    // Links the fields in a ring: with two fields 1 leads to 2 and 2 to 1, while a single field
    // leads to itself.
    const std::uint8_t next = static_cast<std::uint8_t>(n % fieldCount + 1);
    const auto col = static_cast<std::uint8_t>(random.Between(1, 80));
    const auto row = static_cast<std::uint8_t>(random.Between(1, 25));
    Add_Field(static_cast<std::uint8_t>(n), next, next, next, next, col, row);
    Bind_Text_Field(static_cast<std::uint8_t>(n), Vars[n], picture);
    Set_Field_Options(static_cast<std::uint8_t>(n), random.Chance(50) ? 8 : 0,
                      Random_Allowed(random), Random_Forbidden(random));
  }
  Table().InsertMode = random.Chance(50);
}

// The picture place of the k-th format character, counted here on its own.
int Place_Of(const FieldRec& field, int k) {
  int seen = 0;
  for (std::size_t i = 0; i < field.Picture.Size(); ++i) {
    // Only format characters advance seen, because the && stops at a literal. In "!!-!!" the third
    // one is at index 3, so the place returned is 4.
    if (Is_Format(field.Picture.Chars[i]) && ++seen == k) return static_cast<int>(i) + 1;
  }
  return 0;
}

// A failed ASSERT leaves only this function, so the caller has to ask HasFatalFailure before going
// on.
void Check_Field(const FieldRec& field) {
  const int length = static_cast<int>(field.EditText.Size());
  const int width = field.Width;
  const int capacity = std::min(width, 80);
  ASSERT_EQ(width, Format_Positions(field.Picture.Str()));
  ASSERT_LE(length, capacity);
  ASSERT_GE(field.CursorPos, 1);
  if (width == 0) {
    ASSERT_EQ(field.CursorPos, 1);
    return;
  }
  // In a full field the cursor rests on the last position instead of passing it: with width 5, two
  // characters allow positions 1 to 3, and five characters allow 1 to 5.
  ASSERT_LE(field.CursorPos, capacity);
  ASSERT_LE(field.CursorPos, length + 1);
  const int place = Place_Of(field, field.CursorPos);
  ASSERT_EQ(field.CursorCol, field.Col - 1 + place);
  ASSERT_TRUE(Is_Format(field.Picture.At(std::size_t(field.CursorCol - field.Col + 1))));
}

// The current field's text stands in its format positions on the screen.
void Check_Screen(const FieldRec& field) {
  for (int k = 1; k <= static_cast<int>(field.EditText.Size()); ++k) {
    const int col = field.Col - 1 + Place_Of(field, k);
    // Columns only grow with k, so everything after this one is off the screen as well.
    if (col > 80) break;
    ASSERT_EQ(Headless_Cell(col, field.Row).Char, std::uint8_t(field.EditText.At(std::size_t(k))));
  }
  if (field.CursorCol <= 80) {
    int col = 0, row = 0;
    Headless_Cursor(col, row);
    ASSERT_EQ(col, field.CursorCol);
    ASSERT_EQ(row, field.Row);
  }
}

}  // namespace

TEST(FormsEditorProperty, RandomKeyStreamsKeepTheEditorsRules) {
  RandomRec random;
  int textChanges = 0, fieldMoves = 0, beepSteps = 0;
  for (int trial = 0; trial < Trials; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    Start_Engine();
    const int fieldCount = random.Between(1, 2);
    Random_Table(random, fieldCount);
    // Run the table until it waits for its first key.
    ASSERT_TRUE(Headless_Run([] { Run_Table(1); }).ScriptExhausted);
    for (int n = 1; n <= fieldCount; ++n) Check_Field(Field(static_cast<std::uint8_t>(n)));
    for (int step = 0; step < StepsPerTrial; ++step) {
      Script(Random_Input(random));
      // Text and field number are taken before the step, since the key may move input elsewhere;
      // the later comparison must look at the same field.
      const std::string before = Field(Table().CurrentField).EditText.Str();
      const std::uint8_t fieldBefore = Table().CurrentField;
      const std::size_t tonesBefore = Headless_Tones().size();
      const HeadlessEndRec end = Headless_Run([] { Key_Step(); });
      ASSERT_FALSE(end.Ended);
      // The step must manage with the keys it was given, which is why Alt-E is scripted together
      // with its answer.
      ASSERT_FALSE(end.ScriptExhausted);
      for (int n = 1; n <= fieldCount; ++n) Check_Field(Field(static_cast<std::uint8_t>(n)));
      Check_Screen(Field(Table().CurrentField));
      if (HasFatalFailure()) return;
      textChanges += Field(fieldBefore).EditText.Str() != before ? 1 : 0;
      fieldMoves += Table().CurrentField != fieldBefore ? 1 : 0;
      // Counts steps with at least one new tone, however many tones a step adds.
      beepSteps += Headless_Tones().size() != tonesBefore ? 1 : 0;
    }
  }
  // The streams did exercise the editor: texts changed, input moved, keys were refused.
  EXPECT_GT(textChanges, Trials * StepsPerTrial / 10);
  // Needs more than 300 moves in 24000 steps, on average over one per trial, though tables with
  // one field cannot add any.
  EXPECT_GT(fieldMoves, Trials);
  EXPECT_GT(beepSteps, Trials * StepsPerTrial / 10);
}
