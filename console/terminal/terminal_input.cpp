// The terminal input decoder. Bytes go through a small state machine, one at
// a time, so a stream decodes the same however it is cut into reads. Every
// sequence is read to its end by the byte grammar before it is looked up;
// one that is not known produces nothing and none of its bytes are typed.
#include "console/terminal/terminal_input.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "console/shared/char_class.h"
#include "console/shared/us_keyboard.h"
#include "console/terminal/terminal_bytes.h"

namespace {

// ---------------------------------------------------------------- keystrokes

constexpr std::uint8_t EscChar = 0x1B;
// Modifier bits as the xterm modifier parameter carries them (parameter - 1).
constexpr std::uint8_t ModShift = 1;
constexpr std::uint8_t ModAlt = 2;
constexpr std::uint8_t ModCtrl = 4;
constexpr std::uint8_t ModMeta = 8;  // xterm's Meta: the PC only has Alt

// A key that has extended variants on the PC (the Stroke names are PC
// keystrokes, not the key reader's one-byte codes). A variant scan of 0 means the
// PC has no such key and the plain key stands for it.
struct PcKeyRec {
  KeystrokeRec Plain;
  std::uint8_t ShiftScan = 0, CtrlScan = 0, AltScan = 0;
};

constexpr PcKeyRec Extended(std::uint8_t scan, std::uint8_t shift = 0, std::uint8_t ctrl = 0,
                            std::uint8_t alt = 0) {
  return PcKeyRec{KeystrokeRec{0, scan}, shift, ctrl, alt};
}

constexpr PcKeyRec StrokeUp = Extended(72);
constexpr PcKeyRec StrokeDown = Extended(80);
constexpr PcKeyRec StrokeLeft = Extended(75, 0, 115);
constexpr PcKeyRec StrokeRight = Extended(77, 0, 116);
constexpr PcKeyRec StrokeHome = Extended(71, 0, 119);
constexpr PcKeyRec StrokeEnd = Extended(79, 0, 117);
constexpr PcKeyRec StrokePgUp = Extended(73, 0, 132);
constexpr PcKeyRec StrokePgDn = Extended(81, 0, 118);
constexpr PcKeyRec StrokeIns = Extended(82);
constexpr PcKeyRec StrokeDel = Extended(83);
constexpr PcKeyRec StrokeShiftTab = Extended(ScanTab);
constexpr PcKeyRec StrokeEnter = PcKeyRec{KeystrokeRec{13, ScanEnter}};

// F1-F12, from 1.
PcKeyRec Function_Key(int number) {
  if (number <= 10) {
    const auto n = static_cast<std::uint8_t>(number - 1);
    return Extended(59 + n, 84 + n, 94 + n, 104 + n);
  }
  const auto n = static_cast<std::uint8_t>(number - 11);
  return Extended(133 + n, 135 + n, 137 + n, 139 + n);
}

// The strongest modifier wins: Alt, then Ctrl, then Shift.
KeystrokeRec Resolve_Key(const PcKeyRec& key, std::uint8_t mods) {
  std::uint8_t variant = 0;
  if (mods & (ModAlt | ModMeta)) {
    variant = key.AltScan;
  } else if (mods & ModCtrl) {
    variant = key.CtrlScan;
  } else if (mods & ModShift) {
    variant = key.ShiftScan;
  } else {
    return key.Plain;
  }
  return variant != 0 ? KeystrokeRec{0, variant} : key.Plain;
}

void Emit_Key(std::vector<InputEventRec>& out, KeystrokeRec key) {
  InputEventRec event;
  event.Kind = InputKind::Keystroke;
  event.Key = key;
  out.push_back(event);
}

void Emit_Kind(std::vector<InputEventRec>& out, InputKind kind) {
  InputEventRec event;
  event.Kind = kind;
  out.push_back(event);
}

void Emit_Printable(std::vector<InputEventRec>& out, std::uint8_t ch) {
  Emit_Key(out, KeystrokeRec{ch, PrintableScan[ch - FirstPrintable]});
}

// A control byte outside a sequence: Enter, Tab, Backspace, Ctrl with a
// letter or with one of the keys the PC gives a control code for, and the
// two bytes that stand for events. 0x00 (Ctrl-Space) has no keystroke.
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
      Emit_Key(out, StrokeEnter.Plain);
      return;
    case 0x09:
      Emit_Key(out, KeystrokeRec{9, ScanTab});
      return;
    case 0x08:
    case 0x7F:
      Emit_Key(out, KeystrokeRec{8, ScanBackspace});
      return;
    case 0x1C:  // Ctrl-backslash
      Emit_Key(out, KeystrokeRec{b, 43});
      return;
    case 0x1D:  // Ctrl-]
      Emit_Key(out, KeystrokeRec{b, 27});
      return;
    case 0x1E:  // Ctrl-6
      Emit_Key(out, KeystrokeRec{b, 7});
      return;
    case 0x1F:  // Ctrl-minus
      Emit_Key(out, KeystrokeRec{b, 12});
      return;
    default:
      break;
  }
  if (b >= 0x01 && b <= 0x1A) Emit_Key(out, KeystrokeRec{b, Letter_Scan('a' + b - 1)});
}

