// The form engine's tables and fields: up to ten form pages, each with up to
// forty input fields, their records on the heap, the engine's global state,
// and the one way misuse is answered (a numbered message and the end).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "forms/field_binding.h"
#include "text/fixed_string.h"

constexpr std::uint8_t MaxTables = 10;
constexpr std::uint8_t MaxInputFields = 40;

// What the memory check asks of the heap for one record, and what the heap is
// charged for it; message 2 shows these sizes.
constexpr std::size_t TableRecordSize = 180;
constexpr std::size_t FieldRecordSize = 691;

constexpr char DefaultEmptyMark = '\xFA';  // the small centred dot
constexpr std::uint8_t DefaultPromptRow = 24;
constexpr std::uint8_t DefaultEndKey = 196;  // F10

// One input field. Members that only a later operation gives a meaning (the
// links and the position by Add_Field, the sets and options by the binding,
// the cursor by the editor) start at zero and the open sets, so a field that
// was never placed or bound still holds defined values.
struct FieldRec {
  std::uint8_t LinkUp = 0;
  std::uint8_t LinkDown = 0;
  std::uint8_t LinkPrev = 0;
  std::uint8_t LinkNext = 0;
  std::uint8_t Col = 0;
  std::uint8_t Row = 0;
  std::uint8_t CursorCol = 0;
  std::uint8_t CursorPos = 1;
  std::uint8_t Width = 0;  // format positions of the picture
  Text80 EditText;
  Text255 Picture;
  bool EraseOnType = false;
  CharSet Allowed = OpenSet;
  CharSet Forbidden = OpenSet;
  std::uint8_t Kind = 0;      // 0 not bound, 1 bound to a text variable
  Text255* Target = nullptr;  // the caller's variable; never owned
};

// A field record lives in the heap block it is charged for, as on the PC, and
// goes back to the heap with it (it holds nothing that needs destroying).
struct FieldRelease {
  void operator()(FieldRec* field) const;
};
using FieldPtr = std::unique_ptr<FieldRec, FieldRelease>;

// One form page. Slot 0 of Fields is never used; slots 1..FieldCount own
// their fields from Create_Fields until Dispose_fields.
struct TableRec {
  FieldPtr Fields[MaxInputFields + 1];
  std::uint8_t ActiveFg = 15;
  std::uint8_t ActiveBg = 1;
  std::uint8_t FieldFg = 1;
  std::uint8_t FieldBg = 7;
  std::uint8_t PromptFg = 14;
  std::uint8_t PromptBg = 4;
  std::uint8_t FieldCount = 0;
  std::uint8_t CurrentField = 1;
  bool FieldsCreated = false;
  bool FieldsDrawn = false;
  char EmptyMark = DefaultEmptyMark;
  std::uint8_t PromptRow = DefaultPromptRow;
  bool InsertMode = true;
  std::uint8_t EndKey = DefaultEndKey;
  void* HeapCharge = nullptr;  // the block the heap was charged for this record
};

using InsertModeHookProc = void (*)(bool insertOn);

void Set_Insert_Cursor(bool insertOn);

// The engine's state, one copy for the whole program. Slot 0 of Tables is
// never used.
struct FormsStateRec {
  std::unique_ptr<TableRec> Tables[MaxTables + 1];
  std::uint8_t CurrentTable = 1;
  bool TablesCreated = false;
  std::uint8_t TableCount = 0;
  InsertModeHookProc Insert_Mode_Hook = Set_Insert_Cursor;
  bool JustEntered = false;
};
extern FormsStateRec Forms;

void Init_Forms();
void Create_Tables(std::uint8_t n);
void Activate_Table(std::uint8_t n);
void Create_Fields(std::uint8_t n);
void Set_Table_Colours(std::uint8_t activeFg, std::uint8_t activeBg, std::uint8_t fieldFg,
                       std::uint8_t fieldBg, std::uint8_t promptFg, std::uint8_t promptBg);
void Add_Field(std::uint8_t id, std::uint8_t up, std::uint8_t down, std::uint8_t prev,
               std::uint8_t next, std::uint8_t col, std::uint8_t row);
void Dispose_fields();
void Dispose_Tables();
void Forms_Beep();
[[noreturn]] void Forms_Fatal(std::uint8_t number, std::int32_t value);
void Check_Field_ID(std::uint8_t id);
void Reset_Table(TableRec& table);

// The active table, or nullptr when no table exists at CurrentTable.
TableRec* Active_Table();
// Field n of a table, or nullptr when the table has no field n.
FieldRec* Table_Field(TableRec& table, std::uint8_t n);
// Field n of the active table, or nullptr.
FieldRec* Active_Field(std::uint8_t n);
// The current field of the active table, or nullptr when there is none.
FieldRec* Current_Field();
