// Tables and fields: creation, selection, placement, colours, disposal, the
// heap's accounting of the records, the refusal beep and the numbered
// messages that end the program on misuse.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "forms_support.h"

using namespace forms_test;

namespace {

// Kept at namespace scope so that the lambdas below can bind it without a capture.
Text255 Var1;
Text255 Var2;

// One misuse and its expected ending. Number is the exit code of the program and Text the complete
// message; the length of Text also decides which cells of the row must stay untouched.
struct FatalCaseRec {
  const char* Name;
  std::function<void()> Program;
  int Number;
  std::string Text;
};

// The list is built on the first call and returned by reference after that. Each Program relies on
// a freshly started engine, which the test loop provides before running it.
const std::vector<FatalCaseRec>& Fatal_Cases() {
  static const std::vector<FatalCaseRec> cases = {
      {"activate before any Create_Tables", [] { Activate_Table(1); }, 12,
       "Error 12 : Use Create_Tables before Activate_Table"},
      {"Create_Tables(0) still counts as called",
       [] {
         // A count out of range creates nothing but still sets TablesCreated. Activate_Table
         // therefore gets past its check for error 12 and fails on the range, error 13.
         Create_Tables(0);
         Activate_Table(1);
       },
       13, "Error 13 : Cannot Activate_Table - Table outside range"},
      {"Create_Tables(11) still counts as called",
       [] {
         // Eleven is one more than the ten tables allowed, the upper counterpart of the case with
         // 0.
         Create_Tables(11);
         Activate_Table(1);
       },
       13, "Error 13 : Cannot Activate_Table - Table outside range"},
      {"activate table 0",
       [] {
         Create_Tables(3);
         Activate_Table(0);
       },
       13, "Error 13 : Cannot Activate_Table - Table outside range"},
      {"activate TableCount + 1",
       [] {
         Create_Tables(3);
         Activate_Table(4);
       },
       13, "Error 13 : Cannot Activate_Table - Table outside range"},
      {"activate after Dispose_Tables",
       [] {
         Create_Tables(3);
         // Disposal sets TableCount to 0 and leaves TablesCreated set, so the answer is error 13
         // and not error 12.
         Dispose_Tables();
         Activate_Table(1);
       },
       13, "Error 13 : Cannot Activate_Table - Table outside range"},
      {"Create_Fields(0)", [] { Create_Fields(0); }, 1,
       "Error 1: Invalid value of 0 in Create_Fields with a MaxInputFields of 40"},
      {"Create_Fields(41)", [] { Create_Fields(41); }, 1,
       "Error 1: Invalid value of 41 in Create_Fields with a MaxInputFields of 40"},
      {"Add_Field before Create_Fields",
       [] {
         Create_Tables(2);
         Add_Field(1, 1, 1, 1, 1, 10, 5);
       },
       3, "Error 3 : Field operation not allowed before before Create_Fields"},
      {"Bind_Text_Field on a table without fields while another has them",
       [] {
         // Fields belong to the table that is active when they are created. Table 1 gets the three
         // fields, and table 2, active at the bind, has none.
         Create_Tables(2);
         Create_Fields(3);
         Activate_Table(2);
         Bind_Text_Field(1, Var1, "!!!");
       },
       3, "Error 3 : Field operation not allowed before before Create_Fields"},
      {"Add_Field where no table exists",
       [] {
         // Because Create_Tables was called, Create_Fields does not make table 1 by itself; it
         // returns without effect, and the error comes from Add_Field.
         Create_Tables(0);
         Create_Fields(2);
         Add_Field(1, 1, 1, 1, 1, 10, 5);
       },
       3, "Error 3 : Field operation not allowed before before Create_Fields"},
      {"Add_Field ID beyond FieldCount",
       [] {
         // No Create_Tables is needed here: Create_Fields makes table 1 when no tables have been
         // asked for yet.
         Create_Fields(3);
         Add_Field(7, 1, 1, 1, 1, 10, 5);
       },
       4, "Error 4 : Field ID: 7 out of range"},
      {"Add_Field ID 0",
       [] {
         Create_Fields(3);
         Add_Field(0, 1, 1, 1, 1, 10, 5);
       },
       4, "Error 4 : Field ID: 0 out of range"},
      {"Bind_Text_Field ID beyond FieldCount",
       [] {
         Create_Fields(3);
         Bind_Text_Field(4, Var1, "!!!");
       },
       4, "Error 4 : Field ID: 4 out of range"},
      {"Add_Field column 81",
       [] {
         // Columns run from 1 to 80. The message names the field's ID, here 2, and not the column
         // refused; the neighbouring cases use other IDs to show that.
         Create_Fields(3);
         Add_Field(2, 1, 1, 1, 1, 81, 5);
       },
       6, "Error 6 : Invalid X or Y value defined in Add_Field ID: 2"},
      {"Add_Field column 0",
       [] {
         Create_Fields(3);
         Add_Field(3, 1, 1, 1, 1, 0, 5);
       },
       6, "Error 6 : Invalid X or Y value defined in Add_Field ID: 3"},
      {"Add_Field row 26 on 25 rows",
       [] {
         Create_Fields(3);
         Add_Field(1, 1, 1, 1, 1, 10, 26);
       },
       6, "Error 6 : Invalid X or Y value defined in Add_Field ID: 1"},
      {"Add_Field row 0",
       [] {
         Create_Fields(3);
         Add_Field(1, 1, 1, 1, 1, 10, 0);
       },
       6, "Error 6 : Invalid X or Y value defined in Add_Field ID: 1"},
      {"Dispose_fields twice",
       [] {
         // The first call succeeds and puts the table back to having no fields, which is the state
         // the second call is refused for.
         Create_Fields(3);
         Dispose_fields();
         Dispose_fields();
       },
       10, "Error 10 : Cannot Dispose_fields, no fields exist"},
      {"Dispose_fields on a table without fields",
       [] {
         Create_Tables(2);
         Dispose_fields();
       },
       10, "Error 10 : Cannot Dispose_fields, no fields exist"},
      {"Dispose_fields after Dispose_Tables",
       [] {
         // The fields are disposed of before their table. The last call then finds no table at all
         // and gives the same error as a table without fields.
         Create_Fields(2);
         Dispose_fields();
         Dispose_Tables();
         Dispose_fields();
       },
       10, "Error 10 : Cannot Dispose_fields, no fields exist"},
  };
  return cases;
}

// Checks everything a fatal ending leaves behind: exit code, message, colours, the rest of the row
// and the unread key. The caller must take rowBefore after preparing the row and before running
// the program.
void Expect_Fatal(const HeadlessEndRec& end, int number, const std::string& text,
                  const std::vector<CellRec>& rowBefore) {
  EXPECT_TRUE(end.Ended);
  EXPECT_EQ(end.ExitCode, number);
  EXPECT_EQ(Screen_Text(1, 12, static_cast<int>(text.size())), text);
  EXPECT_TRUE(Run_Has_Attr(1, 12, static_cast<int>(text.size()), 0x70));  // black on light grey
  const std::vector<CellRec> rowAfter = Row_Cells(12);
  // The index counts from 0 while screen columns count from 1, so the first cell behind the
  // message is text.size(). The message must neither clear nor pad the row.
  for (std::size_t col = text.size(); col < 80; ++col) {
    EXPECT_EQ(rowAfter[col], rowBefore[col]) << "row 12 changed at column " << col + 1;
  }
  // The key that ended the wait is still waiting: it was not taken.
  EXPECT_EQ(Headless_Events_Left(), 0u);
  // The script being empty and a key still waiting belong together: the key has left the script
  // and lies in the keyboard, where the program's end leaves it.
  EXPECT_TRUE(Keyboard_Key_Waiting());
}

}  // namespace

