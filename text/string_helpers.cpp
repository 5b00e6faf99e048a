// Centring, character removal and conversions between numbers and text. No
// state; every function returns a new text or number and changes no input.
#include "text/string_helpers.h"

#include <cstdio>
#include <string>

#include "console/public/char_class.h"

namespace {

constexpr char Blank = ' ';
// More decimals than this carry nothing a double holds; it also bounds the
// length of the formatted number.
constexpr int MaxDecimals = 64;

Text255 Remove_Every(char ch, std::string_view text) {
  Text255 result = text;
  std::size_t pos = 1;
  // The character that moves into a removed one's place is looked at next.
  while (pos <= result.Size()) {
    if (result.At(pos) == ch) {
      result.Delete(pos);
    } else {
      ++pos;
    }
  }
  return result;
}

Text255 Remove_Trailing(char ch, std::string_view text) {
  Text255 result = text;
  while (!result.Empty() && result.At(result.Size()) == ch) result.Delete(result.Size());
  return result;
}

}  // namespace

// A text longer than the width keeps its first `width` characters, so the
// result is always exactly `width` long; a width of 0 gives the empty text.
Text255 Centre_Text(std::string_view text, std::uint8_t width, char fill) {
  if (text.size() > width) text = text.substr(0, width);
  Text255 result;
  for (std::size_t i = 0; i < width; ++i) result.Append(fill);
  const std::size_t start = (width - text.size()) / 2;  // 0-based: the extra fill goes right
  for (std::size_t i = 0; i < text.size(); ++i) result.Chars[start + i] = text[i];
  return result;
}

// A mode letter other than A or R leaves the text as it is.
Text255 Remove_Char(char mode, char ch, std::string_view text) {
  switch (Upper_Case(mode)) {
    case 'A':
      return Remove_Every(ch, text);
    case 'R':
      return Remove_Trailing(ch, text);
    default:
      return Text255(text);
  }
}

// Fixed-point notation; a negative count of decimals counts as 0.
Text255 Number_To_Text(double number, int decimals) {
  if (decimals < 0) decimals = 0;
  if (decimals > MaxDecimals) decimals = MaxDecimals;
  const int length = std::snprintf(nullptr, 0, "%.*f", decimals, number);
  if (length <= 0) return Text255();
  std::string digits(static_cast<std::size_t>(length) + 1, '\0');
  std::snprintf(digits.data(), digits.size(), "%.*f", decimals, number);
  digits.resize(static_cast<std::size_t>(length));
  return Text255(digits);
}

// A number outside -32768..32767 is no valid whole number and gives 0, as
// every other text that is no number does.
std::int16_t Text_To_Integer(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size() && text[pos] == Blank) ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  int base = 10;
  if (pos < text.size() && text[pos] == '$') {
    base = 16;
    ++pos;
  }
  if (pos == text.size()) return 0;  // no digit at all

  constexpr long Limit = 32768;  // the size of the most negative value
  long value = 0;
  for (; pos < text.size(); ++pos) {
    const int digit =
        base == 16 ? Hex_Value(text[pos]) : (Is_Digit(text[pos]) ? text[pos] - '0' : -1);
    if (digit < 0) return 0;
    value = value * base + digit;
    if (value > Limit) return 0;
  }
  if (negative) value = -value;
  if (value > Limit - 1) return 0;
  return static_cast<std::int16_t>(value);
}
