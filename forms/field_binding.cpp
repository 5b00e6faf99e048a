/*
 * Ties a form field to a caller's variable: binding copies the text in and keeps the variable's
 * address, and Store_Field writes the edited text back. Bind before setting options, since binding
 * resets them.
 */
#include "forms/field_binding.h"

#include "forms/pictures.h"
#include "forms/tables_fields.h"

void Bind_Text_Field(std::uint8_t id, Text255& var, std::string_view picture) {
  Check_Field_ID(id);
  FieldRec& field = *Active_Field(id);
  field.Kind = 1;
  // Only the address is kept, so the variable must outlive the binding.
  field.Target = &var;
  field.EditText = var.View();
  Give_Picture(field, picture);
  Give_Options(field, 0, OpenSet, OpenSet);
  // Comes last, as the end position depends on both the text and the picture's width.
  Cursor_To_End(field);
}

void Give_Picture(FieldRec& field, std::string_view picture) {
  field.Picture = picture;
  field.Width = Count_Format(field.Picture);
}

void Give_Options(FieldRec& field, std::uint16_t flags, const CharSet& allowedSet,
                  const CharSet& forbiddenSet) {
  field.EraseOnType = (flags & OptionEraseOnType) != 0;
  field.Allowed = allowedSet;
  field.Forbidden = forbiddenSet;
}

// A field that does not exist takes no options: there is nothing to set.
void Set_Field_Options(std::uint8_t id, std::uint16_t flags, const CharSet& allowedSet,
                       const CharSet& forbiddenSet) {
  FieldRec* field = Active_Field(id);
  if (field == nullptr) return;
  Give_Options(*field, flags, allowedSet, forbiddenSet);
  // In a bound field, typed text not yet stored is replaced by the variable's.
  Load_Field(*field);
  Cursor_To_End(*field);
}

void Load_Field(FieldRec& field) {
  if (field.Kind == 1 && field.Target != nullptr) field.EditText = field.Target->View();
}

void Store_Field(FieldRec& field) {
  if (field.Kind == 1 && field.Target != nullptr) *field.Target = field.EditText;
}