TEST(FormsFatal, EachMisuseShowsItsMessageWaitsForAKeyAndEndsWithItsNumber) {
  for (const FatalCaseRec& fatal : Fatal_Cases()) {
    SCOPED_TRACE(fatal.Name);
    // The order matters: the engine is started first, then the row gets its pattern, and the copy
    // for comparison is taken last. The pattern makes a change behind the message visible, which a
    // blank row could hide.
    Start_Engine();
    Fill_Row_With_Pattern(12);
    const std::vector<CellRec> rowBefore = Row_Cells(12);
    // One key is enough to end the wait after the message. Without it the run would stop with
    // ScriptExhausted and Ended would be false.
    Script_Text("q");
    const HeadlessEndRec end = Headless_Run(fatal.Program);
    Expect_Fatal(end, fatal.Number, fatal.Text, rowBefore);
  }
}

TEST(FormsFatal, WaitsUntilAKeyArrives) {
  Start_Engine();
  const HeadlessEndRec end = Headless_Run([] { Activate_Table(1); });
  // No key in the script: the program is still waiting when the script runs out.
  EXPECT_FALSE(end.Ended);
  EXPECT_TRUE(end.ScriptExhausted);
  EXPECT_EQ(Screen_Text(1, 12, 50), "Error 12 : Use Create_Tables before Activate_Table");
}

