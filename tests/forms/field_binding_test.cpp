// Binding fields to text variables: pictures, the merged display text, the
// cursor's place, the two character sets and the moves of text between the
// variable and the field.
#include <gtest/gtest.h>

#include <string>

#include "forms_support.h"

using namespace forms_test;

namespace {

// Checks how a field takes text from its variable, shows it through a picture, places its cursor
// and judges typed keys. Most tests call Start_Engine, bind one variable with One_Field_Table at
// column 10, row 5, and read the record back through Field(1). Text goes from the variable to
// EditText on binding or on setting options, and back only through Store_Field. Accept_Char brings
// picture and sets together and answers accept, refuse or ignore. The byte 0xFA is the filler that
// marks empty format positions on the screen.
const std::string Dot = "\xFA";

std::string Dots(int count) { return std::string(static_cast<std::size_t>(count), '\xFA'); }

}  // namespace

TEST(FormsPicture, CountFormatCountsTheFourFormatCharacters) {
  struct CaseRec {
    const char* Picture;
    int Count;
  };
  const CaseRec cases[] = {
      {"", 0}, {"abc-/", 0}, {"!!!!!", 5}, {"##/##", 4}, {"*@#!", 4}, {"(###) ***-@@@@", 10},
  };
  for (const CaseRec& c : cases) EXPECT_EQ(Count_Format(c.Picture), c.Count) << c.Picture;
  // One more than the cases above reach: a picture made only of format characters counts its full
  // length.
  EXPECT_EQ(Count_Format(std::string(30, '!')), 30);
}

TEST(FormsPicture, MergePictureFillsFormatPositionsAndKeepsLiterals) {
  struct CaseRec {
    const char* Text;
    const char* Picture;
    std::string Shown;
  };
  // In "##/##" the text "123" fills the first two positions, the slash is copied without using up
  // a character, 3 takes the next position and the last shows the filler: "12/3" and a dot.
  const CaseRec cases[] = {
      {"123", "##/##", "12/3" + Dot},
      {"", "!!-!!", Dot + Dot + "-" + Dot + Dot},
      {"abcd", "!!-!!", "ab-cd"},
      {"abcdefg", "!!!", "abc"},  // a text longer than Width shows its first Width characters
      {"x7", "(##)", "(x7)"},     // shown as it is, whatever the position accepts
      {"abc", "", ""},
      {"", "no format", "no format"},
  };
  for (const CaseRec& c : cases) {
    EXPECT_EQ(Merge_Picture(c.Text, c.Picture, '\xFA').Str(), c.Shown)
        << c.Text << " in " << c.Picture;
  }
  // The filler is the caller's choice; it is not fixed to the dot.
  EXPECT_EQ(Merge_Picture("ab", "!!!", '_').Str(), "ab_");
}

TEST(FormsBinding, BindingCopiesTheVariableAndPutsTheCursorAfterIt) {
  Start_Engine();
  Text255 var = "abc";
  One_Field_Table(var, "!!!!!");
  const FieldRec& field = Field(1);
  EXPECT_EQ(field.Kind, 1);
  EXPECT_EQ(field.Target, &var);
  EXPECT_EQ(field.Width, 5);
  EXPECT_EQ(field.EditText, "abc");  // not upper-cased by binding
  EXPECT_EQ(field.CursorPos, 4);
  // Position 4 is the fourth character of a picture without literals, so the column is 10 + 3 =
  // 13.
  EXPECT_EQ(field.CursorCol, 13);
  Draw_Field(1);
  EXPECT_EQ(Screen_Text(10, 5, 5), "abc" + Dots(2));
}

TEST(FormsBinding, BindingGivesTheDefaultOptions) {
  Start_Engine();
  Text255 var = "x";
  // Binds directly instead of through One_Field_Table, so that no options are passed and the
  // values seen are those of the binding itself.
  Create_Fields(1);
  Add_Field(1, 1, 1, 1, 1, 3, 3);
  Bind_Text_Field(1, var, "***");
  EXPECT_FALSE(Field(1).EraseOnType);
  EXPECT_EQ(Field(1).Allowed, OpenSet);
  EXPECT_EQ(Field(1).Forbidden, OpenSet);
}

