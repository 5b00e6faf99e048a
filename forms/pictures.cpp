#include "forms/pictures.h"

#include <algorithm>

#include "console/public/char_class.h"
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

}  // namespace

bool Is_Format_Char(char ch) { return ch == '!' || ch == '#' || ch == '*' || ch == '@'; }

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