TEST(FormsFatal, HeapTooSmallForATableShowsTheLargestFreeBlock) {
  Start_Engine();
  // A table takes 180 bytes. The budget holds what is in use already, two tables and 100 bytes
  // more, so the third table fails with 100 available.
  Heap_Set_Budget(Heap_Bytes_In_Use() + 2 * 180 + 100);
  Fill_Row_With_Pattern(12);
  const std::vector<CellRec> rowBefore = Row_Cells(12);
  Script_Text("q");
  const HeadlessEndRec end = Headless_Run([] { Create_Tables(3); });
  Expect_Fatal(end, 2, "Error 2 : Insufficient Memory on Heap. Available 100. Required 180",
               rowBefore);
  // The slot of the table that did not fit stays empty.
  EXPECT_EQ(Forms.Tables[3], nullptr);
}

TEST(FormsFatal, HeapTooSmallForAFieldShowsTheLargestFreeBlock) {
  Start_Engine();
  // Create_Fields first makes table 1 for 180 bytes, then a field for 691. The 690 left are one
  // byte short for the second field.
  Heap_Set_Budget(Heap_Bytes_In_Use() + 180 + 691 + 690);
  const std::vector<CellRec> rowBefore = Row_Cells(12);
  Script_Text("q");
  const HeadlessEndRec end = Headless_Run([] { Create_Fields(2); });
  Expect_Fatal(end, 2, "Error 2 : Insufficient Memory on Heap. Available 690. Required 691",
               rowBefore);
}

TEST(FormsFatal, ExactlyEnoughHeapIsEnough) {
  Start_Engine();
  // The same sum with the missing byte added: 180 + 2 * 691 = 1562 bytes. The request must succeed
  // and leave nothing free, which guards the comparison against being off by one.
  Heap_Set_Budget(Heap_Bytes_In_Use() + 180 + 2 * 691);
  const HeadlessEndRec end = Headless_Run([] { Create_Fields(2); });
  EXPECT_FALSE(end.Ended);
  EXPECT_EQ(Heap_Max_Available(), 0u);
  EXPECT_EQ(Table().FieldCount, 2);
}

// With output sent to screen 2 the message must land in that screen's cells, while row 12 of the
// display keeps its contents.
TEST(FormsFatal, WritesOnTheScreenThatOutputGoesTo) {
  Start_Engine();
  Make_Screen(2, 25);
  Select_Screen(2);
  const std::vector<CellRec> displayRow = Row_Cells(12);
  Script_Text("q");
  const HeadlessEndRec end = Headless_Run([] { Activate_Table(1); });
  EXPECT_TRUE(end.Ended);
  EXPECT_EQ(Row_Cells(12), displayRow);
  // A row is 80 cells of two bytes, the character followed by its attribute, so row 12 starts 11 *
  // 160 bytes in.
  const std::uint8_t* cells = Screens.ScreenTable[2]->Cells + 11 * 160;
  const std::string text = "Error 12 : Use Create_Tables before Activate_Table";
  for (std::size_t i = 0; i < text.size(); ++i) {
    EXPECT_EQ(cells[i * 2], static_cast<std::uint8_t>(text[i]));
    EXPECT_EQ(cells[i * 2 + 1], 0x70);
  }
}

