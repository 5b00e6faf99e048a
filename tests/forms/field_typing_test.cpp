// A text typed into a field off screen is taken exactly as the same keys
// typed into the field of a running table.
#include "forms/field_typing.h"

#include <gtest/gtest.h>

#include "forms_support.h"

using namespace forms_test;

namespace {

const CharSet Blank = Set_Of({' '});
const CharSet WidthLetters = Set_Of({9, 13, 'N', 'S', 'W', 'n', 'w'});
constexpr const char* Path30 = "!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!";

struct TypingCase {
  const char* Name;
  const char* Picture;
  CharSet Allowed, Forbidden;
  const char* Before;  // the field's text when it is entered
  std::string Keys;
  TypingKind Kind;
  const char* After;  // the text afterwards (when taken)
  std::size_t At;     // the key refused or finding the field full
};

std::vector<TypingCase> Cases() {
  return {
      {"upper-cased", Path30, OpenSet, Blank, "", "d:\\mods", TypingKind::Taken, "D:\\MODS", 0},
      {"blanks left out", Path30, OpenSet, Blank, "", " d:\\my mods ", TypingKind::Taken,
       "D:\\MYMODS", 0},
      {"30 positions fill the field", Path30, OpenSet, Blank, "", std::string(30, 'a'),
       TypingKind::Taken, "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", 0},
      {"the 31st finds it full", Path30, OpenSet, Blank, "", std::string(31, 'a'), TypingKind::Full,
       "", 31},
      {"the first character replaces the old text", Path30, OpenSet, Blank, "C:\\OLD", "x",
       TypingKind::Taken, "X", 0},
      {"blanks alone leave the old text", Path30, OpenSet, Blank, "C:\\OLD", "   ",
       TypingKind::Taken, "C:\\OLD", 0},
      {"nothing typed leaves it", "!", WidthLetters, Blank, "W", "", TypingKind::Taken, "W", 0},
      {"a listed lower-case letter", "!", WidthLetters, Blank, "W", "n", TypingKind::Taken, "N", 0},
      {"an unlisted lower-case letter", "!", WidthLetters, Blank, "W", "s", TypingKind::Refused, "",
       1},
      {"a letter not listed", "!", WidthLetters, Blank, "W", "x", TypingKind::Refused, "", 1},
      {"two letters in one position", "!", WidthLetters, Blank, "W", "NW", TypingKind::Full, "", 2},
      {"a control character", Path30, OpenSet, Blank, "", "a\x01", TypingKind::Refused, "", 2},
      {"beyond ASCII", Path30, OpenSet, Blank, "", "a\xc3\xa9", TypingKind::Refused, "", 2},
      {"a number position takes no letter", "###", OpenSet, OpenSet, "", "1x", TypingKind::Refused,
       "", 2},
  };
}

// The same keys in a table of one field, then F10: what the variable holds.
Text255 Typed_In_Form(const TypingCase& c) {
  Start_Engine();
  Text255 variable = c.Before;
  Create_Tables(1);
  Activate_Table(1);
  Create_Fields(1);
  Add_Field(1, 1, 1, 1, 1, 10, 5);
  Bind_Text_Field(1, variable, c.Picture);
  Set_Field_Options(1, OptionEraseOnType, c.Allowed, c.Forbidden);
  Headless_Type(c.Keys);
  Headless_Extended(scan::F10);
  Headless_Run([] { Run_Table(1); });
  return variable;
}

TEST(FieldTyping, TakesWhatTheFormTakes) {
  for (const TypingCase& c : Cases()) {
    SCOPED_TRACE(c.Name);
    const FieldRec field =
        Unplaced_Field(c.Picture, OptionEraseOnType, c.Allowed, c.Forbidden, c.Before);
    const TypingRec typed = Type_Into_Field(field, c.Keys);
    EXPECT_EQ(typed.Kind, c.Kind);
    EXPECT_EQ(typed.At, c.At);
    if (c.Kind == TypingKind::Taken) {
      EXPECT_EQ(typed.Text.View(), c.After);
    }
    EXPECT_EQ(field.EditText.View(), c.Before);  // the field itself is left as it was

    // In the form a refused key beeps and a taken text is stored by F10.
    const Text255 inForm = Typed_In_Form(c);
    if (c.Kind == TypingKind::Taken) {
      EXPECT_EQ(inForm.View(), c.After);
      EXPECT_TRUE(Headless_Tones().empty());
    } else {
      EXPECT_FALSE(Headless_Tones().empty());
    }
  }
}

// Tab and Enter move between fields in a form; inside a text they are refused.
TEST(FieldTyping, TabAndEnterAreNoPartOfAText) {
  const FieldRec field = Unplaced_Field("!", OptionEraseOnType, WidthLetters, Blank, "W");
  for (const char* keys : {"\t", "\r", "N\t"}) {
    SCOPED_TRACE(keys);
    EXPECT_EQ(Type_Into_Field(field, keys).Kind, TypingKind::Refused);
  }
}

}  // namespace
