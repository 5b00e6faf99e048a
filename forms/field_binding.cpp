#include "forms/field_binding.h"

#include <algorithm>

#include "console/shared/char_class.h"
#include "forms/tables_fields.h"

namespace {

constexpr std::uint8_t LastScreenColumn = 255;  // the most an 8-bit column holds

bool Number_Position_Takes(char ch) {
  return ch == '-' || ch == '.' || Is_Digit(static_cast<std::uint8_t>(ch)) || ch == 'E' ||
         ch == 'e';
}

bool Letter_Position_Takes(char ch) {
  return ch == ' ' || ch == ',' || ch == '.' || ch == ':' || ch == ';' ||
         Is_Letter(static_cast<std::uint8_t>(ch));
}

bool Position_Takes(char picture, char ch) {
  switch (picture) {
    case '#':
      return Number_Position_Takes(ch);
    case '@':
      return Letter_Position_Takes(ch);
    case '*':
    case '!':
      return true;
    default:
      return false;  // a literal, or no picture position at all
  }
}

}  // namespace

// ---------------------------------------------------------------- sets

bool In_Set(const CharSet& set, std::uint8_t code) {
  return (set.Bits[code / 8] >> (code % 8)) & 1;
}

void Include_Code(CharSet& set, std::uint8_t code) {
  set.Bits[code / 8] = static_cast<std::uint8_t>(set.Bits[code / 8] | (1u << (code % 8)));
}

void Include_Range(CharSet& set, std::uint8_t first, std::uint8_t last) {
  for (unsigned code = first; code <= last; ++code)
    Include_Code(set, static_cast<std::uint8_t>(code));
}

CharSet Set_Of(std::initializer_list<std::uint8_t> codes) {
  CharSet set;
  for (const std::uint8_t code : codes) Include_Code(set, code);
  return set;
}

CharSet Set_Of_Chars(std::string_view chars) {
  CharSet set;
  for (const char ch : chars) Include_Code(set, static_cast<std::uint8_t>(ch));
  return set;
}

bool Is_Open_Set(const CharSet& set) { return set == OpenSet; }

// ---------------------------------------------------------------- pictures

bool Is_Format_Char(char ch) { return ch == '!' || ch == '#' || ch == '*' || ch == '@'; }

std::uint8_t Count_Format(std::string_view picture) {
  const std::size_t count = std::count_if(picture.begin(), picture.end(), Is_Format_Char);
  return static_cast<std::uint8_t>(std::min<std::size_t>(count, 255));
}

std::uint8_t Field_Capacity(const FieldRec& field) {
  return std::min<std::uint8_t>(field.Width, static_cast<std::uint8_t>(Text80::Max()));
}

std::uint8_t Format_Place(const FieldRec& field, std::uint8_t k) {
  std::uint8_t seen = 0;
  for (std::size_t place = 1; place <= field.Picture.Size(); ++place) {
    if (!Is_Format_Char(field.Picture.At(place))) continue;
    if (++seen == k) return static_cast<std::uint8_t>(place);
  }
  return 0;
}

// A picture without format positions puts the cursor on the field's first
// column. A picture so long that the column would not fit 8 bits (it lies far
// off the screen anyway) gives the last column that does.
std::uint8_t Format_Column(const FieldRec& field, std::uint8_t k) {
  const std::uint8_t place = Format_Place(field, k);
  if (place == 0) return field.Col;
  const int column = field.Col - 1 + place;
  return static_cast<std::uint8_t>(std::clamp(column, 0, int(LastScreenColumn)));
}

// The cursor goes after the text, or onto the last position the field can
// fill. It never stands before position 1, also in a field with no format
// position at all.
void Cursor_To_End(FieldRec& field) {
  const std::size_t length = field.EditText.Size();
  const std::size_t last = std::max<std::size_t>(Field_Capacity(field), 1);
  field.CursorPos = static_cast<std::uint8_t>(length == 0 ? 1 : std::min(length + 1, last));
  field.CursorCol = Format_Column(field, field.CursorPos);
}

Text255 Merge_Picture(std::string_view editText, std::string_view picture, char emptyMark) {
  Text255 shown;
  std::size_t position = 0;
  for (const char ch : picture.substr(0, Text255::Max())) {
    if (!Is_Format_Char(ch)) {
      shown.Append(ch);
      continue;
    }
    ++position;
    shown.Append(position <= editText.size() ? editText[position - 1] : emptyMark);
  }
  return shown;
}

// ---------------------------------------------------------------- binding

void Bind_Text_Field(std::uint8_t id, Text255& var, std::string_view picture) {
  Check_Field_ID(id);
  FieldRec& field = *Active_Field(id);
  field.Kind = 1;
  field.Target = &var;
  field.EditText = var.View();
  Give_Picture(field, picture);
  Give_Options(field, 0, OpenSet, OpenSet);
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
  Load_Field(*field);
  Cursor_To_End(*field);
}

void Load_Field(FieldRec& field) {
  if (field.Kind == 1 && field.Target != nullptr) field.EditText = field.Target->View();
}

void Store_Field(FieldRec& field) {
  if (field.Kind == 1 && field.Target != nullptr) *field.Target = field.EditText;
}

// ---------------------------------------------------------------- keys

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