TEST(FormsBeep, SoundsSevenHundredFiftyHertzForOneHundredFiftyMilliseconds) {
  Start_Engine();
  Headless_Run([] { Forms_Beep(); });
  ASSERT_EQ(Headless_Tones().size(), 1u);
  EXPECT_EQ(Headless_Tones()[0].Hertz, 750);
  EXPECT_EQ(Headless_Tones()[0].EndMs - Headless_Tones()[0].StartMs, 150u);  // switched off
  // The clock has moved on by the full length of the tone, so the beep returns only after the
  // sound has ended.
  EXPECT_EQ(Headless_Clock_Ms(), 150u);
}

// CurrentTable is 1 before a table exists, so a later Create_Tables needs no Activate_Table to
// make table 1 the active one. Until then Active_Table gives a null pointer.
TEST(FormsTables, StartUpHasNoTables) {
  Start_Engine();
  EXPECT_EQ(Forms.CurrentTable, 1);
  EXPECT_FALSE(Forms.TablesCreated);
  EXPECT_EQ(Forms.TableCount, 0);
  EXPECT_EQ(Active_Table(), nullptr);
}

TEST(FormsTables, CreateTablesGivesEachTableItsDefaults) {
  Start_Engine();
  // Ten is the largest count accepted. The slots are numbered from 1, as the loop below shows.
  Create_Tables(10);
  EXPECT_TRUE(Forms.TablesCreated);
  EXPECT_EQ(Forms.TableCount, 10);
  EXPECT_EQ(Forms.CurrentTable, 1);
  for (std::uint8_t n = 1; n <= 10; ++n) {
    SCOPED_TRACE(int(n));
    ASSERT_NE(Forms.Tables[n], nullptr);
    const TableRec& table = *Forms.Tables[n];
    EXPECT_EQ(table.ActiveFg, 15);
    EXPECT_EQ(table.ActiveBg, 1);
    EXPECT_EQ(table.FieldFg, 1);
    EXPECT_EQ(table.FieldBg, 7);
    EXPECT_EQ(table.PromptFg, 14);
    EXPECT_EQ(table.PromptBg, 4);
    EXPECT_EQ(table.CurrentField, 1);
    EXPECT_FALSE(table.FieldsCreated);
    EXPECT_FALSE(table.FieldsDrawn);
    EXPECT_EQ(table.EmptyMark, '\xFA');
    EXPECT_EQ(table.PromptRow, 24);
    EXPECT_TRUE(table.InsertMode);
    EXPECT_EQ(table.EndKey, 196);
  }
}

TEST(FormsTables, OutOfRangeCountCreatesNothingAndKeepsTheCount) {
  for (const std::uint8_t count : {std::uint8_t{0}, std::uint8_t{11}}) {
    // The engine is started anew for each count, so that both are tried against the same two
    // existing tables.
    Start_Engine();
    Create_Tables(2);
    Create_Tables(count);
    EXPECT_TRUE(Forms.TablesCreated);
    EXPECT_EQ(Forms.TableCount, 2);
  }
}

TEST(FormsTables, ActivateChangesOnlyTheActiveTable) {
  Start_Engine();
  Create_Tables(3);
  Activate_Table(3);
  EXPECT_EQ(Forms.CurrentTable, 3);
  EXPECT_EQ(Active_Table(), Forms.Tables[3].get());
  // Creating the tables again replaces their records but not the choice of table 3. A pointer
  // taken from Active_Table earlier must not be used after this.
  Create_Tables(3);
  EXPECT_EQ(Forms.CurrentTable, 3);  // not changed by Create_Tables
}

TEST(FormsTables, CreateFieldsBeforeCreateTablesMakesTableOne) {
  Start_Engine();
  Create_Fields(4);
  EXPECT_TRUE(Forms.TablesCreated);
  EXPECT_EQ(Forms.TableCount, 1);
  ASSERT_NE(Forms.Tables[1], nullptr);
  EXPECT_EQ(Forms.Tables[1]->FieldCount, 4);
  EXPECT_TRUE(Forms.Tables[1]->FieldsCreated);
}

