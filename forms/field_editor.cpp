#include "forms/field_editor.h"

#include "console/public/char_class.h"
#include "forms/field_display.h"
#include "forms/key_acceptance.h"
#include "forms/pictures.h"
#include "forms/tables_fields.h"
#include "screen/cursor_prompt.h"
#include "text/string_helpers.h"

namespace {

constexpr std::uint8_t PromptWidth = 80;
constexpr std::uint8_t PromptCol = 1;

// Stepping moves to the neighbouring format position, so literal picture
// characters are passed over.
void Step_Right(FieldRec& field) {
  ++field.CursorPos;
  field.CursorCol = Format_Column(field, field.CursorPos);
}

// The cursor goes no further than just after the text, nor past the field's last position.
bool Has_Room_Right(const FieldRec& field) {
  return field.CursorPos <= field.EditText.Size() && field.CursorPos < Field_Capacity(field);
}

void Step_Left(FieldRec& field) {
  --field.CursorPos;
  field.CursorCol = Format_Column(field, field.CursorPos);
}

}  // namespace

// Without a current field every editing operation does nothing.

void Cursor_Right() {
  FieldRec* field = Current_Field();
  if (field == nullptr) return;
  if (Has_Room_Right(*field)) Step_Right(*field);
  Move_Cursor(field->CursorCol, field->Row);
}

void Cursor_Left() {
  FieldRec* field = Current_Field();
  if (field == nullptr) return;
  if (field->CursorPos > 1) Step_Left(*field);
}

// Left until position 1; counted by position, so a field whose far columns
// share one 8-bit column still reaches its start.
void Cursor_Home() {
  FieldRec* field = Current_Field();
  if (field == nullptr) return;
  while (field->CursorPos > 1) Cursor_Left();
}

void Delete_Char() {
  FieldRec* field = Current_Field();
  if (field == nullptr) return;
  field->EditText.Delete(field->CursorPos);
}

void Delete_Left() {
  FieldRec* field = Current_Field();
  if (field == nullptr || field->CursorPos <= 1) return;
  Cursor_Left();
  field->EditText.Delete(field->CursorPos);
}

void Clear_Field(std::uint8_t n) {
  FieldRec* field = Active_Field(n);
  if (field == nullptr) return;
  field->EditText.Clear();
  Cursor_To_End(*field);
}

// A field of more than 80 positions is full at 80 characters, as far as an
// edit text reaches.
bool Insert_Into_Field(FieldRec& field, char ch) {
  if (field.EditText.Size() >= Field_Capacity(field)) return false;
  field.EditText.Insert(field.CursorPos, ch);
  if (Has_Room_Right(field)) Step_Right(field);
  return true;
}

void Insert_Char(char ch) {
  FieldRec* field = Current_Field();
  if (field == nullptr) return;
  if (!Insert_Into_Field(*field, ch)) {
    Forms_Beep();
    return;
  }
  Move_Cursor(field->CursorCol, field->Row);
}

void Overwrite_Char(char ch) {
  FieldRec* field = Current_Field();
  if (field == nullptr) return;
  field->EditText.Delete(field->CursorPos);
  if (!field->EditText.Insert(field->CursorPos, ch)) {
    Forms_Beep();  // a full edit text with the cursor after it: refused as a full field
    return;
  }
  Cursor_Right();
}

void Type_Char(std::uint8_t key) {
  TableRec* table = Active_Table();
  FieldRec* field = Current_Field();
  if (field == nullptr) return;
  const AcceptRec accepted = Accept_Char(*field, key);
  if (accepted.Kind == AcceptKind::Ignore) return;
  if (accepted.Kind == AcceptKind::Refuse) {
    Forms_Beep();
    return;
  }
  if (Forms.JustEntered) {
    if (field->EraseOnType) Clear_Field(table->CurrentField);
    Forms.JustEntered = false;
  }
  if (table->InsertMode) {
    Insert_Char(accepted.Char);
  } else {
    Overwrite_Char(accepted.Char);
  }
}

void Toggle_Insert() {
  TableRec* table = Active_Table();
  if (table == nullptr) return;
  table->InsertMode = !table->InsertMode;
  if (Forms.Insert_Mode_Hook != nullptr) Forms.Insert_Mode_Hook(table->InsertMode);
}

void Erase_All_Entries() {
  TableRec* table = Active_Table();
  if (table == nullptr) return;
  Forms_Beep();
  const Text255 line = Centre_Text(EraseAllQuestion, PromptWidth, ' ');
  std::uint8_t answer = 0;
  Prompt_Key(PromptCol, table->PromptRow, table->PromptFg, table->PromptBg, line, answer);
  if (Upper_Case(static_cast<char>(answer)) != 'Y') return;
  for (std::uint8_t n = 1; n <= table->FieldCount; ++n) Clear_Field(n);
  Draw_All_Fields();
  table->CurrentField = 1;
}
