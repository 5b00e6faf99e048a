// The keystroke the BIOS gives for each key of the PC keyboard, with Shift,
// Ctrl and Alt, from the console's key events: the extended keys by their
// scan code, characters by the character the console made of them.
#include "console/windows/windows_keys.h"

#include "console/pc/console_backend.h"
#include "console/pc/pc_keys.h"
#include "console/public/char_class.h"

namespace {

constexpr std::uint16_t VirtualShift = 0x10, VirtualControl = 0x11, VirtualMenu = 0x12;
constexpr std::uint16_t VirtualPause = 0x13, VirtualCapital = 0x14, VirtualCancel = 0x03;
constexpr std::uint16_t VirtualLeftWin = 0x5B, VirtualApps = 0x5D;
constexpr std::uint16_t VirtualNumLock = 0x90, VirtualScroll = 0x91;

bool Has(std::uint32_t state, std::uint32_t bits) { return (state & bits) != 0; }

KeyTranslationRec Stroke(std::uint8_t ch, std::uint8_t scan) {
  return KeyTranslationRec{KeyOutcome::Keystroke, KeystrokeRec{ch, scan}};
}
constexpr KeyTranslationRec NoKey{};

bool Is_Modifier_Or_Lock(std::uint16_t vk) {
  return vk == VirtualShift || vk == VirtualControl || vk == VirtualMenu || vk == VirtualCapital ||
         vk == VirtualNumLock || vk == VirtualScroll || vk == VirtualPause ||
         (vk >= VirtualLeftWin && vk <= VirtualApps);
}

// The PC's modifier bits of the console's control-key state.
std::uint8_t Pc_Modifiers(std::uint32_t state) {
  std::uint8_t modifiers = 0;
  if (Has(state, KeyShift)) modifiers |= PcShift;
  if (Has(state, KeyLeftCtrl | KeyRightCtrl)) modifiers |= PcCtrl;
  if (Has(state, KeyLeftAlt | KeyRightAlt)) modifiers |= PcAlt;
  return modifiers;
}

// The keypad's number keys with Num Lock (the console then gives their
// digit or point): the character with the keypad's scan code.
bool Is_Keypad_Character(const ConsoleKeyEventRec& event) {
  return !Has(event.State, KeyEnhanced) && event.Scan >= 71 && event.Scan <= 83 &&
         (Is_Digit(static_cast<std::uint8_t>(event.Char)) || event.Char == '.');
}

// The keypad's digit keys, Num Lock on or off (the PC makes a character of
// them with Alt either way).
bool Is_Keypad_Digit_Position(const ConsoleKeyEventRec& event) {
  return !Has(event.State, KeyEnhanced) && event.Scan >= 71 && event.Scan <= 82 &&
         event.Scan != 74 && event.Scan != 78;
}

// Alt with a key of the typing block: letters and the top row have codes of
// their own; with anything else the PC gives nothing.
KeyTranslationRec Alt_Key(std::uint16_t scan) {
  KeyTranslationRec typed{KeyOutcome::Keystroke, {}};
  if (scan <= 0xFF && Alt_Keystroke(static_cast<std::uint8_t>(scan), typed.Key)) return typed;
  if (scan == ScanBackspace) return Stroke(0, ScanBackspace);
  if (scan == ScanSpace) return Stroke(' ', ScanSpace);
  return NoKey;
}

// Ctrl with a key of the typing block: the control codes the PC has.
KeyTranslationRec Ctrl_Key(const ConsoleKeyEventRec& event) {
  KeyTranslationRec typed{KeyOutcome::Keystroke, {}};
  if (event.Scan <= 0xFF && Ctrl_Keystroke(static_cast<std::uint8_t>(event.Scan), typed.Key)) {
    return typed;
  }
  const std::uint16_t ch = event.Char;
  if (ch == 3) return KeyTranslationRec{KeyOutcome::Break, KeystrokeRec{3, 0}};
  if (ch >= 1 && ch <= 26) {
    const std::uint8_t letterScan = Letter_Scan(static_cast<std::uint8_t>('a' + ch - 1));
    return Stroke(static_cast<std::uint8_t>(ch),
                  event.Scan != 0 ? static_cast<std::uint8_t>(event.Scan) : letterScan);
  }
  return NoKey;
}

// A character the console made of the key: what the PC could type keeps
// the key's scan code; anything beyond ASCII is untypable.
KeyTranslationRec Character_Key(const ConsoleKeyEventRec& event) {
  const std::uint16_t ch = event.Char;
  if (ch >= 0xD800 && ch <= 0xDBFF) return NoKey;  // the first half of a pair: its second counts
  if (ch > LastPrintable) return KeyTranslationRec{KeyOutcome::Keystroke, UntypableKeystroke};
  if (!Is_Printable(static_cast<std::uint8_t>(ch))) return NoKey;
  const auto byte = static_cast<std::uint8_t>(ch);
  // Typed characters that came with no key (a paste, another program's
  // input) get the US keyboard's key for them.
  const bool ownKey = event.Scan != 0 && event.Scan < ScanF11;
  return Stroke(
      byte, ownKey ? static_cast<std::uint8_t>(event.Scan) : PrintableScan[byte - FirstPrintable]);
}

}  // namespace

