// One key code per keystroke or mouse event.
#pragma once

#include <cstdint>

struct KeyboardStateRec {
  bool Mouse_Present = false;
  std::int16_t Mouse_Tolerance = 0;
};
extern KeyboardStateRec Keyboard;

// Key codes that the rest of the system gives a meaning.
constexpr std::uint8_t KeyBackspace = 8;
constexpr std::uint8_t KeyTab = 9;
constexpr std::uint8_t KeyEnter = 13;
constexpr std::uint8_t KeyEsc = 27;
constexpr std::uint8_t KeyMouseUp = 128;
constexpr std::uint8_t KeyMouseDown = 129;
constexpr std::uint8_t KeyMouseLeft = 130;
constexpr std::uint8_t KeyMouseRight = 131;
constexpr std::uint8_t KeyRightButton = 132;
constexpr std::uint8_t KeyLeftButton = 133;
constexpr std::uint8_t KeyShiftTab = 143;
constexpr std::uint8_t KeyAltE = 146;
constexpr std::uint8_t KeyAltD = 160;
constexpr std::uint8_t KeyF1 = 187;
constexpr std::uint8_t KeyF10 = 196;
constexpr std::uint8_t KeyHome = 199;
constexpr std::uint8_t KeyUp = 200;
constexpr std::uint8_t KeyPgUp = 201;
constexpr std::uint8_t KeyLeft = 203;
constexpr std::uint8_t KeyRight = 205;
constexpr std::uint8_t KeyEnd = 207;
constexpr std::uint8_t KeyDown = 208;
constexpr std::uint8_t KeyIns = 210;
constexpr std::uint8_t KeyDel = 211;
constexpr std::uint8_t KeyCtrlLeft = 243;
constexpr std::uint8_t KeyCtrlRight = 244;

void Init_Keyboard();
bool Detect_Mouse();
void Read_Mouse(std::uint8_t& button, std::uint16_t& col, std::uint16_t& row);
void Place_Mouse(std::uint16_t col, std::uint16_t row);
bool Mouse_Was_Pressed(std::uint16_t button);
// The key code of an extended keystroke's scan code; 0 when it has none.
std::uint8_t Extended_Key_Code(std::uint8_t scan);
std::uint8_t Get_Key();
