// What a terminal sends for the keys: control bytes, ESC with a key (Alt),
// and the key sequences of xterm, rxvt, the Linux console and st, each
// turned into the PC keyboard's key with its modifiers; the keystroke is
// the PC's own (pc_keys.h).
#include <cstdint>

#include "console/pc/pc_keys.h"
#include "console/public/char_class.h"
#include "console/terminal/terminal_decoding.h"

namespace {

// Modifier bits as the xterm modifier parameter carries them (parameter - 1).
constexpr std::uint8_t ModShift = 1;
constexpr std::uint8_t ModAlt = 2;
constexpr std::uint8_t ModCtrl = 4;
constexpr std::uint8_t ModMeta = 8;  // xterm's Meta: the PC only has Alt

constexpr KeystrokeRec ShiftTabKeystroke{0, ScanTab};
constexpr KeystrokeRec EnterKeystroke{13, ScanEnter};

std::uint8_t Pc_Modifiers(std::uint8_t mods) {
  std::uint8_t modifiers = 0;
  if (mods & ModShift) modifiers |= PcShift;
  if (mods & ModCtrl) modifiers |= PcCtrl;
  if (mods & (ModAlt | ModMeta)) modifiers |= PcAlt;
  return modifiers;
}

// An extended key of the PC (by make code) with the terminal's modifiers.
bool Extended(std::uint8_t scan, std::uint8_t mods, KeystrokeRec& key) {
  return Extended_Keystroke(scan, Pc_Modifiers(mods), key);
}

void Emit_Kind(std::vector<InputEventRec>& out, InputKind kind) {
  InputEventRec event;
  event.Kind = kind;
  out.push_back(event);
}

// The xterm modifier parameter (1 or empty: none) as modifier bits.
std::uint8_t Modifier_Bits(std::uint32_t param) {
  return param <= 1 ? 0 : static_cast<std::uint8_t>((param - 1) & 0x0F);
}

// ESC [ code ~ (and rxvt's ^ $ @ suffixes): the key for the code, with the
// Shift that rxvt's codes 25-34 (Shift-F3 to Shift-F10) carry. False for a
// code that stands for no key.
bool Tilde_Key(std::uint32_t code, std::uint8_t mods, KeystrokeRec& key) {
  switch (code) {
    case 1:
    case 7:
      return Extended(ScanHome, mods, key);
    case 2:
      return Extended(ScanIns, mods, key);
    case 3:
      return Extended(ScanDel, mods, key);
    case 4:
    case 8:
      return Extended(ScanEnd, mods, key);
    case 5:
      return Extended(ScanPgUp, mods, key);
    case 6:
      return Extended(ScanPgDn, mods, key);
    default:
      break;
  }
  // Function keys F1-F12 by the VT220 numbering, then F3-F10 with Shift.
  static constexpr std::uint8_t codes[] = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21,
                                           23, 24, 25, 26, 28, 29, 31, 32, 33, 34};
  for (int i = 0; i < 20; ++i) {
    if (codes[i] != code) continue;
    if (i < 12) return Extended(Function_Key_Scan(i + 1), mods, key);
    return Extended(Function_Key_Scan(i - 12 + 3), mods | ModShift, key);
  }
  return false;
}

// ESC [ ... final and ESC O ... final with a letter final: cursor and
// editing keys, F1-F4, Shift-Tab, keypad Enter (SS3 only) and rxvt's
// modified arrows.
bool Letter_Key(std::uint8_t final, bool ss3, std::uint8_t mods, KeystrokeRec& key) {
  switch (final) {
    case 'A':
      return Extended(ScanUp, mods, key);
    case 'B':
      return Extended(ScanDown, mods, key);
    case 'C':
      return Extended(ScanRight, mods, key);
    case 'D':
      return Extended(ScanLeft, mods, key);
    case 'H':
      return Extended(ScanHome, mods, key);
    case 'F':
      return Extended(ScanEnd, mods, key);
    case 'Z':
      key = ShiftTabKeystroke;
      return true;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return Extended(Function_Key_Scan(final - 'P' + 1), mods, key);
    case 'M':
      if (!ss3) return false;  // ESC [ M is the X10 mouse
      key = EnterKeystroke;
      return true;
    case 'a':
    case 'b':
    case 'c':
    case 'd': {
      // rxvt: ESC [ a-d with Shift, ESC O a-d with Ctrl.
      static constexpr std::uint8_t arrows[] = {ScanUp, ScanDown, ScanRight, ScanLeft};
      return Extended(arrows[final - 'a'], mods | (ss3 ? ModCtrl : ModShift), key);
    }
    default:
      return false;
  }
}

void Dispatch_Tilde(InputDecoderRec& decoder, std::vector<InputEventRec>& out,
                    const ParamsRec& params, std::uint8_t final, std::uint8_t mods) {
  if (params.Count < 1 || params.Count > 2) return;
  const std::uint32_t code = params.Value[0];
  if (final == '~' && params.Count == 1 && (code == 200 || code == 201)) {
    decoder.InPaste = code == 200;
    return;
  }
  if (decoder.InPaste) return;
  if (final == '^') mods |= ModCtrl;
  if (final == '$') mods |= ModShift;
  if (final == '@') mods |= ModCtrl | ModShift;
  if (params.Count == 2) mods |= Modifier_Bits(params.Value[1]);
  KeystrokeRec key;
  if (Tilde_Key(code, mods, key)) Emit_Key(out, key);
}

