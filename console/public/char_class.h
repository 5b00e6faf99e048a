// Classes of the characters the system's texts are made of (the printable
// ASCII range of code page 437), digits, and upper-casing: one definition for
// every layer, the console's key decoding included.
#pragma once

#include <cstdint>

constexpr std::uint8_t FirstPrintable = 32;  // the blank
constexpr std::uint8_t LastPrintable = 126;  // the tilde

constexpr bool Is_Printable(std::uint8_t ch) { return ch >= FirstPrintable && ch <= LastPrintable; }
constexpr bool Is_Lower_Letter(std::uint8_t ch) { return ch >= 'a' && ch <= 'z'; }
constexpr bool Is_Letter(std::uint8_t ch) {
  return Is_Lower_Letter(ch) || (ch >= 'A' && ch <= 'Z');
}
constexpr bool Is_Digit(std::uint8_t ch) { return ch >= '0' && ch <= '9'; }

// The value of a hexadecimal digit (either case), or -1.
constexpr int Hex_Value(std::uint8_t ch) {
  if (Is_Digit(ch)) return ch - '0';
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  return -1;
}

// Only "a" to "z" change.
constexpr char Upper_Case(char ch) {
  return Is_Lower_Letter(static_cast<std::uint8_t>(ch)) ? static_cast<char>(ch - 'a' + 'A') : ch;
}