// Creating fields only makes the records. Width, Kind and Target stay at zero or null until a
// variable is bound.
TEST(FormsTables, FortyFieldsAreAllowedAndStartUnbound) {
  Start_Engine();
  Create_Tables(1);
  Create_Fields(40);
  EXPECT_EQ(Table().FieldCount, 40);
  for (std::uint8_t n = 1; n <= 40; ++n) {
    const FieldRec& field = Field(n);
    EXPECT_EQ(field.Width, 0);
    EXPECT_EQ(field.Kind, 0);
    EXPECT_EQ(field.Target, nullptr);
    EXPECT_TRUE(field.EditText.Empty());
    EXPECT_TRUE(field.Picture.Empty());
  }
}

TEST(FormsTables, AddFieldStoresOnlyLinksWithinTheTable) {
  Start_Engine();
  Create_Fields(3);
  // The first call uses valid links only, so the second can show that a link out of range leaves
  // the earlier value in place and does not reset it to 0.
  Add_Field(1, 2, 3, 3, 2, 5, 6);
  // Up 4 and Prev 9 lie beyond FieldCount 3 and are dropped; Next 3 equals it.
  Add_Field(1, 4, 1, 9, 3, 7, 8);
  const FieldRec& field = Field(1);
  // Up keeps the 2 of the first call, and Prev below keeps its 3. Column and row are replaced even
  // though two of the links were dropped.
  EXPECT_EQ(field.LinkUp, 2);
  EXPECT_EQ(field.LinkDown, 1);
  EXPECT_EQ(field.LinkPrev, 3);
  EXPECT_EQ(field.LinkNext, 3);
  EXPECT_EQ(field.Col, 7);
  EXPECT_EQ(field.Row, 8);
}

TEST(FormsTables, AddFieldAcceptsTheLastColumnAndRow) {
  Start_Engine();
  Create_Fields(2);
  const HeadlessEndRec end = Headless_Run([] {
    // Both ends of the ranges are valid: column 80 with row 25, and column 1 with row 1.
    Add_Field(1, 1, 1, 1, 1, 80, 25);
    Add_Field(2, 2, 2, 2, 2, 1, 1);
  });
  EXPECT_FALSE(end.Ended);
  EXPECT_EQ(Field(1).Col, 80);
  EXPECT_EQ(Field(1).Row, 25);
  EXPECT_EQ(Field(2).LinkNext, 2);  // a field may link to itself
}

TEST(FormsTables, AddFieldRowLimitFollowsTheConsoleRows) {
  HeadlessOptions options;
  // The row count has to be set before the engine starts. On 50 rows, row 50 is accepted and row
  // 51 gives error 6, so the limit is not fixed at 25.
  options.Rows = 50;
  Start_Engine(options);
  Create_Fields(1);
  EXPECT_FALSE(Headless_Run([] { Add_Field(1, 1, 1, 1, 1, 1, 50); }).Ended);
  EXPECT_EQ(Field(1).Row, 50);
  // The refusal waits for a key after its message; this one lets the program end, so that the exit
  // code can be checked.
  Script_Text("q");
  const HeadlessEndRec end = Headless_Run([] { Add_Field(1, 1, 1, 1, 1, 1, 51); });
  EXPECT_EQ(end.ExitCode, 6);
}

TEST(FormsTables, SetTableColoursActsOnTheActiveTableOnly) {
  Start_Engine();
  Set_Table_Colours(1, 2, 3, 4, 5, 6);  // no table yet: no effect
  Create_Tables(2);
  EXPECT_EQ(Forms.Tables[1]->ActiveFg, 15);
  Activate_Table(2);
  Set_Table_Colours(1, 2, 3, 4, 5, 6);
  const TableRec& table = *Forms.Tables[2];
  EXPECT_EQ(table.ActiveFg, 1);
  EXPECT_EQ(table.ActiveBg, 2);
  EXPECT_EQ(table.FieldFg, 3);
  EXPECT_EQ(table.FieldBg, 4);
  EXPECT_EQ(table.PromptFg, 5);
  EXPECT_EQ(table.PromptBg, 6);
  EXPECT_EQ(Forms.Tables[1]->ActiveFg, 15);
}