// ESC followed by a letter, digit, minus or equals: Alt with that key.
// Anything else after ESC stands for no key.
void Emit_Alt_Key(std::vector<InputEventRec>& out, std::uint8_t b) {
  if (Is_Letter(b)) {
    Emit_Key(out, KeystrokeRec{0, Letter_Scan(b)});
  } else if (b == '0') {
    Emit_Key(out, KeystrokeRec{0, 129});
  } else if (Is_Digit(b)) {
    Emit_Key(out, KeystrokeRec{0, static_cast<std::uint8_t>(120 + (b - '1'))});
  } else if (b == '-') {
    Emit_Key(out, KeystrokeRec{0, 130});
  } else if (b == '=') {
    Emit_Key(out, KeystrokeRec{0, 131});
  }
}

// ---------------------------------------------------------------- sequence parameters

constexpr std::size_t MaxParams = 4;
constexpr std::uint32_t ParamLimit = 65535;  // larger values saturate

// The numeric parameters of a sequence body: digits separated by ';'. An
// empty parameter is 0. `Valid` is false for anything else in the body
// (private markers, sub-parameters, intermediates, too many parameters).
struct ParamsRec {
  bool Valid = true;
  std::size_t Count = 0;
  std::uint32_t Value[MaxParams] = {};
};

ParamsRec Parse_Params(const std::uint8_t* body, std::size_t count) {
  ParamsRec params;
  if (count == 0) return params;
  params.Count = 1;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t b = body[i];
    if (b == ';') {
      if (params.Count == MaxParams) {
        params.Valid = false;
        return params;
      }
      ++params.Count;
    } else if (Is_Digit(b)) {
      std::uint32_t& value = params.Value[params.Count - 1];
      value = value * 10 + (b - '0');
      if (value > ParamLimit) value = ParamLimit;
    } else {
      params.Valid = false;
      return params;
    }
  }
  return params;
}

// The xterm modifier parameter (1 or empty: none) as modifier bits.
std::uint8_t Modifier_Bits(std::uint32_t param) {
  return param <= 1 ? 0 : static_cast<std::uint8_t>((param - 1) & 0x0F);
}

// ---------------------------------------------------------------- mouse

// The button bits of a report (SGR or X10, after the X10 offset): bits 0-1
// the button (0 left, 1 middle, 2 right, 3 none), 32 motion, 64 wheel,
// 128 the extra buttons; 4, 8 and 16 are modifiers, not used here.
constexpr std::uint32_t MouseMotionBit = 32;
constexpr std::uint32_t MouseWheelBit = 64;
constexpr std::uint32_t MouseExtraBit = 128;

std::uint8_t Pc_Button(std::uint32_t low) {
  static constexpr std::uint8_t map[4] = {MouseLeft, MouseMiddle, MouseRight, MouseNoButton};
  return map[low & 3];
}

std::uint8_t Button_Bit(std::uint8_t button) {
  return button <= MouseMiddle ? static_cast<std::uint8_t>(1u << button) : 0;
}

