// The BIOS's keystrokes for the keys of the PC keyboard with Shift, Ctrl
// and Alt.
#include "console/pc/pc_keys.h"

namespace {

// A key whose keystrokes are extended: the scan codes with Shift, Ctrl and
// Alt, 0 where the PC gives the plain key's.
struct ExtendedKeyRec {
  std::uint8_t Scan, Plain, Shift, Ctrl, Alt;
};

constexpr ExtendedKeyRec ExtendedKeys[] = {
    {ScanHome, 71, 0, 119, 0}, {ScanUp, 72, 0, 0, 0},         {ScanPgUp, 73, 0, 132, 0},
    {ScanLeft, 75, 0, 115, 0}, {ScanRight, 77, 0, 116, 0},    {ScanEnd, 79, 0, 117, 0},
    {ScanDown, 80, 0, 0, 0},   {ScanPgDn, 81, 0, 118, 0},     {ScanIns, 82, 0, 0, 0},
    {ScanDel, 83, 0, 0, 0},    {ScanF11, 133, 135, 137, 139}, {ScanF12, 134, 136, 138, 140},
};

// F1 to F10: one run of codes for each modifier.
constexpr ExtendedKeyRec Function_Key(std::uint8_t scan) {
  const auto n = static_cast<std::uint8_t>(scan - ScanF1);
  return ExtendedKeyRec{scan, scan, static_cast<std::uint8_t>(84 + n),
                        static_cast<std::uint8_t>(94 + n), static_cast<std::uint8_t>(104 + n)};
}

bool Find_Extended(std::uint8_t scan, ExtendedKeyRec& found) {
  if (scan >= ScanF1 && scan <= ScanF10) {
    found = Function_Key(scan);
    return true;
  }
  for (const ExtendedKeyRec& key : ExtendedKeys) {
    if (key.Scan != scan) continue;
    found = key;
    return true;
  }
  return false;
}

// The control codes of the keys that are no letters.
struct ControlKeyRec {
  std::uint8_t Scan, Code;
};

constexpr ControlKeyRec ControlKeys[] = {
    {ScanBackspace, 0x7F},
    {ScanEnter, '\n'},
    {ScanSpace, ' '},
    {7, 0x1E},   // 6: Ctrl-^
    {12, 0x1F},  // minus: Ctrl-_
    {26, 0x1B},
    {27, 0x1D},
    {43, 0x1C},
};

bool Is_Letter_Position(std::uint8_t scan) {
  return (scan >= 16 && scan <= 25) || (scan >= 30 && scan <= 38) || (scan >= 44 && scan <= 50);
}

}  // namespace

bool Extended_Keystroke(std::uint8_t scan, std::uint8_t modifiers, KeystrokeRec& key) {
  ExtendedKeyRec found{};
  if (!Find_Extended(scan, found)) return false;
  std::uint8_t variant = 0;
  if (modifiers & PcAlt) {
    variant = found.Alt;
  } else if (modifiers & PcCtrl) {
    variant = found.Ctrl;
  } else if (modifiers & PcShift) {
    variant = found.Shift;
  }
  key = KeystrokeRec{0, variant != 0 ? variant : found.Plain};
  return true;
}

bool Alt_Keystroke(std::uint8_t scan, KeystrokeRec& key) {
  if (Is_Letter_Position(scan)) {
    key = KeystrokeRec{0, scan};
  } else if (scan >= 2 && scan <= 13) {
    key = KeystrokeRec{0, static_cast<std::uint8_t>(scan + 118)};
  } else {
    return false;
  }
  return true;
}

bool Ctrl_Keystroke(std::uint8_t scan, KeystrokeRec& key) {
  for (const ControlKeyRec& control : ControlKeys) {
    if (control.Scan != scan) continue;
    key = KeystrokeRec{control.Code, scan};
    return true;
  }
  return false;
}

bool Control_Code_Keystroke(std::uint8_t code, KeystrokeRec& key) {
  if (code >= 1 && code <= 26) {
    key = KeystrokeRec{code, Letter_Scan(static_cast<std::uint8_t>('a' + code - 1))};
    return true;
  }
  if (code < 0x1B || code > 0x1F) return false;
  for (const ControlKeyRec& control : ControlKeys) {
    if (control.Code != code) continue;
    key = KeystrokeRec{code, control.Scan};
    return true;
  }
  return false;
}