TEST(FormsTables, DisposeFieldsGivesTheTableItsDefaultsAgain) {
  Start_Engine();
  Create_Tables(1);
  // Colours, insert mode, current field and the drawn flag are all moved off their defaults first;
  // otherwise a disposal that forgot one of them would go unnoticed.
  Set_Table_Colours(1, 2, 3, 4, 5, 6);
  Create_Fields(3);
  Table().InsertMode = false;
  Table().CurrentField = 3;
  Table().FieldsDrawn = true;
  Dispose_fields();
  const TableRec& table = Table();
  EXPECT_EQ(table.ActiveFg, 15);
  EXPECT_EQ(table.ActiveBg, 1);
  EXPECT_EQ(table.FieldFg, 1);
  EXPECT_EQ(table.FieldBg, 7);
  EXPECT_EQ(table.PromptFg, 14);
  EXPECT_EQ(table.PromptBg, 4);
  EXPECT_TRUE(table.InsertMode);
  EXPECT_EQ(table.CurrentField, 1);
  EXPECT_FALSE(table.FieldsCreated);
  EXPECT_FALSE(table.FieldsDrawn);
  // All slots up to MaxInputFields are checked, not just the three that were filled.
  for (std::uint8_t n = 1; n <= MaxInputFields; ++n) EXPECT_EQ(table.Fields[n], nullptr);
  Create_Fields(2);  // the table takes fields again
  EXPECT_EQ(Table().FieldCount, 2);
}

TEST(FormsTables, DisposeTablesEmptiesTheSlotsAndKeepsTheRest) {
  Start_Engine();
  Create_Tables(4);
  Activate_Table(3);
  Dispose_Tables();
  EXPECT_EQ(Forms.TableCount, 0);
  EXPECT_TRUE(Forms.TablesCreated);
  // The number of the active table outlives the table: 3 now names an empty slot.
  EXPECT_EQ(Forms.CurrentTable, 3);
  for (std::uint8_t n = 1; n <= MaxTables; ++n) EXPECT_EQ(Forms.Tables[n], nullptr);
}

TEST(FormsTables, ResetTablePutsTheInsertCursorHookBack) {
  Start_Engine();
  // A hook that does nothing stands in for a program's own, so that its replacement by
  // Create_Tables can be seen.
  Forms.Insert_Mode_Hook = [](bool) {};
  Create_Tables(1);
  EXPECT_EQ(Forms.Insert_Mode_Hook, &Set_Insert_Cursor);
}

TEST(FormsTables, InsertCursorIsTheUnderlineAndOverwriteTheBlock) {
  struct ShapeCaseRec {
    std::uint16_t Mode;
    bool InsertOn;
    int Start, End;
  };
  const ShapeCaseRec cases[] = {
      {3, true, 6, 7}, {3, false, 0, 7}, {7, true, 12, 13}, {7, false, 0, 13}};
  for (const ShapeCaseRec& shape : cases) {
    HeadlessOptions options;
    options.Mode = shape.Mode;
    Start_Engine(options);
    Set_Insert_Cursor(shape.InsertOn);
    // The values start at -1, which is no cursor line, so a shape that was never reported cannot
    // pass.
    int start = -1, end = -1;
    Headless_Cursor_Shape(start, end);
    EXPECT_EQ(start, shape.Start) << "mode " << shape.Mode << " insert " << shape.InsertOn;
    EXPECT_EQ(end, shape.End) << "mode " << shape.Mode << " insert " << shape.InsertOn;
  }
}

