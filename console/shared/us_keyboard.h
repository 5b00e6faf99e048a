// The PC keyboard (US layout) as far as the console needs it: the scan code
// of the key that types each character. Shared by the terminal's decoder,
// which makes PC keystrokes of what a terminal sends, and the headless
// console, which makes them of a test's text. Nothing above console/
// includes this file.
#pragma once

#include <array>
#include <cstdint>

#include "console/shared/char_class.h"

constexpr std::uint8_t ScanEsc = 1;
constexpr std::uint8_t ScanBackspace = 14;
constexpr std::uint8_t ScanTab = 15;
constexpr std::uint8_t ScanEnter = 28;
constexpr std::uint8_t ScanSpace = 57;

// The scan code of the key that types each printable ASCII character, from 0x20.
inline constexpr std::array<std::uint8_t, LastPrintable - FirstPrintable + 1> PrintableScan = {
    57, 2,  40, 4,  5,  6,  8,  40, 10, 11, 9,  13, 51, 12, 52, 53,  // ' ' .. '/'
    11, 2,  3,  4,  5,  6,  7,  8,  9,  10, 39, 39, 51, 13, 52, 53,  // '0' .. '?'
    3,  30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50, 49, 24,  // '@' .. 'O'
    25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44, 26, 43, 27, 7,  12,  // 'P' .. '_'
    41, 30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50, 49, 24,  // '`' .. 'o'
    25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44, 26, 43, 27, 41,      // 'p' .. '~'
};

// Either case of a letter: the same key.
constexpr std::uint8_t Letter_Scan(std::uint8_t letter) {
  return PrintableScan[(letter | 0x20) - FirstPrintable];
}

// The key of a printable character or of Enter, Tab, Backspace and Esc; 0
// for any other byte.
constexpr std::uint8_t Scan_Of_Character(std::uint8_t ch) {
  if (Is_Printable(ch)) return PrintableScan[ch - FirstPrintable];
  switch (ch) {
    case '\r':
      return ScanEnter;
    case '\t':
      return ScanTab;
    case '\b':
      return ScanBackspace;
    case 0x1B:
      return ScanEsc;
    default:
      return 0;
  }
}
