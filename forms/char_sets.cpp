/*
 * Keeps sets of character codes as bits, code c being bit c % 8 of byte c / 8, so 65 is bit 1 of
 * byte 8.
 */
#include "forms/char_sets.h"

bool In_Set(const CharSet& set, std::uint8_t code) {
  return (set.Bits[code / 8] >> (code % 8)) & 1;
}

void Include_Code(CharSet& set, std::uint8_t code) {
  set.Bits[code / 8] = static_cast<std::uint8_t>(set.Bits[code / 8] | (1u << (code % 8)));
}

void Include_Range(CharSet& set, std::uint8_t first, std::uint8_t last) {
  // The counter is wider than 8 bits because a range ending at 255 would otherwise wrap to 0 and
  // never finish.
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