TEST(FormsHeap, EachRecordChargesItsSizeAndDisposalGivesItBack) {
  Start_Engine();
  // Sums are taken relative to the use after start-up, so the test does not depend on what the
  // engine itself occupies.
  const std::size_t base = Heap_Bytes_In_Use();
  Create_Tables(4);
  EXPECT_EQ(Heap_Bytes_In_Use(), base + 4 * 180);
  Create_Fields(3);
  EXPECT_EQ(Heap_Bytes_In_Use(), base + 4 * 180 + 3 * 691);
  Activate_Table(2);
  Create_Fields(5);
  // The three fields of table 1 and the five of table 2 are charged together: 8 * 691 = 5528 bytes
  // on top of the 720 for four tables.
  EXPECT_EQ(Heap_Bytes_In_Use(), base + 4 * 180 + 8 * 691);
  // Dispose_fields works on the active table only, so each table with fields has to be activated
  // first.
  for (std::uint8_t n = 1; n <= 2; ++n) {
    Activate_Table(n);
    Dispose_fields();
  }
  EXPECT_EQ(Heap_Bytes_In_Use(), base + 4 * 180);
  Dispose_Tables();
  EXPECT_EQ(Heap_Bytes_In_Use(), base);
}

TEST(FormsHeap, ReplacedRecordsAreGivenBack) {
  Start_Engine();
  const std::size_t base = Heap_Bytes_In_Use();
  Create_Tables(2);
  Create_Fields(5);
  // The five old records must be given back when the two new ones replace them. If they were not,
  // 5 * 691 = 3455 bytes would stay charged.
  Create_Fields(2);  // a new set over the old one
  EXPECT_EQ(Heap_Bytes_In_Use(), base + 2 * 180 + 2 * 691);
  EXPECT_EQ(Table().FieldCount, 2);
  Create_Tables(2);  // new tables over the old ones, with their fields
  EXPECT_EQ(Heap_Bytes_In_Use(), base + 2 * 180);
  EXPECT_FALSE(Table().FieldsCreated);
  Dispose_Tables();
  EXPECT_EQ(Heap_Bytes_In_Use(), base);
}

// Table 4 and its two fields take 180 + 2 * 691 = 1562 bytes. They must be back at the end even
// though the second Create_Tables has lowered the count to 2, so freeing by TableCount alone would
// not do.
TEST(FormsHeap, DisposeTablesLeavesNoRecordBehind) {
  Start_Engine();
  const std::size_t base = Heap_Bytes_In_Use();
  Create_Tables(4);
  Activate_Table(4);
  Create_Fields(2);  // never disposed of by the caller
  Create_Tables(2);  // table 4 is no longer counted
  Dispose_Tables();
  EXPECT_EQ(Heap_Bytes_In_Use(), base);
}

// Starting the PC afresh gives its whole heap back, and the blocks may be
// handed out again at once; so a new start of the engine drops the records of
// the run before and gives nothing back on their behalf.
TEST(FormsHeap, ANewStartOfTheEngineGivesNothingBack) {
  Start_Engine();
  Create_Tables(1);
  Create_Fields(2);
  const std::size_t inUse = Heap_Bytes_In_Use();
  // Init_Forms is called without starting the heap afresh. The unchanged number shows that
  // dropping the old records does not run the accounting that Dispose_Tables does.
  Init_Forms();
  EXPECT_EQ(Heap_Bytes_In_Use(), inUse);
  EXPECT_EQ(Forms.TableCount, 0);
}

TEST(FormsNoTable, OperationsWithoutATableTouchNothing) {
  Start_Engine();
  const std::size_t base = Heap_Bytes_In_Use();
  // This call is what keeps the test without a table: it sets TablesCreated, and so Create_Fields
  // below does not make table 1 by itself.
  Create_Tables(0);
  const HeadlessEndRec end = Headless_Run([] {
    Create_Fields(3);
    Set_Table_Colours(1, 2, 3, 4, 5, 6);
    Set_Field_Options(1, 8, OpenSet, OpenSet);
    Draw_All_Fields();
    Draw_Field(1);
    Draw_Current_Field(1);
    Clear_Field(1);
    Cursor_Right();
    Type_Char('a');
    Toggle_Insert();
    Run_Table(1);
  });
  EXPECT_FALSE(end.Ended);
  EXPECT_FALSE(end.ScriptExhausted);  // Run_Table read no key
  // The heap is back at the same figure, so no operation in the list created a record on the way.
  EXPECT_EQ(Heap_Bytes_In_Use(), base);
  EXPECT_EQ(Active_Table(), nullptr);
  // An operation without a table is ignored silently; even the typing and cursor calls give no
  // refusal beep.
  EXPECT_EQ(Tone_Count(), 0);
}
