// The terminal's replies to the questions the program asks: device
// attributes (the output's receipts), the modes it changes, the cursor's
// style and colour, and the cursor position.
#include <algorithm>
#include <cstring>

#include "console/public/char_class.h"
#include "console/terminal/terminal_decoding.h"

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

// A cursor position report (ESC [ row ; col R) on a row below the first:
// on the first it is F3 with modifiers. False for anything else.
bool Take_Position_Reply(TerminalRepliesRec& replies, const ParamsRec& params, std::uint8_t final) {
  if (final != 'R' || params.Count != 2 || params.Value[0] <= 1) return false;
  replies.PositionColumn = static_cast<std::uint16_t>(std::min(params.Value[1], 999u));
  return true;
}

void Take_Cursor_Style_Reply(TerminalRepliesRec& replies, const char* body, std::size_t count) {
  if (count != 6 || (body[0] != '0' && body[0] != '1') || std::memcmp(body + 1, "$r", 2) != 0 ||
      !Is_Digit(body[3]) || body[3] > '6' || std::memcmp(body + 4, " q", 2) != 0) {
    return;
  }
  replies.CursorStyle = static_cast<std::uint8_t>(body[3] - '0');
}

// The reply to OSC 12 ; ? : "12;" and a colour. It is sent back to the
// terminal at the end, so only the plain forms of a colour are kept.
void Take_Cursor_Colour_Reply(TerminalRepliesRec& replies, const char* body, std::size_t count) {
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
  std::memcpy(replies.CursorColour, colour, length);
  replies.CursorColour[length] = '\0';
}
