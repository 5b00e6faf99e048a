#include "forms/key_acceptance.h"

#include "console/public/char_class.h"
#include "forms/char_sets.h"
#include "forms/pictures.h"
#include "forms/tables_fields.h"

bool Key_Allowed(const FieldRec& field, std::uint8_t key) {
  return Is_Open_Set(field.Allowed) || In_Set(field.Allowed, key);
}

// The picture character under the cursor is taken from the cursor's format
// position; while the cursor rule holds this is the place CursorCol - Col + 1,
// and it can never lie outside the picture. Only printable keys are typed;
// any other key is refused.
AcceptRec Accept_Char(const FieldRec& field, std::uint8_t key) {
  if (!Is_Printable(key)) return {AcceptKind::Refuse, 0};
  const char picture = field.Picture.At(Format_Place(field, field.CursorPos));
  char ch = static_cast<char>(key);
  if (picture == '!') ch = Upper_Case(ch);
  const std::uint8_t code = static_cast<std::uint8_t>(ch);
  if (!Is_Open_Set(field.Allowed) && !In_Set(field.Allowed, code)) return {AcceptKind::Ignore, 0};
  if (!Is_Open_Set(field.Forbidden) && In_Set(field.Forbidden, code)) {
    return {AcceptKind::Ignore, 0};
  }
  if (Position_Takes(picture, ch)) return {AcceptKind::Accept, ch};
  return {AcceptKind::Refuse, 0};
}
