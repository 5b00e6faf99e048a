// The PC keyboard (US layout) and the keystrokes its BIOS hands over for
// each key with Shift, Ctrl and Alt: written once for every backend, which
// only tells which key of the PC keyboard its own input stands for. Nothing
// above console/ includes this file.
#pragma once

#include <array>
#include <cstdint>

#include "console/public/char_class.h"
#include "console/public/pc_console.h"

constexpr std::uint8_t ScanEsc = 1;
constexpr std::uint8_t ScanBackspace = 14;
constexpr std::uint8_t ScanTab = 15;
constexpr std::uint8_t ScanEnter = 28;
constexpr std::uint8_t ScanSpace = 57;

// The make codes of the keys whose keystrokes are extended (character 0).
constexpr std::uint8_t ScanF1 = 59;
constexpr std::uint8_t ScanF10 = 68;
constexpr std::uint8_t ScanHome = 71;
constexpr std::uint8_t ScanUp = 72;
constexpr std::uint8_t ScanPgUp = 73;
constexpr std::uint8_t ScanLeft = 75;
constexpr std::uint8_t ScanRight = 77;
constexpr std::uint8_t ScanEnd = 79;
constexpr std::uint8_t ScanDown = 80;
constexpr std::uint8_t ScanPgDn = 81;
constexpr std::uint8_t ScanIns = 82;
constexpr std::uint8_t ScanDel = 83;
constexpr std::uint8_t ScanF11 = 87;
constexpr std::uint8_t ScanF12 = 88;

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

// A character typed that the PC cannot take as text: code page 437's upper
// half shares its codes with the mouse events and the extended keys, so an
// accented letter would act as a command. It becomes this keystroke
// instead, whose code no form gives a meaning: refused with the beep like
// any other key a field does not take.
constexpr KeystrokeRec UntypableKeystroke{0x7F, 0};

// The modifier keys held with a key, as far as the BIOS tells them apart.
constexpr std::uint8_t PcShift = 1;
constexpr std::uint8_t PcCtrl = 2;
constexpr std::uint8_t PcAlt = 4;

// The make code of F1 to F12, from 1; 0 for any other number.
constexpr std::uint8_t Function_Key_Scan(int number) {
  if (number >= 1 && number <= 10) return static_cast<std::uint8_t>(ScanF1 + number - 1);
  if (number == 11) return ScanF11;
  if (number == 12) return ScanF12;
  return 0;
}

// The keystroke of a key with extended keystrokes (the cursor block and the
// function keys, by make code) held with `modifiers`: the strongest one wins
// (Alt, then Ctrl, then Shift), and one the PC has no keystroke for gives the
// plain key's. False for any other key.
bool Extended_Keystroke(std::uint8_t scan, std::uint8_t modifiers, KeystrokeRec& key);

// Alt with a key of the typing block: the letters and the top row (1 to =)
// have keystrokes of their own. False for the other keys.
bool Alt_Keystroke(std::uint8_t scan, KeystrokeRec& key);

// Ctrl with a key that is no letter: the control code the PC gives for it
// (Ctrl-Backspace, Ctrl-Enter, Ctrl-Space, Ctrl-6, Ctrl-minus, Ctrl-[,
// Ctrl-], Ctrl-backslash). False for the other keys.
bool Ctrl_Keystroke(std::uint8_t scan, KeystrokeRec& key);

// The keystroke of a control code (1 to 31) as Ctrl with a key types it: a
// letter's code with its letter's key, the others with the key of
// Ctrl_Keystroke. False for a code no key gives.
bool Control_Code_Keystroke(std::uint8_t code, KeystrokeRec& key);
