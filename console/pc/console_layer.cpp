// The console layer: its start-up, text window, attributes, screen clear,
// line output, cursor placement and mode switch.
#include <cstring>

#include "console/pc/console_backend.h"
#include "console/public/pc_console.h"

namespace {

// Line feed inside the window: down one row, or scroll the window up.
void Console_Line_Feed() {
  const int bottom0 = Pc.WindowBottom - 1;
  if (Pc.CursorRow0 < bottom0) {
    ++Pc.CursorRow0;
    return;
  }
  // Rows 1 to bottom0 move up over row 0; source and destination overlap, hence memmove. With
  // WindowBottom 25 that is 24 x 160 = 3840 bytes. The cursor stays on the last row, which is then
  // blanked.
  std::memmove(Pc.Video, Pc.Video + RowBytes, static_cast<std::size_t>(bottom0) * RowBytes);
  Pc_Fill_Rows(bottom0, bottom0, Pc.TextAttr);
}

}  // namespace

void Console_Start() {
  if (!Pc_Is_Text_Mode(Pc.Mode)) Video_Set_Mode(ColourTextMode);
  Pc.WindowBottom = Pc.Rows;
  // Read only after the mode is known to be a text mode; the mask turns 0x87 into 0x07.
  Pc.NormalAttr = Video_Read_Attribute(0) & 0x7F;
  Pc.TextAttr = Pc.NormalAttr;
  // A break noted earlier would otherwise end the program at the next key read.
  Pc.BreakNoted = false;
}

std::uint16_t Console_Text_Mode() { return Pc.Mode; }
std::uint8_t Console_Window_Bottom() { return Pc.WindowBottom; }
std::uint8_t Console_Normal_Attr() { return Pc.NormalAttr; }
std::uint8_t Console_Text_Attr() { return Pc.TextAttr; }

void Clear_Console() {
  Pc_Fill_Rows(0, Pc.WindowBottom - 1, Pc.TextAttr);
  Pc.CursorCol0 = Pc.CursorRow0 = 0;
}

void Console_Write_Line_End() { Console_Write_Text("\r\n"); }

void Console_Write_Text(std::string_view text) {
  for (const char ch : text) {
    if (ch == '\r') {
      Pc.CursorCol0 = 0;
    } else if (ch == '\n') {
      // The column is kept: only a carriage return resets it, so a line end needs both characters.
      Console_Line_Feed();
    } else {
      std::uint8_t* cell = Pc_Cell(Pc.CursorCol0, Pc.CursorRow0);
      cell[0] = static_cast<std::uint8_t>(ch);
      cell[1] = Pc.TextAttr;
      // Wraps as soon as column 79 is filled, so the next character always has a valid cell; 80
      // characters on the window's last row already scroll it.
      if (++Pc.CursorCol0 == ScreenColumns) {
        Pc.CursorCol0 = 0;
        Console_Line_Feed();
      }
    }
  }
  if (Console_Backend()) Console_Backend()->Standard_Output(text);
}

void Console_Goto(std::uint8_t col, std::uint8_t row) {
  // Zero is refused here, before the subtraction below could wrap it to 255.
  if (col < 1 || col > ScreenColumns || row < 1 || row > Pc.WindowBottom) return;
  Video_Set_Cursor_Position(0, static_cast<std::uint8_t>(row - 1),
                            static_cast<std::uint8_t>(col - 1));
}

void Console_Set_Text_Mode(std::uint16_t mode) {
  Video_Set_Mode(Pc_Is_Text_Mode(mode) ? mode : ColourTextMode);
  Pc.WindowBottom = Pc.Rows;
  Pc.TextAttr = Pc.NormalAttr;
}