TEST(FormsBinding, CursorToEndFollowsTheTextAndThePicture) {
  struct CaseRec {
    const char* Text;
    const char* Picture;
    int Pos;
    int Col;  // the field starts in column 10
  };
  // Pos counts format positions, Col counts literals too. "ab" in "!!-!!" puts the cursor on
  // position 3, the fourth character, so column 13. For a full field such as "abcde" in "!!!!!" it
  // stays on position 5, since there is no sixth.
  const CaseRec cases[] = {
      {"", "!!!!!", 1, 10},     {"ab", "!!!!!", 3, 12},  {"abcde", "!!!!!", 5, 14},
      {"ab", "!!-!!", 3, 13},   {"abc", "!!-!!", 4, 14}, {"", "(##)", 1, 11},
      {"abcdef", "!!!", 3, 12},  // a longer text: the last position
      {"", "", 1, 10},           // no format position: the field's first column
  };
  for (const CaseRec& c : cases) {
    Start_Engine();
    Text255 var = c.Text;
    One_Field_Table(var, c.Picture);
    EXPECT_EQ(Field(1).CursorPos, c.Pos) << c.Text << " in " << c.Picture;
    EXPECT_EQ(Field(1).CursorCol, c.Col) << c.Text << " in " << c.Picture;
  }
}

TEST(FormsBinding, SetFieldOptionsReloadsTheVariable) {
  Start_Engine();
  Text255 var = "abc";
  One_Field_Table(var, "!!!!!!");
  // The field holds its own copy, so this change is not seen until the options are set and the
  // variable is read again.
  var = "wxyz";
  Set_Field_Options(1, 8, OpenSet, OpenSet);
  EXPECT_EQ(Field(1).EditText, "wxyz");
  EXPECT_EQ(Field(1).CursorPos, 5);
  EXPECT_EQ(Field(1).CursorCol, 14);
  EXPECT_TRUE(Field(1).EraseOnType);
}

TEST(FormsBinding, OnlyBitEightSetsEraseOnType) {
  Start_Engine();
  Text255 var;
  One_Field_Table(var, "!");
  // 0xFFF7 has every bit of the 16 set except the one worth 8, so no other bit may switch the
  // option on.
  Set_Field_Options(1, 0xFFF7, OpenSet, OpenSet);
  EXPECT_FALSE(Field(1).EraseOnType);
  Set_Field_Options(1, 8, OpenSet, OpenSet);
  EXPECT_TRUE(Field(1).EraseOnType);
}

TEST(FormsBinding, SetFieldOptionsCopiesTheSets) {
  Start_Engine();
  Text255 var;
  One_Field_Table(var, "!");
  CharSet allowed = Set_Of({9, 13, 'N'});
  CharSet forbidden = Set_Of({' '});
  Set_Field_Options(1, 8, allowed, forbidden);
  // The caller's sets change after the call; the field must still hold the values they had when
  // passed.
  Include_Code(allowed, 'X');
  Include_Code(forbidden, 'Y');
  EXPECT_EQ(Field(1).Allowed, Set_Of({9, 13, 'N'}));
  EXPECT_EQ(Field(1).Forbidden, Set_Of({' '}));
}

TEST(FormsBinding, UnboundFieldKeepsItsTextAndStoresNothing) {
  Start_Engine();
  Create_Fields(1);
  Add_Field(1, 1, 1, 1, 1, 3, 3);
  Field(1).EditText = "kept";
  // Setting options normally reloads the text, but with no variable bound there is nothing to load
  // and the edit text must survive.
  Set_Field_Options(1, 8, OpenSet, OpenSet);
  EXPECT_EQ(Field(1).EditText, "kept");
  Store_Field(Field(1));  // no variable to write to
  EXPECT_EQ(Field(1).Target, nullptr);
}

TEST(FormsBinding, OptionsForAFieldThatDoesNotExistChangeNothing) {
  Start_Engine();
  Text255 var = "ab";
  One_Field_Table(var, "!!!");
  const HeadlessEndRec end = Headless_Run([] {
    // With a single field, 0 lies below the range, 2 just above it and 200 far above. Running them
    // in a headless session shows that none of them ends the program.
    Set_Field_Options(0, 8, Set_Of({'a'}), OpenSet);
    Set_Field_Options(2, 8, Set_Of({'a'}), OpenSet);
    Set_Field_Options(200, 8, Set_Of({'a'}), OpenSet);
  });
  EXPECT_FALSE(end.Ended);
  EXPECT_EQ(Field(1).Allowed, OpenSet);
  EXPECT_FALSE(Field(1).EraseOnType);
}

