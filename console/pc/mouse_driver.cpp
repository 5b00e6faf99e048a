// The mouse driver of the emulated PC: what the pointer and buttons did, as
// backends hand it over, and the driver's functions.
#include <algorithm>

#include "console/pc/console_backend.h"
#include "console/public/pc_console.h"

namespace {
// Pixels on the screen, 8 x 8 to a cell.
std::int32_t Clamp_X(std::int32_t x) { return std::clamp(x, 0, ScreenColumns * 8 - 1); }
std::int32_t Clamp_Y(std::int32_t y) { return std::clamp(y, 0, Pc.Rows * 8 - 1); }
}  // namespace

void Pc_Mouse_Move_To(std::int32_t x, std::int32_t y) {
  x = Clamp_X(x);
  y = Clamp_Y(y);
  if (x == Pc.Mouse.X && y == Pc.Mouse.Y) return;
  Pc.Mouse.X = x;
  Pc.Mouse.Y = y;
  Pc_Note_Happening();
}

void Pc_Mouse_Button(int button, bool down) {
  if (button < 0 || button > 1) return;
  const std::uint16_t bit = static_cast<std::uint16_t>(1u << button);
  const bool wasDown = (Pc.Mouse.Buttons & bit) != 0;
  if (down == wasDown) return;
  if (down) {
    Pc.Mouse.Buttons |= bit;
    Pc.Mouse.Unseen |= bit;
    ++Pc.Mouse.Presses[button];
  } else {
    Pc.Mouse.Buttons &= static_cast<std::uint16_t>(~bit);
  }
  Pc_Note_Happening();
}

void Pc_Mouse_Let_Go_All() {
  Pc_Mouse_Button(0, false);
  Pc_Mouse_Button(1, false);
}

void Pc_Mouse_Report_Cell(std::int32_t col, std::int32_t row) {
  if (Pc.Mouse.HaveReport) {
    const std::int32_t dCol = col - Pc.Mouse.ReportCol;
    const std::int32_t dRow = row - Pc.Mouse.ReportRow;
    if (dCol != 0 || dRow != 0) Pc_Mouse_Move_To(Pc.Mouse.X + dCol * 8, Pc.Mouse.Y + dRow * 8);
  }
  Pc.Mouse.HaveReport = true;
  Pc.Mouse.ReportCol = col;
  Pc.Mouse.ReportRow = row;
}

void Pc_Mouse_Lose_Track() { Pc.Mouse.HaveReport = false; }

std::uint16_t Mouse_Vector_Offset() { return Pc.Mouse.Installed ? 0x0330 : 0; }

std::uint16_t Mouse_Reset() {
  if (!Pc.Mouse.Installed) return 0;
  Pc.Mouse.X = ScreenColumns * 8 / 2;
  Pc.Mouse.Y = Pc.Rows * 8 / 2;
  Pc.Mouse.Presses[0] = Pc.Mouse.Presses[1] = 0;
  return 0xFFFF;
}

namespace {
// The driver sees every report as it arrives; here that is when the program
// asks it.
void Take_Mouse_Reports() {
  if (Pc.Mouse.Installed && Console_Backend()) Console_Backend()->Pump_Input(PumpMode::TakeAll);
}
}  // namespace

void Mouse_Get_State(std::uint16_t& buttons, std::uint16_t& x, std::uint16_t& y) {
  Take_Mouse_Reports();
  // A press and its release between two queries still read as a press once,
  // as the program's tight polling loop on the PC would have caught it.
  buttons = Pc.Mouse.Buttons | Pc.Mouse.Unseen;
  Pc.Mouse.Unseen = 0;
  x = static_cast<std::uint16_t>(Pc.Mouse.X);
  y = static_cast<std::uint16_t>(Pc.Mouse.Y);
}

// The program's own move is no event.
void Mouse_Set_Position(std::uint16_t x, std::uint16_t y) {
  Pc.Mouse.X = Clamp_X(x);
  Pc.Mouse.Y = Clamp_Y(y);
}

std::uint16_t Mouse_Press_Count(std::uint16_t button) {
  if (button > 1) return 0;
  Take_Mouse_Reports();
  const std::uint16_t count = Pc.Mouse.Presses[button];
  Pc.Mouse.Presses[button] = 0;
  return count;
}