// The order in which motion reports name the held buttons: the first held
// one of left, middle and right.
int Report_Order(std::uint8_t button) {
  return button == MouseLeft ? 0 : button == MouseMiddle ? 1 : button == MouseRight ? 2 : 3;
}

// Before a motion report: a release of every held button that it says is
// not held. Motion with no button lets go of them all; motion with a
// button, of those that it would have named before it. A press says
// nothing of the other buttons (both can be held), a release only of its
// own.
void Release_Contradicted(InputDecoderRec& decoder, const InputEventRec& event,
                          std::vector<InputEventRec>& out) {
  if (event.Release && event.Button == MouseNoButton) decoder.HeldButtons = 0;  // X10: all up
  if (!event.Motion) return;
  for (const std::uint8_t button : {MouseLeft, MouseMiddle, MouseRight}) {
    const std::uint8_t bit = Button_Bit(button);
    if ((decoder.HeldButtons & bit) == 0 || Report_Order(button) >= Report_Order(event.Button)) {
      continue;
    }
    InputEventRec release = event;
    release.Button = button;
    release.Motion = false;
    release.Release = true;
    out.push_back(release);
    decoder.HeldButtons = static_cast<std::uint8_t>(decoder.HeldButtons & ~bit);
  }
}

// Reports outside the protocol's 1-based range, or too far out to be held
// as a cell, are dropped.
bool Emit_Mouse(InputDecoderRec& decoder, std::vector<InputEventRec>& out, std::uint32_t buttons,
                std::uint32_t x, std::uint32_t y, bool release) {
  if (buttons & (MouseWheelBit | MouseExtraBit)) return false;
  if (x < 1 || y < 1 || x > 32768 || y > 32768) return false;
  InputEventRec event;
  event.Kind = InputKind::Mouse;
  event.Col = static_cast<std::int16_t>(x - 1);
  event.Row = static_cast<std::int16_t>(y - 1);
  event.Button = Pc_Button(buttons);
  if (buttons & MouseMotionBit) {
    event.Motion = true;
  } else if (release || event.Button == MouseNoButton) {
    event.Release = true;  // X10 reports every release as button 3
  } else {
    event.Press = true;
  }
  Release_Contradicted(decoder, event, out);
  const std::uint8_t bit = Button_Bit(event.Button);
  if (event.Press) decoder.HeldButtons |= bit;
  if (event.Release) decoder.HeldButtons = static_cast<std::uint8_t>(decoder.HeldButtons & ~bit);
  out.push_back(event);
  return true;
}

void Dispatch_Sgr_Mouse(InputDecoderRec& decoder, std::vector<InputEventRec>& out,
                        const std::uint8_t* body, std::size_t count, std::uint8_t final) {
  const ParamsRec params = Parse_Params(body + 1, count - 1);  // after the '<'
  if (!params.Valid || params.Count != 3) return;
  const bool release = final == 'm';
  // An SGR release names its button; button 3 there is plain motion.
  if (release && (params.Value[0] & 3) == 3) return;
  Emit_Mouse(decoder, out, params.Value[0], params.Value[1], params.Value[2], release);
}

void Dispatch_X10_Mouse(InputDecoderRec& decoder, std::vector<InputEventRec>& out,
                        const std::uint8_t* raw) {
  if (raw[0] < 32 || raw[1] < 32 || raw[2] < 32) return;
  Emit_Mouse(decoder, out, raw[0] - 32u, raw[1] - 32u, raw[2] - 32u, false);
}

// ---------------------------------------------------------------- sequences

// ESC [ code ~ (and rxvt's ^ $ @ suffixes): the key for the code, with the
// Shift that rxvt's codes 25-34 (Shift-F3 to Shift-F10) carry. False for a
// code that stands for no key.
bool Tilde_Key(std::uint32_t code, PcKeyRec& key, std::uint8_t& impliedMods) {
  impliedMods = 0;
  switch (code) {
    case 1:
    case 7:
      key = StrokeHome;
      return true;
    case 2:
      key = StrokeIns;
      return true;
    case 3:
      key = StrokeDel;
      return true;
    case 4:
    case 8:
      key = StrokeEnd;
      return true;
    case 5:
      key = StrokePgUp;
      return true;
    case 6:
      key = StrokePgDn;
      return true;
    default:
      break;
  }
  // Function keys F1-F12 by the VT220 numbering, then F3-F10 with Shift.
  static constexpr std::uint8_t codes[] = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21,
                                           23, 24, 25, 26, 28, 29, 31, 32, 33, 34};
  for (int i = 0; i < 20; ++i) {
    if (codes[i] != code) continue;
    if (i < 12) {
      key = Function_Key(i + 1);
    } else {
      key = Function_Key(i - 12 + 3);
      impliedMods = ModShift;
    }
    return true;
  }
  return false;
}