TEST(FormsBinding, LoadCutsToEightyAndStoreWritesTheWholeEditText) {
  Start_Engine();
  Text255 var(std::string(100, 'v'));
  One_Field_Table(var, std::string(100, '*'));
  EXPECT_EQ(Field(1).EditText.Size(), 80u);
  Store_Field(Field(1));
  // Storing replaces the whole variable, so the 20 characters cut on loading are gone from it as
  // well: 100 become 80.
  EXPECT_EQ(var.Str(), std::string(80, 'v'));
}

// Three limits meet here: a picture keeps 255 characters, an edit text 80, and a screen row ends
// at column 80. Width still counts all 255 format positions, so it can exceed what may be typed.
TEST(FormsBinding, LongPicturesAreKeptWithinTheirRecords) {
  Start_Engine();
  Text255 var(std::string(90, 'a'));
  One_Field_Table(var, std::string(300, '!'));  // cut to 255 characters
  const FieldRec& field = Field(1);
  EXPECT_EQ(field.Picture.Size(), 255u);
  EXPECT_EQ(field.Width, 255);
  EXPECT_EQ(field.EditText.Size(), 80u);
  EXPECT_EQ(field.CursorPos, 80);  // the most an edit text can fill
  // Position 80 from column 10 is 10 + 79 = 89, beyond the screen's edge; the record keeps the
  // true column and leaves the clipping to the drawing code.
  EXPECT_EQ(field.CursorCol, 89);
  const Text255 shown = Merge_Picture(field.EditText, field.Picture, '\xFA');
  EXPECT_EQ(shown.Size(), 255u);
  // The 80 characters are followed by 255 - 80 = 175 fillers.
  EXPECT_EQ(shown.Str(), std::string(80, 'a') + Dots(175));
  Draw_Field(1);  // the writer keeps to the screen
  // Columns 10 to 80 are 71 cells, all of them filled from the text.
  EXPECT_EQ(Screen_Text(10, 5, 71), std::string(71, 'a'));
}

TEST(FormsBinding, FarFormatPositionsKeepAnEightBitColumn) {
  Start_Engine();
  Text255 var = "ab";
  // Column 80 plus a picture whose third format position is its 250th character.
  std::string picture = "!!" + std::string(247, '-') + "!!";
  One_Field_Table(var, picture);
  // Moves the field to column 80 while its picture and text stay bound; the cursor column is then
  // worked out anew by Cursor_To_End.
  Add_Field(1, 1, 1, 1, 1, 80, 5);
  Cursor_To_End(Field(1));
  EXPECT_EQ(Field(1).CursorPos, 3);
  // The plain sum is 80 - 1 + 250 = 329. The column stops at 255, the largest 8-bit value, instead
  // of wrapping round to 73.
  EXPECT_EQ(Field(1).CursorCol, 255);
}

TEST(FormsKeys, KeyAllowedFollowsTheAllowedSet) {
  Start_Engine();
  Text255 var;
  One_Field_Table(var, "!");
  // Every code from 1 to 255 passes although OpenSet contains only code 0: that set stands for no
  // restriction.
  for (int key = 1; key < 256; ++key) EXPECT_TRUE(Key_Allowed(Field(1), std::uint8_t(key)));
  Set_Field_Options(1, 8, Set_Of({9, 13, 'N', 'W', 'n', 'w'}), OpenSet);
  EXPECT_TRUE(Key_Allowed(Field(1), 9));
  EXPECT_TRUE(Key_Allowed(Field(1), 13));
  EXPECT_TRUE(Key_Allowed(Field(1), 'n'));
  EXPECT_FALSE(Key_Allowed(Field(1), 'x'));
  EXPECT_FALSE(Key_Allowed(Field(1), KeyUp));
  EXPECT_FALSE(Key_Allowed(Field(1), KeyDown));
  // Code 0 with other codes restricts like any other set.
  Set_Field_Options(1, 8, Set_Of({0, 'a'}), OpenSet);
  EXPECT_TRUE(Key_Allowed(Field(1), 'a'));
  // Code 0 means no restriction only when it is alone in the set; here 'a' stands beside it, so
  // 'b' is turned away.
  EXPECT_FALSE(Key_Allowed(Field(1), 'b'));
}

