// What the files of the terminal input decoder share: the byte grammar
// (terminal_input.cpp) reads each sequence to its end and hands it, by its
// kind, to the keys (terminal_key_sequences.cpp), the mouse reports
// (terminal_mouse_reports.cpp) or the replies (terminal_replies.cpp).
// Internal to the decoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "console/terminal/terminal_input.h"

constexpr std::uint8_t EscChar = 0x1B;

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
ParamsRec Parse_Params(const std::uint8_t* body, std::size_t count);

// ---------------------------------------------------------------- keys

void Emit_Key(std::vector<InputEventRec>& out, KeystrokeRec key);
void Emit_Printable(std::vector<InputEventRec>& out, std::uint8_t ch);
void Emit_Esc(std::vector<InputEventRec>& out);
void Emit_Shift_Tab(std::vector<InputEventRec>& out);  // ESC Tab
// A control byte outside a sequence: Enter, Tab, Backspace, Ctrl with a
// letter or with one of the keys the PC gives a control code for, and the
// two bytes that stand for events. 0x00 (Ctrl-Space) has no keystroke.
void Emit_Control(std::vector<InputEventRec>& out, std::uint8_t b);
// ESC followed by a letter, digit, minus or equals: Alt with that key.
// Anything else after ESC stands for no key.
void Emit_Alt_Key(std::vector<InputEventRec>& out, std::uint8_t b);
// A CSI sequence with numeric parameters that is no reply: a key, or the
// brackets of a paste.
void Dispatch_Key_Csi(InputDecoderRec& decoder, std::vector<InputEventRec>& out,
                      const ParamsRec& params, std::uint8_t final);
void Dispatch_Ss3(InputDecoderRec& decoder, std::vector<InputEventRec>& out, std::uint8_t final);
// Linux console: ESC [ [ A to ESC [ [ E are F1 to F5.
void Dispatch_Csi_Bracket(InputDecoderRec& decoder, std::vector<InputEventRec>& out,
                          std::uint8_t final);

// ---------------------------------------------------------------- mouse reports

void Dispatch_Sgr_Mouse(InputDecoderRec& decoder, std::vector<InputEventRec>& out,
                        const std::uint8_t* body, std::size_t count, std::uint8_t final);
// The three raw bytes after ESC [ M.
void Dispatch_X10_Mouse(InputDecoderRec& decoder, std::vector<InputEventRec>& out,
                        const std::uint8_t* raw);

// ---------------------------------------------------------------- replies

// The reply to ESC [ c: a receipt for the output before it; the first
// one's parameters are kept to be told.
void Take_Attributes_Reply(TerminalRepliesRec& replies, const std::uint8_t* body,
                           std::size_t count);
// The reply to DECRQM, "?mode;state$", for the modes the program changes.
void Take_Mode_Reply(TerminalRepliesRec& replies, const std::uint8_t* body, std::size_t count);
bool Take_Position_Reply(TerminalRepliesRec& replies, const ParamsRec& params, std::uint8_t final);
// DECRQSS for the cursor style, and OSC 12 for its colour.
void Take_Cursor_Style_Reply(TerminalRepliesRec& replies, const char* body, std::size_t count);
void Take_Cursor_Colour_Reply(TerminalRepliesRec& replies, const char* body, std::size_t count);
