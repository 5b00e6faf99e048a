// Classes of the characters the system's texts are made of (the printable
// ASCII range of code page 437), and upper-casing.
#pragma once

#include <cstdint>

constexpr std::uint8_t FirstPrintable = 32;  // the blank
constexpr std::uint8_t LastPrintable = 126;  // the tilde

constexpr bool Is_Printable(std::uint8_t ch) { return ch >= FirstPrintable && ch <= LastPrintable; }
constexpr bool Is_Lower_Letter(std::uint8_t ch) { return ch >= 'a' && ch <= 'z'; }
constexpr bool Is_Letter(std::uint8_t ch) {
  return Is_Lower_Letter(ch) || (ch >= 'A' && ch <= 'Z');
}
// Only "a" to "z" change.
constexpr char Upper_Case(char ch) {
  return Is_Lower_Letter(static_cast<std::uint8_t>(ch)) ? static_cast<char>(ch - 'a' + 'A') : ch;
}
