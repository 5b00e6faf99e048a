// Character sets: the 256 character codes, one bit each. A field has two,
// the keys it allows and the characters it forbids.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

// A set of the 256 character codes, one bit each (32 bytes).
struct CharSet {
  std::uint8_t Bits[32] = {};
  bool operator==(const CharSet&) const = default;
};

// The set that holds code 0 alone: no restriction.
inline constexpr CharSet OpenSet = {{1}};

bool In_Set(const CharSet& set, std::uint8_t code);
void Include_Code(CharSet& set, std::uint8_t code);
void Include_Range(CharSet& set, std::uint8_t first, std::uint8_t last);
CharSet Set_Of(std::initializer_list<std::uint8_t> codes);
CharSet Set_Of_Chars(std::string_view chars);
bool Is_Open_Set(const CharSet& set);
