// The terminal input decoder. Bytes go through a small state machine, one at
// a time, so a stream decodes the same however it is cut into reads. Every
// sequence is read to its end by the byte grammar before it is looked up;
// one that is not known produces nothing and none of its bytes are typed.
#include "console/pc/pc_keys.h"
#include "console/public/char_class.h"
#include "console/terminal/terminal_bytes.h"
#include "console/terminal/terminal_decoding.h"

namespace {

// A CSI sequence by its kind: a mouse report, a reply, or a key.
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
  if (!params.Valid || Take_Position_Reply(decoder.Replies, params, final)) return;
  Dispatch_Key_Csi(decoder, out, params, final);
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
  Emit_Key(out, UntypableKeystroke);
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
      Emit_Shift_Tab(out);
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
  Emit_Esc(out);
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
void Finish_String(InputDecoderRec& decoder) {
  const char* body = reinterpret_cast<const char*>(decoder.Body);
  if (!decoder.Overflowed && decoder.StringIntroducer == 'P') {
    Take_Cursor_Style_Reply(decoder.Replies, body, decoder.BodyCount);
  }
  if (!decoder.Overflowed && decoder.StringIntroducer == ']') {
    Take_Cursor_Colour_Reply(decoder.Replies, body, decoder.BodyCount);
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
  if (loneEsc) Emit_Esc(out);
}
