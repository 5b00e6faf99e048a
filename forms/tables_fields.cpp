#include "forms/tables_fields.h"

#include <cstddef>
#include <new>
#include <string>
#include <type_traits>

#include "console/public/pc_console.h"
#include "screen/cursor_prompt.h"
#include "screen/screen_writer.h"
#include "screen/virtual_screens.h"
#include "text/string_helpers.h"

FormsStateRec Forms;

namespace {

constexpr std::uint16_t BeepHertz = 750;
constexpr std::uint16_t BeepMs = 150;
constexpr std::uint8_t FatalCol = 1;
constexpr std::uint8_t FatalRow = 12;
constexpr std::uint8_t FatalFore = 0;  // black
constexpr std::uint8_t FatalBack = 7;  // light grey
constexpr std::uint8_t LastColumn = 80;

std::string Decimal(double number) { return std::string(Number_To_Text(number, 0).View()); }

// The text of message `number`; a number the engine never raises has no text.
std::string Fatal_Text(std::uint8_t number, std::int32_t value) {
  switch (number) {
    case 1:
      return "Error 1: Invalid value of " + Decimal(value) +
             " in Create_Fields with a MaxInputFields of " + Decimal(MaxInputFields);
    case 2:
      return "Error 2 : Insufficient Memory on Heap. Available " +
             Decimal(static_cast<double>(Heap_Max_Available())) + ". Required " + Decimal(value);
    case 3:
      return "Error 3 : Field operation not allowed before before Create_Fields";
    case 4:
      return "Error 4 : Field ID: " + Decimal(value) + " out of range";
    case 6:
      return "Error 6 : Invalid X or Y value defined in Add_Field ID: " + Decimal(value);
    case 10:
      return "Error 10 : Cannot Dispose_fields, no fields exist";
    case 12:
      return "Error 12 : Use Create_Tables before Activate_Table";
    case 13:
      return "Error 13 : Cannot Activate_Table - Table outside range";
    default:
      return "";
  }
}

// The memory check for one record, then the heap's charge for it.
void* Charge_Heap(std::size_t recordSize) {
  if (Heap_Max_Available() < recordSize) Forms_Fatal(2, static_cast<std::int32_t>(recordSize));
  void* charge = Heap_Allocate(recordSize);
  if (charge == nullptr) Forms_Fatal(2, static_cast<std::int32_t>(recordSize));
  return charge;
}

void Release_Fields(TableRec& table) {
  for (std::uint8_t n = 1; n <= MaxInputFields; ++n) table.Fields[n].reset();
}

// A table goes back together with any fields it still holds, so that no
// record is lost when a table is replaced or disposed of.
void Release_Table(std::unique_ptr<TableRec>& slot) {
  if (!slot) return;
  Release_Fields(*slot);
  Heap_Release(slot->HeapCharge, TableRecordSize);
  slot.reset();
}

std::unique_ptr<TableRec> New_Table() {
  void* charge = Charge_Heap(TableRecordSize);
  auto table = std::make_unique<TableRec>();
  table->HeapCharge = charge;
  Reset_Table(*table);
  return table;
}

static_assert(sizeof(FieldRec) <= FieldRecordSize && alignof(FieldRec) <= alignof(std::max_align_t),
              "a field record fits the heap block it is charged for");
static_assert(std::is_trivially_destructible_v<FieldRec>, "a field record is given back as it is");

FieldPtr New_Field() { return FieldPtr(new (Charge_Heap(FieldRecordSize)) FieldRec()); }

// Forgets the field records of tables that an earlier start of the PC gave
// out: that heap is gone, and its blocks may already be given out anew.
void Forget_Field_Records() {
  for (std::unique_ptr<TableRec>& table : Forms.Tables) {
    if (!table) continue;
    for (FieldPtr& field : table->Fields) static_cast<void>(field.release());
  }
}

// A link is stored only when it names no field beyond the table's last.
void Store_Link(std::uint8_t& link, std::uint8_t value, std::uint8_t fieldCount) {
  if (value <= fieldCount) link = value;
}

}  // namespace

void FieldRelease::operator()(FieldRec* field) const { Heap_Release(field, FieldRecordSize); }

// A new program has no tables. Records of an earlier run in the same process
// (tests start the emulated PC afresh, heap included) are simply dropped:
// their heap charges went with that heap.
void Init_Forms() {
  Forget_Field_Records();
  Forms = FormsStateRec{};
}

void Reset_Table(TableRec& table) {
  Release_Fields(table);
  table.ActiveFg = 15;
  table.ActiveBg = 1;
  table.FieldFg = 1;
  table.FieldBg = 7;
  table.PromptFg = 14;
  table.PromptBg = 4;
  table.FieldCount = 0;
  table.CurrentField = 1;
  table.FieldsCreated = false;
  table.FieldsDrawn = false;
  table.EmptyMark = DefaultEmptyMark;
  table.PromptRow = DefaultPromptRow;
  table.InsertMode = true;
  table.EndKey = DefaultEndKey;
  Forms.Insert_Mode_Hook = Set_Insert_Cursor;
}

