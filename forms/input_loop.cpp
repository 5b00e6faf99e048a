#include "forms/input_loop.h"

#include "console/public/char_class.h"
#include "forms/field_binding.h"
#include "forms/field_display.h"
#include "forms/field_editor.h"
#include "forms/key_acceptance.h"
#include "forms/pictures.h"
#include "forms/tables_fields.h"
#include "keyboard/key_input.h"
#include "screen/cursor_prompt.h"

InputLoopStateRec InputLoop;

namespace {

void Put_Cursor_In(const FieldRec& field) { Move_Cursor(field.CursorCol, field.Row); }

// What a key does in the field, when it is neither the end key nor refused by
// the field's Allowed set.
void Act_On_Key(std::uint8_t key, FieldRec& field, TableRec& table) {
  switch (key) {
    case KeyTab:
    case KeyEnter:
    case KeyCtrlRight:
    case KeyMouseRight:
    case KeyLeftButton:
      Move_To_Field(field.LinkNext);
      return;
    case KeyShiftTab:
    case KeyCtrlLeft:
    case KeyMouseLeft:
      Move_To_Field(field.LinkPrev);
      return;
    case KeyUp:
    case KeyMouseUp:
      Move_To_Field(field.LinkUp);
      return;
    case KeyDown:
    case KeyMouseDown:
      Move_To_Field(field.LinkDown);
      return;
    case KeyBackspace:
      Delete_Left();
      return;
    case KeyDel:
      Delete_Char();
      return;
    case KeyLeft:
      Cursor_Left();
      return;
    case KeyRight:
      Cursor_Right();
      return;
    case KeyHome:
      Cursor_Home();
      return;
    case KeyEnd:
      Cursor_To_End(field);
      return;
    case KeyIns:
      Toggle_Insert();
      return;
    case KeyAltD:
      Clear_Field(table.CurrentField);
      return;
    case KeyAltE:
      Erase_All_Entries();
      return;
    default:
      break;
  }
  if (Is_Printable(key)) {
    Type_Char(key);
    return;
  }
  Forms_Beep();  // Esc, the right button and every key without a meaning here
}

}  // namespace

// A table without fields, or a start field that it does not have, gives
// nothing to edit: the run ends at once, before any key is read.
void Run_Table(std::uint8_t start) {
  TableRec* table = Active_Table();
  if (table == nullptr || Table_Field(*table, start) == nullptr) return;
  if (!table->FieldsDrawn) Draw_All_Fields();
  table->CurrentField = start;
  Draw_Current_Field(start);
  Put_Cursor_In(*Table_Field(*table, start));
  InputLoop.Finished = false;
  Forms.JustEntered = true;
  Set_Normal_Cursor();
  while (!InputLoop.Finished) Key_Step();
}

void Key_Step() {
  TableRec* table = Active_Table();
  FieldRec* field = Current_Field();
  if (field == nullptr) {
    InputLoop.Finished = true;  // nothing to edit: no key can do anything
    return;
  }
  const std::uint8_t startField = table->CurrentField;
  const std::uint8_t key = Get_Key();
  if (key == table->EndKey) {
    Finish_Input();  // taken in every field, whatever its Allowed set
  } else if (!Key_Allowed(*field, key)) {
    Forms_Beep();
    return;  // dropped: no redraw, and JustEntered keeps its value
  } else {
    Act_On_Key(key, *field, *table);
  }
  Draw_Current_Field(table->CurrentField);
  if (FieldRec* current = Current_Field()) Put_Cursor_In(*current);
  Forms.JustEntered = table->CurrentField != startField;
}

// A link that names no field of the table (0, or one never given) leads
// nowhere: the key is refused like a key without a meaning, and the field
// keeps its text unstored.
void Move_To_Field(std::uint8_t target) {
  TableRec* table = Active_Table();
  FieldRec* field = Current_Field();
  if (field == nullptr) return;
  FieldRec* next = Table_Field(*table, target);
  if (next == nullptr) {
    Forms_Beep();
    return;
  }
  Store_Field(*field);
  Draw_Field(table->CurrentField);
  table->CurrentField = target;
  Put_Cursor_In(*next);
}

void Finish_Input() {
  if (FieldRec* field = Current_Field()) Store_Field(*field);
  InputLoop.Finished = true;
}