// ESC [ ... final and ESC O ... final with a letter final: cursor and
// editing keys, F1-F4, Shift-Tab, keypad Enter (SS3 only) and rxvt's
// modified arrows.
bool Letter_Key(std::uint8_t final, bool ss3, PcKeyRec& key, std::uint8_t& impliedMods) {
  impliedMods = 0;
  switch (final) {
    case 'A':
      key = StrokeUp;
      return true;
    case 'B':
      key = StrokeDown;
      return true;
    case 'C':
      key = StrokeRight;
      return true;
    case 'D':
      key = StrokeLeft;
      return true;
    case 'H':
      key = StrokeHome;
      return true;
    case 'F':
      key = StrokeEnd;
      return true;
    case 'Z':
      key = StrokeShiftTab;
      return true;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      key = Function_Key(final - 'P' + 1);
      return true;
    case 'M':
      if (!ss3) return false;  // ESC [ M is the X10 mouse
      key = StrokeEnter;
      return true;
    case 'a':
    case 'b':
    case 'c':
    case 'd': {
      // rxvt: ESC [ a-d with Shift, ESC O a-d with Ctrl.
      static constexpr PcKeyRec arrows[] = {StrokeUp, StrokeDown, StrokeRight, StrokeLeft};
      key = arrows[final - 'a'];
      impliedMods = ss3 ? ModCtrl : ModShift;
      return true;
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
  PcKeyRec key;
  std::uint8_t implied = 0;
  if (!Tilde_Key(code, key, implied)) return;
  Emit_Key(out, Resolve_Key(key, mods | implied));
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
  PcKeyRec key;
  std::uint8_t implied = 0;
  if (!Letter_Key(final, ss3, key, implied)) return;
  Emit_Key(out, Resolve_Key(key, mods | implied));
}

// st, in the keypad mode the program sets, sends editing sequences for some
// keys: DCH (ESC [ P) for Delete, IRM (ESC [ 4 h) for Insert and ED
// (ESC [ J) for Ctrl-End. False for anything else.
bool Dispatch_Editing_Key(std::vector<InputEventRec>& out, const ParamsRec& params,
                          std::uint8_t final, std::uint8_t mods) {
  if (final == 'P' && params.Count == 0) {
    Emit_Key(out, Resolve_Key(StrokeDel, mods));
  } else if (final == 'h' && params.Count == 1 && params.Value[0] == 4) {
    Emit_Key(out, Resolve_Key(StrokeIns, mods));
  } else if (final == 'J' && params.Count == 0) {
    Emit_Key(out, Resolve_Key(StrokeEnd, mods | ModCtrl));
  } else {
    return false;
  }
  return true;
}

// The reply to ESC [ c: a receipt for the output before it; the first
// one's parameters are kept to be told.
void Take_Attributes_Reply(TerminalRepliesRec& replies, const std::uint8_t* body,
                           std::size_t count) {
  if (!replies.AttributesSeen && count < MaxAttributesReply) {
    std::memcpy(replies.Attributes, body, count);
    replies.Attributes[count] = '\0';
  }
  replies.AttributesSeen = true;
  ++replies.AttributesReplies;
}

// The reply to DECRQM, "?mode;state$": kept for the modes the program
// changes.
void Take_Mode_Reply(TerminalRepliesRec& replies, const std::uint8_t* body, std::size_t count) {
  if (count < 2 || body[count - 1] != '$') return;
  const ParamsRec params = Parse_Params(body + 1, count - 2);
  if (!params.Valid || params.Count != 2 || params.Value[1] > 4) return;
  for (std::size_t i = 0; i < ChangedModeCount; ++i) {
    if (ChangedModes[i] == params.Value[0]) {
      replies.Modes[i] = static_cast<std::uint8_t>(params.Value[1]);
    }
  }
}

void Dispatch_Csi(InputDecoderRec& decoder, std::vector<InputEventRec>& out, std::uint8_t final) {
  const std::uint8_t* body = decoder.Body;
  const std::size_t count = decoder.BodyCount;
  if (count > 0 && body[0] == '<') {
    if (!decoder.InPaste && (final == 'M' || final == 'm')) {
      Dispatch_Sgr_Mouse(decoder, out, body, count, final);
    }
    return;
  }
  if (count > 0 && body[0] == '?') {
    if (final == 'c') Take_Attributes_Reply(decoder.Replies, body, count);
    if (final == 'y') Take_Mode_Reply(decoder.Replies, body, count);
    return;
  }
  const ParamsRec params = Parse_Params(body, count);
  if (!params.Valid) return;
  // A cursor position report: F3 with modifiers is "1;mR", on the first row.
  if (final == 'R' && params.Count == 2 && params.Value[0] > 1) {
    decoder.Replies.PositionColumn = static_cast<std::uint16_t>(std::min(params.Value[1], 999u));
    return;
  }
  const std::uint8_t mods = decoder.AltPrefix ? ModAlt : 0;
  if (final == '~' || final == '^' || final == '$' || final == '@') {
    Dispatch_Tilde(decoder, out, params, final, mods);
  } else if (!decoder.InPaste && !Dispatch_Editing_Key(out, params, final, mods)) {
    Dispatch_Letter(out, params, final, false, mods);
  }
}

// The application keypad's keys (ESC O j to ESC O y), which the program
// leaves as the user has set them: their characters. 0 for others.
std::uint8_t Keypad_Character(std::uint8_t final) {
  if (final < 'j' || final > 'y') return 0;
  static constexpr char characters[] = "*+,-./0123456789";
  return static_cast<std::uint8_t>(characters[final - 'j']);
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

// Linux console: ESC [ [ A to ESC [ [ E are F1 to F5.
void Dispatch_Csi_Bracket(InputDecoderRec& decoder, std::vector<InputEventRec>& out,
                          std::uint8_t final) {
  if (decoder.InPaste || final < 'A' || final > 'E') return;
  Emit_Key(out, Resolve_Key(Function_Key(final - 'A' + 1), decoder.AltPrefix ? ModAlt : 0));
}

// ---------------------------------------------------------------- the state machine

void Feed_Byte(InputDecoderRec& decoder, std::uint8_t b, std::vector<InputEventRec>& out);

void Enter_State(InputDecoderRec& decoder, DecodeState state) {
  decoder.State = state;
  decoder.BodyCount = 0;
  decoder.Overflowed = false;
}

void To_Ground(InputDecoderRec& decoder) {
  Enter_State(decoder, DecodeState::Ground);
  decoder.AltPrefix = false;
}

// The current sequence is abandoned; `b`, which does not belong to it, is
// read afresh.
void Abandon_And_Refeed(InputDecoderRec& decoder, std::uint8_t b, std::vector<InputEventRec>& out) {
  To_Ground(decoder);
  Feed_Byte(decoder, b, out);
}

void Keep_Body_Byte(InputDecoderRec& decoder, std::uint8_t b) {
  if (decoder.BodyCount < MaxSequenceBytes) {
    decoder.Body[decoder.BodyCount++] = b;
  } else {
    decoder.Overflowed = true;
  }
}

// A lead byte starts a character of 2 to 4 bytes; the limits on the first
// continuation byte rule out overlong forms, surrogates and values past
// U+10FFFF.
void Start_Utf8(InputDecoderRec& decoder, std::uint8_t b) {
  decoder.Utf8Low = 0x80;
  decoder.Utf8High = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    decoder.CodePoint = b & 0x1F;
    decoder.Utf8Left = 1;
  } else if (b >= 0xE0 && b <= 0xEF) {
    decoder.CodePoint = b & 0x0F;
    decoder.Utf8Left = 2;
    if (b == 0xE0) decoder.Utf8Low = 0xA0;
    if (b == 0xED) decoder.Utf8High = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    decoder.CodePoint = b & 0x07;
    decoder.Utf8Left = 3;
    if (b == 0xF0) decoder.Utf8Low = 0x90;
    if (b == 0xF4) decoder.Utf8High = 0x8F;
  } else {
    return;  // a continuation byte or an impossible lead: nothing
  }
  Enter_State(decoder, DecodeState::Utf8);
}

// The keystrokes from `first` on came with the paste that is open.
void Mark_Pasted(const InputDecoderRec& decoder, std::vector<InputEventRec>& out,
                 std::size_t first) {
  if (!decoder.InPaste) return;
  for (std::size_t i = first; i < out.size(); ++i) out[i].Pasted = true;
}

void Feed_Utf8(InputDecoderRec& decoder, std::uint8_t b, std::vector<InputEventRec>& out) {
  if (b < decoder.Utf8Low || b > decoder.Utf8High) {
    Abandon_And_Refeed(decoder, b, out);  // the character so far is invalid
    return;
  }
  decoder.CodePoint = (decoder.CodePoint << 6) | (b & 0x3F);
  decoder.Utf8Low = 0x80;
  decoder.Utf8High = 0xBF;
  if (--decoder.Utf8Left > 0) return;
  To_Ground(decoder);
  // C1 controls (U+0080-U+009F) are no text; every other character is.
  if (decoder.CodePoint < 0xA0) return;
  Emit_Key(out, UntypableKey);
  Mark_Pasted(decoder, out, out.size() - 1);
}

void Feed_Ground(InputDecoderRec& decoder, std::uint8_t b, std::vector<InputEventRec>& out) {
  const std::size_t first = out.size();
  if (b == EscChar) {
    Enter_State(decoder, DecodeState::Escape);
  } else if (b >= 0x80) {
    Start_Utf8(decoder, b);
  } else if (Is_Printable(b)) {
    Emit_Printable(out, b);
  } else if (!decoder.InPaste) {
    Emit_Control(out, b);  // pasted control bytes are dropped
  }
  Mark_Pasted(decoder, out, first);
}

void Feed_Escape(InputDecoderRec& decoder, std::uint8_t b, std::vector<InputEventRec>& out) {
  if (b == '[') {
    Enter_State(decoder, DecodeState::Csi);
    return;
  }
  if (decoder.InPaste) {
    Abandon_And_Refeed(decoder, b, out);  // a pasted ESC is a control byte: dropped
    return;
  }
  switch (b) {
    case 'O':
      Enter_State(decoder, DecodeState::Ss3);
      return;
    case 'P':
    case ']':
    case '_':
      Enter_State(decoder, DecodeState::String);
      decoder.StringIntroducer = b;
      return;
    case EscChar:
      Enter_State(decoder, DecodeState::EscapeEscape);
      return;
    case 0x09:
      To_Ground(decoder);
      Emit_Key(out, StrokeShiftTab.Plain);
      return;
    case 0x03:
    case 0x1A:
      Abandon_And_Refeed(decoder, b, out);  // Break and suspend are never lost
      return;
    default:
      break;
  }
  To_Ground(decoder);
  Emit_Alt_Key(out, b);
}

// ESC ESC followed by [ or O is Alt with a key; otherwise the two are one Esc.
void Feed_Escape_Escape(InputDecoderRec& decoder, std::uint8_t b, std::vector<InputEventRec>& out) {
  if (b == '[' || b == 'O') {
    Enter_State(decoder, b == '[' ? DecodeState::Csi : DecodeState::Ss3);
    decoder.AltPrefix = true;
    return;
  }
  To_Ground(decoder);
  Emit_Key(out, KeystrokeRec{EscChar, ScanEsc});
  Feed_Byte(decoder, b, out);
}

void Finish_Sequence(InputDecoderRec& decoder, std::uint8_t final,
                     std::vector<InputEventRec>& out) {
  const DecodeState state = decoder.State;
  if (!decoder.Overflowed) {
    if (state == DecodeState::Csi) Dispatch_Csi(decoder, out, final);
    if (state == DecodeState::Ss3) Dispatch_Ss3(decoder, out, final);
    if (state == DecodeState::CsiBracket) Dispatch_Csi_Bracket(decoder, out, final);
  }
  To_Ground(decoder);
}

bool Body_Is_Digits(const InputDecoderRec& decoder) {
  if (decoder.BodyCount == 0 || decoder.Overflowed) return false;
  for (std::size_t i = 0; i < decoder.BodyCount; ++i) {
    if (!Is_Digit(decoder.Body[i])) return false;
  }
  return true;
}

void Feed_Csi(InputDecoderRec& decoder, std::uint8_t b, std::vector<InputEventRec>& out) {
  const bool first = decoder.BodyCount == 0 && !decoder.Overflowed;
  if (first && b == '[') {
    Enter_State(decoder, DecodeState::CsiBracket);
  } else if (first && b == 'M') {
    Enter_State(decoder, DecodeState::X10Mouse);
  } else if (b == '$' && Body_Is_Digits(decoder)) {
    Finish_Sequence(decoder, b, out);  // rxvt's Shift suffix ends the sequence
  } else if (Is_Param_Byte(b) || Is_Intermediate_Byte(b)) {
    Keep_Body_Byte(decoder, b);
  } else if (Is_Final_Byte(b)) {
    Finish_Sequence(decoder, b, out);
  } else {
    Abandon_And_Refeed(decoder, b, out);
  }
}

void Feed_Ss3(InputDecoderRec& decoder, std::uint8_t b, std::vector<InputEventRec>& out) {
  if (Is_Param_Byte(b)) {
    Keep_Body_Byte(decoder, b);
  } else if (Is_Final_Byte(b)) {
    Finish_Sequence(decoder, b, out);
  } else {
    Abandon_And_Refeed(decoder, b, out);
  }
}

void Feed_Csi_Bracket(InputDecoderRec& decoder, std::uint8_t b, std::vector<InputEventRec>& out) {
  if (Is_Final_Byte(b)) {
    Finish_Sequence(decoder, b, out);
  } else {
    Abandon_And_Refeed(decoder, b, out);
  }
}

// The three bytes after ESC [ M are raw values, whatever they are.
void Feed_X10(InputDecoderRec& decoder, std::uint8_t b, std::vector<InputEventRec>& out) {
  decoder.Body[decoder.BodyCount++] = b;
  if (decoder.BodyCount < 3) return;
  if (!decoder.InPaste) Dispatch_X10_Mouse(decoder, out, decoder.Body);
  To_Ground(decoder);
}

// The reply to DECRQSS for the cursor style: "1$r" (0 from older xterms),
// the style and " q".
void Take_Cursor_Style_Reply(InputDecoderRec& decoder, const char* body, std::size_t count) {
  if (count != 6 || (body[0] != '0' && body[0] != '1') || std::memcmp(body + 1, "$r", 2) != 0 ||
      !Is_Digit(body[3]) || body[3] > '6' || std::memcmp(body + 4, " q", 2) != 0) {
    return;
  }
  decoder.Replies.CursorStyle = static_cast<std::uint8_t>(body[3] - '0');
}

// The reply to OSC 12 ; ? : "12;" and a colour. It is sent back to the
// terminal at the end, so only the plain forms of a colour are kept.
void Take_Cursor_Colour_Reply(InputDecoderRec& decoder, const char* body, std::size_t count) {
  if (count < 4 || std::memcmp(body, "12;", 3) != 0) return;
  const char* colour = body + 3;
  const std::size_t length = count - 3;
  if (length >= MaxColourReply) return;
  const bool rgb = length > 4 && std::memcmp(colour, "rgb:", 4) == 0;
  if (!rgb && colour[0] != '#') return;
  for (std::size_t i = rgb ? 4 : 1; i < length; ++i) {
    const char c = colour[i];
    if (Hex_Value(static_cast<std::uint8_t>(c)) < 0 && !(rgb && c == '/')) return;
  }
  std::memcpy(decoder.Replies.CursorColour, colour, length);
  decoder.Replies.CursorColour[length] = '\0';
}

void Finish_String(InputDecoderRec& decoder) {
  const char* body = reinterpret_cast<const char*>(decoder.Body);
  if (!decoder.Overflowed && decoder.StringIntroducer == 'P') {
    Take_Cursor_Style_Reply(decoder, body, decoder.BodyCount);
  }
  if (!decoder.Overflowed && decoder.StringIntroducer == ']') {
    Take_Cursor_Colour_Reply(decoder, body, decoder.BodyCount);
  }
  To_Ground(decoder);
}

// A device, operating system or application string runs to its ST (ESC \)
// or BEL; only the terminal's replies to the start-up questions mean
// anything. Ctrl-C and Ctrl-Z end it, so that a stray introducer cannot
// swallow them.
void Feed_String(InputDecoderRec& decoder, std::uint8_t b, std::vector<InputEventRec>& out) {
  if (b == 0x07) {
    Finish_String(decoder);
  } else if (b == EscChar) {
    decoder.State = DecodeState::StringEscape;
  } else if (b == 0x03 || b == 0x1A) {
    Abandon_And_Refeed(decoder, b, out);
  } else {
    Keep_Body_Byte(decoder, b);
  }
}

void Feed_String_Escape(InputDecoderRec& decoder, std::uint8_t b, std::vector<InputEventRec>& out) {
  if (b == '\\') {
    Finish_String(decoder);
    return;
  }
  // Any other ESC ends the string unfinished and starts a sequence of its own.
  To_Ground(decoder);
  Enter_State(decoder, DecodeState::Escape);
  Feed_Byte(decoder, b, out);
}

void Feed_Byte(InputDecoderRec& decoder, std::uint8_t b, std::vector<InputEventRec>& out) {
  switch (decoder.State) {
    case DecodeState::Ground:
      Feed_Ground(decoder, b, out);
      return;
    case DecodeState::Escape:
      Feed_Escape(decoder, b, out);
      return;
    case DecodeState::EscapeEscape:
      Feed_Escape_Escape(decoder, b, out);
      return;
    case DecodeState::Csi:
      Feed_Csi(decoder, b, out);
      return;
    case DecodeState::CsiBracket:
      Feed_Csi_Bracket(decoder, b, out);
      return;
    case DecodeState::Ss3:
      Feed_Ss3(decoder, b, out);
      return;
    case DecodeState::X10Mouse:
      Feed_X10(decoder, b, out);
      return;
    case DecodeState::String:
      Feed_String(decoder, b, out);
      return;
    case DecodeState::StringEscape:
      Feed_String_Escape(decoder, b, out);
      return;
    case DecodeState::Utf8:
      Feed_Utf8(decoder, b, out);
      return;
  }
}

}  // namespace

void Decoder_Reset(InputDecoderRec& decoder) { decoder = InputDecoderRec{}; }

void Decoder_Feed(InputDecoderRec& decoder, const std::uint8_t* bytes, std::size_t count,
                  std::vector<InputEventRec>& out) {
  if (bytes == nullptr) return;
  for (std::size_t i = 0; i < count; ++i) Feed_Byte(decoder, bytes[i], out);
}

int Decoder_Wait_Ms(const InputDecoderRec& decoder) {
  // The terminal's reply may come in pieces, however far apart: what has
  // begun is its beginning, never an Esc and text.
  if (decoder.RepliesExpected && decoder.State != DecodeState::Ground) return ReplyPieceWaitMs;
  switch (decoder.State) {
    case DecodeState::Ground:
      return decoder.InPaste ? UnfinishedWaitMs : -1;
    case DecodeState::Escape:
      return decoder.InPaste ? UnfinishedWaitMs : LoneEscWaitMs;
    case DecodeState::EscapeEscape:
      return LoneEscWaitMs;
    default:
      return UnfinishedWaitMs;
  }
}

void Decoder_Expire(InputDecoderRec& decoder, std::vector<InputEventRec>& out) {
  const bool loneEsc = (decoder.State == DecodeState::Escape && !decoder.InPaste) ||
                       decoder.State == DecodeState::EscapeEscape;
  To_Ground(decoder);
  decoder.InPaste = false;
  if (loneEsc) Emit_Key(out, KeystrokeRec{EscChar, ScanEsc});
}