// Letter finals carry either no parameters or "1;modifier"; SS3 forms also
// come as "modifier" alone (older VTE and konsole).
void Dispatch_Letter(std::vector<InputEventRec>& out, const ParamsRec& params, std::uint8_t final,
                     bool ss3, std::uint8_t mods) {
  if (params.Count == 2) {
    if (params.Value[0] > 1) return;
    mods |= Modifier_Bits(params.Value[1]);
  } else if (params.Count == 1) {
    if (ss3) {
      mods |= Modifier_Bits(params.Value[0]);
    } else if (params.Value[0] > 1) {
      return;
    }
  } else if (params.Count > 2) {
    return;
  }
  KeystrokeRec key;
  if (Letter_Key(final, ss3, mods, key)) Emit_Key(out, key);
}

// st, in the keypad mode the program sets, sends editing sequences for some
// keys: DCH (ESC [ P) for Delete, IRM (ESC [ 4 h) for Insert and ED
// (ESC [ J) for Ctrl-End. False for anything else.
bool Dispatch_Editing_Key(std::vector<InputEventRec>& out, const ParamsRec& params,
                          std::uint8_t final, std::uint8_t mods) {
  KeystrokeRec key;
  if (final == 'P' && params.Count == 0) {
    Extended(ScanDel, mods, key);
  } else if (final == 'h' && params.Count == 1 && params.Value[0] == 4) {
    Extended(ScanIns, mods, key);
  } else if (final == 'J' && params.Count == 0) {
    Extended(ScanEnd, mods | ModCtrl, key);
  } else {
    return false;
  }
  Emit_Key(out, key);
  return true;
}

// The application keypad's keys (ESC O j to ESC O y), which the program
// leaves as the user has set them: their characters. 0 for others.
std::uint8_t Keypad_Character(std::uint8_t final) {
  if (final < 'j' || final > 'y') return 0;
  static constexpr char characters[] = "*+,-./0123456789";
  return static_cast<std::uint8_t>(characters[final - 'j']);
}

}  // namespace

void Emit_Key(std::vector<InputEventRec>& out, KeystrokeRec key) {
  InputEventRec event;
  event.Kind = InputKind::Keystroke;
  event.Key = key;
  out.push_back(event);
}

void Emit_Printable(std::vector<InputEventRec>& out, std::uint8_t ch) {
  Emit_Key(out, KeystrokeRec{ch, PrintableScan[ch - FirstPrintable]});
}

void Emit_Esc(std::vector<InputEventRec>& out) { Emit_Key(out, KeystrokeRec{EscChar, ScanEsc}); }

void Emit_Shift_Tab(std::vector<InputEventRec>& out) { Emit_Key(out, ShiftTabKeystroke); }

void Emit_Control(std::vector<InputEventRec>& out, std::uint8_t b) {
  switch (b) {
    case 0x03:
      Emit_Kind(out, InputKind::Break);
      return;
    case 0x1A:
      Emit_Kind(out, InputKind::Suspend);
      return;
    case 0x0D:
    case 0x0A:
      Emit_Key(out, EnterKeystroke);
      return;
    case 0x09:
      Emit_Key(out, KeystrokeRec{9, ScanTab});
      return;
    case 0x08:
    case 0x7F:
      Emit_Key(out, KeystrokeRec{8, ScanBackspace});
      return;
    default:
      break;
  }
  KeystrokeRec key;
  if (Control_Code_Keystroke(b, key)) Emit_Key(out, key);
}

void Emit_Alt_Key(std::vector<InputEventRec>& out, std::uint8_t b) {
  KeystrokeRec key;
  const bool topRow = Is_Digit(b) || b == '-' || b == '=';
  if ((Is_Letter(b) || topRow) && Alt_Keystroke(PrintableScan[b - FirstPrintable], key)) {
    Emit_Key(out, key);
  }
}

void Dispatch_Key_Csi(InputDecoderRec& decoder, std::vector<InputEventRec>& out,
                      const ParamsRec& params, std::uint8_t final) {
  const std::uint8_t mods = decoder.AltPrefix ? ModAlt : 0;
  if (final == '~' || final == '^' || final == '$' || final == '@') {
    Dispatch_Tilde(decoder, out, params, final, mods);
  } else if (!decoder.InPaste && !Dispatch_Editing_Key(out, params, final, mods)) {
    Dispatch_Letter(out, params, final, false, mods);
  }
}

void Dispatch_Ss3(InputDecoderRec& decoder, std::vector<InputEventRec>& out, std::uint8_t final) {
  const ParamsRec params = Parse_Params(decoder.Body, decoder.BodyCount);
  if (!params.Valid || decoder.InPaste) return;
  if (params.Count == 0 && Keypad_Character(final) != 0) {
    Emit_Printable(out, Keypad_Character(final));
    return;
  }
  Dispatch_Letter(out, params, final, true, decoder.AltPrefix ? ModAlt : 0);
}

void Dispatch_Csi_Bracket(InputDecoderRec& decoder, std::vector<InputEventRec>& out,
                          std::uint8_t final) {
  if (decoder.InPaste || final < 'A' || final > 'E') return;
  KeystrokeRec key;
  if (Extended(Function_Key_Scan(final - 'A' + 1), decoder.AltPrefix ? ModAlt : 0, key)) {
    Emit_Key(out, key);
  }
}
