// Drawing fields: the merged picture in the current-field or other-field
// colours, on the writer's output target, with the cursor left alone.
#include <gtest/gtest.h>

#include <string>

#include "forms_support.h"

using namespace forms_test;

namespace {

// These tests draw the fields of a small table on the headless console and read the cells back,
// both characters and attributes. Every test starts the engine afresh, builds its table with the
// shared helpers and then calls the draw functions directly, so no input loop runs. Binding a
// variable gives the field its text; drawing merges that text with the picture and shows free
// positions as the dot character 0xFA.
std::string Dots(int count) { return std::string(static_cast<std::size_t>(count), '\xFA'); }

}  // namespace

TEST(FormsDisplay, EmptyFieldOfThirtyPositionsShowsThirtyDots) {
  Start_Engine();
  Text255 var;
  One_Field_Table(var, std::string(30, '!'));
  Draw_Field(1);
  EXPECT_EQ(Screen_Text(10, 5, 30), Dots(30));
  EXPECT_TRUE(Run_Has_Attr(10, 5, 30, OtherFieldAttr));
  EXPECT_EQ(Headless_Cell(40, 5), (CellRec{' ', 0x07}));  // nothing past the field
  EXPECT_EQ(Headless_Cell(9, 5), (CellRec{' ', 0x07}));
}

TEST(FormsDisplay, LiteralsShowAsTheyStandAndAFullFieldHasNoDots) {
  Start_Engine();
  Text255 var;
  One_Field_Table(var, "!!-!!");
  Draw_Field(1);
  EXPECT_EQ(Screen_Text(10, 5, 5), Dots(2) + "-" + Dots(2));
  // The text is changed behind the display's back, so a second draw is needed to show it. Four
  // letters fill the four format positions and the dash keeps column 12.
  Field(1).EditText = "abcd";
  Draw_Field(1);
  EXPECT_EQ(Screen_Text(10, 5, 5), "ab-cd");
}

TEST(FormsDisplay, CurrentFieldIsWhiteOnBlueAndOthersBlueOnLightGrey) {
  Start_Engine();
  Text255 var1 = "one", var2 = "two";
  Create_Tables(1);
  Create_Fields(2);
  Place_Field(1, 2, 10, 5, var1, "*****");
  Place_Field(2, 1, 10, 7, var2, "*****");
  Draw_Current_Field(1);
  Draw_Field(2);
  EXPECT_TRUE(Run_Has_Attr(10, 5, 5, CurrentFieldAttr));
  EXPECT_TRUE(Run_Has_Attr(10, 7, 5, OtherFieldAttr));
  EXPECT_EQ(Screen_Text(10, 5, 5), "one" + Dots(2));
  EXPECT_EQ(Screen_Text(10, 7, 5), "two" + Dots(2));
}

TEST(FormsDisplay, TheTablesOwnColoursAreUsed) {
  Start_Engine();
  Text255 var;
  Create_Tables(1);
  // An attribute is the foreground plus 16 times the background: 14 on 0 gives 0x0E for the
  // current field, 7 on 1 gives 0x17 for the others.
  Set_Table_Colours(14, 0, 7, 1, 3, 1);
  Create_Fields(1);
  Place_Field(1, 1, 10, 5, var, "***");
  Draw_Current_Field(1);
  EXPECT_TRUE(Run_Has_Attr(10, 5, 3, 0x0E));
  Draw_Field(1);
  EXPECT_TRUE(Run_Has_Attr(10, 5, 3, 0x17));
}

TEST(FormsDisplay, DrawAllFieldsDrawsEveryFieldAsOtherAndMarksTheTable) {
  Start_Engine();
  Text255 var;
  One_Field_Table(var, "!!!");
  EXPECT_FALSE(Table().FieldsDrawn);
  Draw_All_Fields();
  EXPECT_TRUE(Table().FieldsDrawn);
  EXPECT_TRUE(Run_Has_Attr(10, 5, 3, OtherFieldAttr));
  Draw_Current_Field(1);
  EXPECT_TRUE(Run_Has_Attr(10, 5, 3, CurrentFieldAttr));
}

TEST(FormsDisplay, DrawingLeavesTheCursorAlone) {
  Start_Engine();
  Text255 var = "ab";
  One_Field_Table(var, "!!!!");
  Move_Cursor(3, 20);
  Set_Block_Cursor();
  Draw_All_Fields();
  Draw_Current_Field(1);
  int col = 0, row = 0, start = 0, end = 0;
  Headless_Cursor(col, row);
  Headless_Cursor_Shape(start, end);
  EXPECT_EQ(col, 3);
  EXPECT_EQ(row, 20);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 7);
}

TEST(FormsDisplay, DrawsIntoTheSelectedVirtualScreen) {
  Start_Engine();
  Text255 var = "ab";
  One_Field_Table(var, "!!!");
  Make_Screen(2, 25);
  Select_Screen(2);
  const std::string displayRow = Headless_Row_Text(5);
  Draw_Field(1);
  EXPECT_EQ(Headless_Row_Text(5), displayRow);
  // A cell takes two bytes and a row 160, so row 5, column 10 starts at 4 * 160 + 9 * 2 = 658. The
  // character precedes its attribute, which makes cell[4] the third character, the free position
  // after "ab".
  const std::uint8_t* cell = Screens.ScreenTable[2]->Cells + 4 * 160 + 9 * 2;
  EXPECT_EQ(cell[0], 'a');
  EXPECT_EQ(cell[1], OtherFieldAttr);
  EXPECT_EQ(cell[4], 0xFA);
}

// The table has one field, so 0 and 2 are the nearest numbers outside it.
TEST(FormsDisplay, FieldNumbersOutsideTheTableDrawNothing) {
  Start_Engine();
  Text255 var = "ab";
  One_Field_Table(var, "!!!");
  const std::string row = Headless_Row_Text(5);
  Draw_Field(0);
  Draw_Field(2);
  Draw_Current_Field(41);
  Draw_Current_Field(255);
  EXPECT_EQ(Headless_Row_Text(5), row);
}
