// Mouse reports, SGR and X10: the cell from 0, the button and what
// happened to it, with the releases a terminal left out put back.
#include "console/terminal/terminal_decoding.h"

namespace {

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

}  // namespace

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