void Create_Tables(std::uint8_t n) {
  if (n >= 1 && n <= MaxTables) {
    for (std::uint8_t i = 1; i <= n; ++i) {
      Release_Table(Forms.Tables[i]);  // a replaced table is given back
      Forms.Tables[i] = New_Table();
    }
    Forms.TableCount = n;
  }
  Forms.TablesCreated = true;
}

void Activate_Table(std::uint8_t n) {
  if (!Forms.TablesCreated) Forms_Fatal(12, 0);
  if (n < 1 || n > Forms.TableCount) Forms_Fatal(13, 0);
  Forms.CurrentTable = n;
}

TableRec* Active_Table() {
  if (Forms.CurrentTable < 1 || Forms.CurrentTable > MaxTables) return nullptr;
  return Forms.Tables[Forms.CurrentTable].get();
}

FieldRec* Table_Field(TableRec& table, std::uint8_t n) {
  if (!table.FieldsCreated || n < 1 || n > table.FieldCount) return nullptr;
  return table.Fields[n].get();
}

FieldRec* Active_Field(std::uint8_t n) {
  TableRec* table = Active_Table();
  return table == nullptr ? nullptr : Table_Field(*table, n);
}

FieldRec* Current_Field() {
  TableRec* table = Active_Table();
  return table == nullptr ? nullptr : Table_Field(*table, table->CurrentField);
}

void Create_Fields(std::uint8_t n) {
  if (!Forms.TablesCreated) Create_Tables(1);
  if (n < 1 || n > MaxInputFields) Forms_Fatal(1, n);
  // No table at the active number (Create_Tables was given a count outside
  // 1..10, or the tables were disposed of): there is nowhere to put fields,
  // so none are made; a later field operation stops with message 3.
  TableRec* table = Active_Table();
  if (table == nullptr) return;
  Release_Fields(*table);  // a replaced set of fields is given back
  table->FieldsCreated = false;
  for (std::uint8_t i = 1; i <= n; ++i) table->Fields[i] = New_Field();
  table->FieldCount = n;
  table->FieldsCreated = true;
}

void Set_Table_Colours(std::uint8_t activeFg, std::uint8_t activeBg, std::uint8_t fieldFg,
                       std::uint8_t fieldBg, std::uint8_t promptFg, std::uint8_t promptBg) {
  TableRec* table = Active_Table();
  if (table == nullptr) return;
  table->ActiveFg = activeFg;
  table->ActiveBg = activeBg;
  table->FieldFg = fieldFg;
  table->FieldBg = fieldBg;
  table->PromptFg = promptFg;
  table->PromptBg = promptBg;
}

// A missing table counts as a table without fields.
void Check_Field_ID(std::uint8_t id) {
  TableRec* table = Active_Table();
  if (table == nullptr || !table->FieldsCreated) Forms_Fatal(3, 0);
  if (id < 1 || id > table->FieldCount) Forms_Fatal(4, id);
}

void Add_Field(std::uint8_t id, std::uint8_t up, std::uint8_t down, std::uint8_t prev,
               std::uint8_t next, std::uint8_t col, std::uint8_t row) {
  Check_Field_ID(id);
  if (col < 1 || col > LastColumn || row < 1 || row > Screens.ConsoleRows) Forms_Fatal(6, id);
  TableRec& table = *Active_Table();
  FieldRec& field = *Table_Field(table, id);
  Store_Link(field.LinkUp, up, table.FieldCount);
  Store_Link(field.LinkDown, down, table.FieldCount);
  Store_Link(field.LinkPrev, prev, table.FieldCount);
  Store_Link(field.LinkNext, next, table.FieldCount);
  field.Col = col;
  field.Row = row;
}

void Dispose_fields() {
  TableRec* table = Active_Table();
  if (table == nullptr || !table->FieldsCreated) Forms_Fatal(10, 0);
  Release_Fields(*table);
  Reset_Table(*table);
}

// Every slot is given back, also one beyond TableCount that a smaller
// Create_Tables left behind, and any fields still in a table.
void Dispose_Tables() {
  for (std::uint8_t i = 1; i <= MaxTables; ++i) Release_Table(Forms.Tables[i]);
  Forms.TableCount = 0;
}

void Forms_Beep() {
  Speaker_On(BeepHertz);
  Delay_Ms(BeepMs);
  Speaker_Off();
}

// The program ends with the message's number as its exit code, so that a
// caller of the installer can tell a misuse from a finished run.
void Forms_Fatal(std::uint8_t number, std::int32_t value) {
  const std::string text = Fatal_Text(number, value);
  Put_Text(FatalCol, FatalRow, FatalFore, FatalBack, text);
  while (!Keyboard_Key_Waiting()) {
  }
  End_Program(number);
}

void Set_Insert_Cursor(bool insertOn) {
  if (insertOn) {
    Set_Normal_Cursor();
  } else {
    Set_Block_Cursor();
  }
}
