// The emulated PC screen as the Windows console's cells: the console's
// attribute word has the PC's attribute byte's layout, so colours go across
// as they are (the blink bit shows as a bright background, as on a
// terminal); code page 437 becomes the characters the PC shows; the
// cursor's scan lines become the console's cursor size.
//
// Pure code, without the Windows headers, so that it is tested anywhere.
#pragma once

#include <cstdint>

// The fields of a CHAR_INFO.
struct ConsoleCellRec {
  std::uint16_t Char = ' ';
  std::uint16_t Attributes = 0x07;
  bool operator==(const ConsoleCellRec&) const = default;
};

constexpr std::uint16_t ConsoleUnderscore = 0x8000;  // COMMON_LVB_UNDERSCORE

// The console's attribute for a PC attribute byte; `mono`: as the
// monochrome adapter shows it (grey, bright, underlined, reverse or nothing).
std::uint16_t Console_Attribute(std::uint8_t attr, bool mono);

// One cell of video memory (character and attribute byte).
ConsoleCellRec Console_Cell(std::uint8_t ch, std::uint8_t attr, bool mono);

// The console cursor for the PC's cursor scan lines: its size in percent of
// the cell (1 to 100) and whether it shows. The colour adapter's cell has
// 8 scan lines, the monochrome one's 14.
struct ConsoleCursorRec {
  std::uint32_t SizePercent = 25;
  bool Visible = true;
  bool operator==(const ConsoleCursorRec&) const = default;
};
ConsoleCursorRec Console_Cursor(std::uint8_t start, std::uint8_t end, bool mono);
