// PC cells and cursor shapes as the Windows console's.
#include "console/windows/windows_screen.h"

#include "console/pc/code_page_437.h"

namespace {
// The attribute of grey on black, as the monochrome adapter shows it.
constexpr std::uint16_t MonoNormal = 0x07, MonoBright = 0x0F, MonoReverse = 0x70;
}  // namespace

std::uint16_t Console_Attribute(std::uint8_t attr, bool mono) {
  if (!mono) return attr;  // the same bits: blue, green, red, intensity; background likewise
  if ((attr & 0x77) == 0) return 0;               // black on black: nothing shows
  if ((attr & 0x77) == 0x70) return MonoReverse;  // reverse video
  std::uint16_t word = (attr & 0x08) != 0 ? MonoBright : MonoNormal;
  if ((attr & 0x07) == 0x01) word |= ConsoleUnderscore;
  return word;
}

ConsoleCellRec Console_Cell(std::uint8_t ch, std::uint8_t attr, bool mono) {
  ConsoleCellRec cell;
  cell.Char = Cp437CodePoints[ch];
  cell.Attributes = Console_Attribute(attr, mono);
  if (mono && cell.Attributes == 0) cell.Char = ' ';
  return cell;
}

// Bit 5 of the start line, or a start below the end, hides the PC cursor.
ConsoleCursorRec Console_Cursor(std::uint8_t start, std::uint8_t end, bool mono) {
  ConsoleCursorRec cursor;
  const int lines = mono ? 14 : 8;
  const int first = start & 0x1F, last = end & 0x1F;
  if ((start & 0x20) != 0 || first > last) {
    cursor.Visible = false;
    return cursor;
  }
  const int shown = (last < lines ? last : lines - 1) - (first < lines ? first : lines - 1) + 1;
  std::uint32_t percent = static_cast<std::uint32_t>(shown * 100 / lines);
  if (percent < 1) percent = 1;
  if (percent > 100) percent = 100;
  cursor.SizePercent = percent;
  return cursor;
}