TEST(FormsKeys, AcceptCharFollowsThePictureUnderTheCursor) {
  struct CaseRec {
    const char* Picture;
    // Binding leaves the cursor behind the text, which is how a case picks the position under
    // test. With "1" in "#@" the key meets "@"; with "a" in "@-#" the cursor has passed the dash
    // and the key meets "#".
    const char* Text;  // puts the cursor on the position after it
    char Key;
    AcceptKind Kind;
    char Entered;
  };
  const AcceptKind A = AcceptKind::Accept, R = AcceptKind::Refuse;
  // "#" takes digits, minus, point and both cases of e, but neither plus nor space. "@" takes
  // letters, space and some punctuation, but no digit and no minus. "!" takes what "*" takes and
  // turns small letters into capitals.
  const CaseRec cases[] = {
      {"#", "", 'a', R, 0},   {"#", "", '7', A, '7'},   {"#", "", '-', A, '-'},
      {"#", "", '.', A, '.'}, {"#", "", 'e', A, 'e'},   {"#", "", 'E', A, 'E'},
      {"#", "", ' ', R, 0},   {"#", "", '+', R, 0},     {"@", "", '7', R, 0},
      {"@", "", ';', A, ';'}, {"@", "", ' ', A, ' '},   {"@", "", ',', A, ','},
      {"@", "", ':', A, ':'}, {"@", "", '.', A, '.'},   {"@", "", 'z', A, 'z'},
      {"@", "", 'Q', A, 'Q'}, {"@", "", '-', R, 0},     {"*", "", '~', A, '~'},
      {"*", "", ' ', A, ' '}, {"*", "", 'a', A, 'a'},   {"!", "", 'a', A, 'A'},
      {"!", "", 'z', A, 'Z'}, {"!", "", '1', A, '1'},   {"!", "", '{', A, '{'},
      {"#@", "1", '7', R, 0}, {"#@", "1", 'a', A, 'a'}, {"@-#", "a", '5', A, '5'},
  };
  for (const CaseRec& c : cases) {
    Start_Engine();
    Text255 var = c.Text;
    One_Field_Table(var, c.Picture);
    const AcceptRec got = Accept_Char(Field(1), static_cast<std::uint8_t>(c.Key));
    EXPECT_EQ(got.Kind, c.Kind) << c.Picture << " after '" << c.Text << "' key " << c.Key;
    // Char is compared only for accepted keys; the 0 in the other rows is just a filler.
    if (c.Kind == A) {
      EXPECT_EQ(got.Char, c.Entered) << c.Picture << " key " << c.Key;
    }
  }
}

TEST(FormsKeys, SetsIgnoreWithoutARefusal) {
  Start_Engine();
  Text255 var;
  One_Field_Table(var, "!", 8, OpenSet, Set_Of({' '}));
  // Ignore is kept apart from Refuse: a set drops the key, whereas the picture turns it down.
  EXPECT_EQ(Accept_Char(Field(1), ' ').Kind, AcceptKind::Ignore);
  for (int key = 33; key <= 126; ++key) {
    EXPECT_EQ(Accept_Char(Field(1), std::uint8_t(key)).Kind, AcceptKind::Accept) << key;
  }
  // The allowed set is tested with the upper-cased letter under "!".
  Set_Field_Options(1, 8, Set_Of({9, 13, 'N', 'W', 'n', 'w'}), OpenSet);
  EXPECT_EQ(Accept_Char(Field(1), 'n').Kind, AcceptKind::Accept);
  EXPECT_EQ(Accept_Char(Field(1), 'n').Char, 'N');
  Set_Field_Options(1, 8, Set_Of({'n'}), OpenSet);
  // The typed 'n' becomes 'N' before the test, and 'N' is not in a set holding only 'n'. A set for
  // a "!" position therefore needs the capitals.
  EXPECT_EQ(Accept_Char(Field(1), 'n').Kind, AcceptKind::Ignore);
  // A forbidden character is ignored even where the picture would refuse it.
  One_Field_Table(var, "#", 8, OpenSet, Set_Of({'a'}));
  // "#" alone would answer Refuse for 'a', so Ignore shows that the forbidden set is asked before
  // the picture's refusal counts.
  EXPECT_EQ(Accept_Char(Field(1), 'a').Kind, AcceptKind::Ignore);
}

