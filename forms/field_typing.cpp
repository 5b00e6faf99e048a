#include "forms/field_typing.h"

#include "forms/field_binding.h"
#include "forms/field_editor.h"
#include "forms/key_acceptance.h"
#include "forms/pictures.h"

FieldRec Unplaced_Field(std::string_view picture, std::uint16_t flags, const CharSet& allowed,
                        const CharSet& forbidden, std::string_view text) {
  FieldRec field;
  Give_Picture(field, picture);
  Give_Options(field, flags, allowed, forbidden);
  field.EditText = text;
  Cursor_To_End(field);
  return field;
}

// Each key meets the tests of the input loop and the editor in their order:
// the Allowed set first, then the picture and the two sets, then the room
// left in the field. Keys that are no characters (Tab, Enter, controls) can
// never be part of a typed text and are refused.
TypingRec Type_Into_Field(const FieldRec& field, std::string_view keys) {
  FieldRec typed = field;
  TypingRec result;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const std::uint8_t key = static_cast<std::uint8_t>(keys[i]);
    const AcceptRec accepted = Accept_Char(typed, key);
    if (!Key_Allowed(typed, key) || accepted.Kind == AcceptKind::Refuse) {
      result.Kind = TypingKind::Refused;
      result.At = i + 1;
      return result;
    }
    if (accepted.Kind == AcceptKind::Ignore) continue;
    if (result.Accepted == 0 && typed.EraseOnType) {
      typed.EditText.Clear();
      Cursor_To_End(typed);
    }
    if (!Insert_Into_Field(typed, accepted.Char)) {
      result.Kind = TypingKind::Full;
      result.At = i + 1;
      return result;
    }
    ++result.Accepted;
  }
  result.Text = typed.EditText;
  return result;
}