KeyTranslationRec Translate_Key_Event(const ConsoleKeyEventRec& event, KeyTypingRec& typing) {
  // Alt let go after digits on the keypad: the character they made.
  if (!event.Down) {
    if (event.VirtualKey != VirtualMenu) return NoKey;
    const bool made = typing.AltDigits && event.Char != 0;
    typing = KeyTypingRec{};
    if (!made) return NoKey;
    ConsoleKeyEventRec character = event;
    character.Scan = 0;  // typed by no key of its own: the US keyboard's key for it
    return Character_Key(character);
  }
  // Ctrl-Break as a key (where the console gives no break event for it).
  if (event.VirtualKey == VirtualCancel) return KeyTranslationRec{KeyOutcome::Break, {3, 0}};
  const std::uint32_t state = event.State;
  const bool alt = Has(state, KeyLeftAlt | KeyRightAlt);
  if (event.VirtualKey == VirtualMenu && !typing.AltHeld) typing = KeyTypingRec{true, false};
  if (alt && Is_Keypad_Digit_Position(event)) typing.AltDigits = true;
  if (Is_Modifier_Or_Lock(event.VirtualKey)) return NoKey;
  const bool ctrl = Has(state, KeyLeftCtrl | KeyRightCtrl);
  // AltGr (right Alt with left Ctrl) types the third character of a key.
  const bool altGraph = Has(state, KeyRightAlt) && Has(state, KeyLeftCtrl) && event.Char != 0;
  if (altGraph) return Character_Key(event);

  const std::uint16_t scan = event.Scan;
  KeyTranslationRec typed{KeyOutcome::Keystroke, {}};
  const bool functionKey = scan >= ScanF1 && scan <= ScanF10;
  if (functionKey && event.Char == 0 &&
      Extended_Keystroke(static_cast<std::uint8_t>(scan), Pc_Modifiers(state), typed.Key)) {
    return typed;
  }
  if (Is_Keypad_Character(event)) {
    if (alt) return NoKey;  // Alt with keypad digits makes a character, given as Alt goes up
    return Stroke(static_cast<std::uint8_t>(event.Char), static_cast<std::uint8_t>(scan));
  }
  if (!functionKey && scan <= 0xFF &&
      Extended_Keystroke(static_cast<std::uint8_t>(scan), Pc_Modifiers(state), typed.Key)) {
    return typed;
  }
  switch (scan) {
    case ScanEsc:
      return alt ? NoKey : Stroke(0x1B, ScanEsc);
    case ScanTab:
      if (alt || ctrl) return NoKey;
      return Has(state, KeyShift) ? Stroke(0, ScanTab) : Stroke('\t', ScanTab);
    case ScanEnter:
      if (alt) return NoKey;
      return ctrl ? Stroke('\n', ScanEnter) : Stroke('\r', ScanEnter);
    case ScanBackspace:
      if (!alt && !ctrl) return Stroke('\b', ScanBackspace);
      break;
    default:
      break;
  }
  if (alt) return Alt_Key(scan);
  if (ctrl) return Ctrl_Key(event);
  return Character_Key(event);
}

PcInputRec Translate_Mouse_Event(const ConsoleMouseEventRec& event) {
  PcInputRec mouse;
  mouse.Kind = PcInputKind::Mouse;
  const bool buttonDown = Has(event.Buttons, ConsoleLeftButton | ConsoleRightButton);
  mouse.Press = (event.Flags & ~ConsoleDoubleClick) == 0 && buttonDown;
  if (Has(event.Flags, ConsoleMouseWheeled | ConsoleMouseHWheeled)) return mouse;
  mouse.HasCell = true;
  mouse.Col = event.Col;
  mouse.Row = event.Row;
  const std::uint32_t bits[2] = {ConsoleLeftButton, ConsoleRightButton};
  for (int button = 0; button < 2; ++button) {
    mouse.Buttons[button] =
        Has(event.Buttons, bits[button]) ? PcButtonChange::Down : PcButtonChange::Up;
  }
  return mouse;
}