// Both sets look at the character the picture makes of the key: under "!"
// the upper-cased letter, elsewhere the key as typed.
TEST(FormsKeys, SetsAreTestedAfterUpperCasing) {
  struct CaseRec {
    const char* Picture;
    CharSet Allowed, Forbidden;
    char Key;
    AcceptKind Kind;
    char Entered;
    const char* What;
  };
  const AcceptKind A = AcceptKind::Accept, I = AcceptKind::Ignore;
  // In the last row 'b' becomes 'B', which is missing from the allowed set and present in the
  // forbidden one, so both sets lead to Ignore. The rows with "*" use the same letters to show
  // that nothing is changed there.
  const CaseRec cases[] = {
      {"!", OpenSet, Set_Of({'A'}), 'a', I, 0, "forbidden A, typed a under !"},
      {"!", OpenSet, Set_Of({'A'}), 'A', I, 0, "forbidden A, typed A under !"},
      {"!", OpenSet, Set_Of({'a'}), 'a', A, 'A', "forbidden a: typed a enters A under !"},
      {"*", OpenSet, Set_Of({'A'}), 'a', A, 'a', "forbidden A, typed a under *"},
      {"*", OpenSet, Set_Of({'a'}), 'a', I, 0, "forbidden a, typed a under *"},
      {"!", Set_Of({'A'}), OpenSet, 'a', A, 'A', "allowed A, typed a under !"},
      {"!", Set_Of({'a'}), OpenSet, 'a', I, 0, "allowed a only, typed a under !"},
      {"*", Set_Of({'A'}), OpenSet, 'a', I, 0, "allowed A only, typed a under *"},
      {"!", Set_Of({'A', 'b'}), Set_Of({'B'}), 'b', I, 0, "allowed b, forbidden B, under !"},
  };
  for (const CaseRec& c : cases) {
    Start_Engine();
    Text255 var;
    One_Field_Table(var, c.Picture, 8, c.Allowed, c.Forbidden);
    const AcceptRec got = Accept_Char(Field(1), static_cast<std::uint8_t>(c.Key));
    EXPECT_EQ(got.Kind, c.Kind) << c.What;
    if (c.Kind == A) {
      EXPECT_EQ(got.Char, c.Entered) << c.What;
    }
  }
}

TEST(FormsKeys, OnlyPrintableKeysAreTyped) {
  Start_Engine();
  Text255 var;
  One_Field_Table(var, "*");
  // Picture "*" and open sets leave only the printable range, 32 to 126, to decide. 31 and 127 are
  // the codes just outside it, and 200 shows that the upper half is refused too.
  for (const std::uint8_t key :
       {std::uint8_t{0}, std::uint8_t{9}, std::uint8_t{31}, std::uint8_t{127}, std::uint8_t{200}}) {
    EXPECT_EQ(Accept_Char(Field(1), key).Kind, AcceptKind::Refuse) << int(key);
  }
}

TEST(FormsSets, SetOperations) {
  CharSet set;
  // A new set is empty and so is not open: it holds nothing, whereas OpenSet holds code 0.
  EXPECT_FALSE(Is_Open_Set(set));
  EXPECT_TRUE(Is_Open_Set(OpenSet));
  EXPECT_TRUE(In_Set(OpenSet, 0));
  for (int code = 1; code < 256; ++code) EXPECT_FALSE(In_Set(OpenSet, std::uint8_t(code)));
  // Both ends belong to the range. 255 is the highest code, where an 8-bit loop counter would wrap
  // to 0 and never finish.
  Include_Range(set, 250, 255);
  Include_Code(set, 0);
  EXPECT_TRUE(In_Set(set, 255));
  EXPECT_TRUE(In_Set(set, 250));
  EXPECT_FALSE(In_Set(set, 249));
  EXPECT_FALSE(Is_Open_Set(set));
  EXPECT_EQ(Set_Of_Chars("ab"), Set_Of({'a', 'b'}));
  // One bit for each of the 256 codes makes 32 bytes.
  EXPECT_EQ(sizeof(CharSet), 32u);
}
