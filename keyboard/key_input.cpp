// The key reader: keystrokes and mouse events turned into one-byte key codes.
#include "keyboard/key_input.h"

#include "console/public/pc_console.h"

KeyboardStateRec Keyboard;

namespace {

// The pointer is put back on this cell (counted from 1) at every call, so a
// move code stands for a movement made during that one call.
constexpr std::uint16_t CentreCol = 40;
constexpr std::uint16_t CentreRow = 13;

constexpr std::uint16_t PixelsPerCell = 8;
constexpr std::uint16_t ButtonWaitMs = 200;

constexpr std::uint8_t NoCode = 0;

// Read_Mouse's button values.
constexpr std::uint8_t ButtonNone = 0;
constexpr std::uint8_t ButtonLeft = 1;
constexpr std::uint8_t ButtonRight = 2;
constexpr std::uint8_t ButtonBoth = 3;

// The driver's button numbers for the press counts.
constexpr std::uint16_t LeftButtonNumber = 0;
constexpr std::uint16_t RightButtonNumber = 1;

// One run of scan codes whose key codes follow each other.
struct ScanRangeRec {
  std::uint8_t FirstScan;
  std::uint8_t LastScan;
  std::uint8_t FirstCode;
};

// Every scan code outside these runs has no key code and is dropped.
constexpr ScanRangeRec ExtendedKeys[] = {
    {15, 15, 143},    // Shift-Tab
    {16, 25, 144},    // Alt-Q .. Alt-P
    {30, 38, 158},    // Alt-A .. Alt-L
    {44, 50, 172},    // Alt-Z .. Alt-M
    {59, 68, 187},    // F1 .. F10
    {71, 73, 199},    // Home, Up, PgUp
    {75, 75, 203},    // Left
    {77, 77, 205},    // Right
    {79, 83, 207},    // End, Down, PgDn, Ins, Del
    {84, 127, 212},   // Shift-, Ctrl-, Alt-F1..F10, Ctrl-PrtSc, Ctrl-arrows, Alt-1..8
    {128, 140, 134},  // Alt-9 .. Alt-equals, Ctrl-PgUp, F11, F12 and their shifts
};

// The driver's count of presses of a held button is emptied so that the
// presses made while it was held do not come back later.
void Discard_Presses(std::uint16_t button) {
  while (Mouse_Was_Pressed(button)) {
  }
}

// A held button alone gives its code, after a pause that paces the repeats.
std::uint8_t Button_Code(std::uint8_t button) {
  std::uint16_t driverButton = 0;
  std::uint8_t code = NoCode;
  if (button == ButtonLeft) {
    driverButton = LeftButtonNumber;
    code = KeyLeftButton;
  } else if (button == ButtonRight) {
    driverButton = RightButtonNumber;
    code = KeyRightButton;
  } else {
    return NoCode;  // neither or both buttons
  }
  Delay_Ms(ButtonWaitMs);
  Discard_Presses(driverButton);
  return code;
}

// The tests count from cell (40, 13), one to the right of and one below the
// cell (39, 12) that the pointer reads back as after Place_Mouse: so one row
// up or one column left is a move, while down or right needs three.
std::uint8_t Movement_Code(std::uint16_t col, std::uint16_t row) {
  const int colDiff = static_cast<int>(col) - static_cast<int>(CentreCol);
  const int rowDiff = static_cast<int>(row) - static_cast<int>(CentreRow);
  if (rowDiff > 1) return KeyMouseDown;
  if (-rowDiff > 1) return KeyMouseUp;
  if (colDiff > Keyboard.Mouse_Tolerance) return KeyMouseRight;
  if (-colDiff > Keyboard.Mouse_Tolerance) return KeyMouseLeft;
  return NoCode;
}

std::uint8_t Poll_Mouse() {
  std::uint8_t button = ButtonNone;
  std::uint16_t col = 0;
  std::uint16_t row = 0;
  Read_Mouse(button, col, row);
  const std::uint8_t buttonCode = Button_Code(button);
  const std::uint8_t moveCode = Movement_Code(col, row);
  return moveCode != NoCode ? moveCode : buttonCode;
}

// Polls the mouse and the keyboard until a mouse code turns up or a keystroke
// is waiting; returns the mouse code or NoCode. Once a mouse code is found the
// keyboard is not asked: its answer could not change the outcome, and the
// console may take the question as the program waiting for input.
std::uint8_t Wait_For_Input() {
  for (;;) {
    if (Keyboard.Mouse_Present) {
      const std::uint8_t code = Poll_Mouse();
      if (code != NoCode) return code;
    }
    if (Keyboard_Key_Waiting()) return NoCode;
  }
}

// Reads keystrokes until one has a key code; extended keystrokes without a
// code are dropped.
std::uint8_t Read_Keystroke_Code() {
  for (;;) {
    const KeystrokeRec key = Keyboard_Read_Key();
    if (key.Char != 0) return key.Char;
    const std::uint8_t code = Extended_Key_Code(key.Scan);
    if (code != NoCode) return code;
  }
}

std::uint16_t Pixel_Of_Cell(std::uint16_t cell) {
  return cell == 0 ? 0 : static_cast<std::uint16_t>(cell * PixelsPerCell - 1);
}

}  // namespace

void Init_Keyboard() {
  Keyboard = KeyboardStateRec{};
  Keyboard.Mouse_Present = Detect_Mouse();
  if (Keyboard.Mouse_Present) Keyboard.Mouse_Tolerance = 1;
}

bool Detect_Mouse() {
  if (Mouse_Vector_Offset() == 0) return false;  // no driver: its reset must not be called
  return Mouse_Reset() != 0;
}

void Read_Mouse(std::uint8_t& button, std::uint16_t& col, std::uint16_t& row) {
  std::uint16_t buttons = 0;
  std::uint16_t x = 0;
  std::uint16_t y = 0;
  Mouse_Get_State(buttons, x, y);
  const bool left = (buttons & 1) != 0;
  const bool right = (buttons & 2) != 0;
  if (left && right) {
    button = ButtonBoth;
  } else if (left) {
    button = ButtonLeft;
  } else if (right) {
    button = ButtonRight;
  } else {
    button = ButtonNone;
  }
  col = static_cast<std::uint16_t>(x / PixelsPerCell);
  row = static_cast<std::uint16_t>(y / PixelsPerCell);
}

// A cell of 0 (never asked for) goes to pixel 0 rather than wrapping around.
void Place_Mouse(std::uint16_t col, std::uint16_t row) {
  Mouse_Set_Position(Pixel_Of_Cell(col), Pixel_Of_Cell(row));
}

bool Mouse_Was_Pressed(std::uint16_t button) { return Mouse_Press_Count(button) > 0; }

std::uint8_t Extended_Key_Code(std::uint8_t scan) {
  for (const ScanRangeRec& range : ExtendedKeys) {
    if (scan >= range.FirstScan && scan <= range.LastScan) {
      return static_cast<std::uint8_t>(range.FirstCode + (scan - range.FirstScan));
    }
  }
  return NoCode;
}

std::uint8_t Get_Key() {
  if (Keyboard.Mouse_Present) Place_Mouse(CentreCol, CentreRow);
  const std::uint8_t mouseCode = Wait_For_Input();
  if (mouseCode != NoCode) return mouseCode;  // a waiting keystroke stays for the next call
  return Read_Keystroke_Code();
}
