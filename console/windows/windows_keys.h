// The Windows console's input records as the PC would have seen them: a
// key event becomes the keystroke the BIOS keyboard service hands over
// (character byte and scan code), a mouse event the mouse driver's state.
//
// Pure code, without the Windows headers: the records are the console's
// own fields copied into plain structs, so the translation builds and is
// tested on any system.
#pragma once

#include <cstdint>

#include "console/pc/pc_input.h"
#include "console/public/pc_console.h"

// dwControlKeyState, bit for bit.
constexpr std::uint32_t KeyRightAlt = 0x0001;
constexpr std::uint32_t KeyLeftAlt = 0x0002;
constexpr std::uint32_t KeyRightCtrl = 0x0004;
constexpr std::uint32_t KeyLeftCtrl = 0x0008;
constexpr std::uint32_t KeyShift = 0x0010;
constexpr std::uint32_t KeyNumLock = 0x0020;
constexpr std::uint32_t KeyCapsLock = 0x0080;
constexpr std::uint32_t KeyEnhanced = 0x0100;  // a grey key, or the keypad's Enter and /

// The fields of a KEY_EVENT_RECORD.
struct ConsoleKeyEventRec {
  bool Down = true;
  std::uint16_t Repeat = 1;
  std::uint16_t VirtualKey = 0;
  std::uint16_t Scan = 0;  // the key's make code
  std::uint16_t Char = 0;  // UTF-16 code unit; 0 for none
  std::uint32_t State = 0;
};

enum class KeyOutcome : std::uint8_t {
  None,       // no keystroke: a modifier, a key up, a combination the PC gives nothing for
  Keystroke,  // Key holds it
  Break,      // Ctrl-C, Ctrl-Break
};

struct KeyTranslationRec {
  KeyOutcome Kind = KeyOutcome::None;
  KeystrokeRec Key;
};

// What the keys before a key event tell about it: the console gives the
// character that Alt and keypad digits make as Alt goes up, and an Alt going
// up after anything else (a letter let go after Alt) types nothing.
struct KeyTypingRec {
  bool AltHeld = false;    // Alt is down (it repeats while held)
  bool AltDigits = false;  // keypad digits typed since Alt went down
};

KeyTranslationRec Translate_Key_Event(const ConsoleKeyEventRec& event, KeyTypingRec& typing);

// The fields of a MOUSE_EVENT_RECORD.
constexpr std::uint32_t ConsoleLeftButton = 0x0001;
constexpr std::uint32_t ConsoleRightButton = 0x0002;
constexpr std::uint32_t ConsoleMouseMoved = 0x0001;  // the event's flags from here on
constexpr std::uint32_t ConsoleDoubleClick = 0x0002;
constexpr std::uint32_t ConsoleMouseWheeled = 0x0004;
constexpr std::uint32_t ConsoleMouseHWheeled = 0x0008;

struct ConsoleMouseEventRec {
  std::int16_t Col = 0, Row = 0;  // the cell, from 0
  std::uint32_t Buttons = 0;
  std::uint32_t Flags = 0;
};

// A mouse event as the PC's input: the pointer's cell (none for the wheel,
// which the PC has not) and which of the two buttons are down. The pointer
// is relative, as on a terminal: the program places the driver's pointer
// where it wants it, and each report moves it by as many cells as the real
// pointer moved since the report before (Pc_Mouse_Report_Cell). A press,
// refused while the form is hidden, is a button event (not a move) with a
// button down.
PcInputRec Translate_Mouse_Event(const ConsoleMouseEventRec& event);
