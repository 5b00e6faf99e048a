// The terminal input decoder: the bytes that a terminal in raw mode sends for
// keys, mouse reports and pastes, turned into PC keystrokes (character byte
// and scan code, as the keyboard service hands them over), the Ctrl-Break and
// suspend events, and mouse reports in 0-based cells. The terminal's replies
// to the start-up questions (cursor style and colour, device attributes) are
// kept in the decoder's Replies.
//
// Pure code: no I/O and no clock. The caller feeds whatever bytes a read
// gave; a sequence cut across reads is kept until the rest arrives. When
// Decoder_Wait_Ms says something is pending, the caller waits that long for
// more bytes and calls Decoder_Expire if none came: a lone ESC then becomes
// the Esc key and an unfinished sequence is dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "console/public/pc_console.h"
#include "console/terminal/terminal_modes.h"

enum class InputKind : std::uint8_t { Keystroke, Break, Suspend, Mouse };

// Mouse buttons as reported. MouseNoButton: motion with no button held, or
// an X10 release, which does not say which button went up. A motion report
// whose buttons contradict what earlier reports left held (no button, or a
// button named where a held one would have been named first) comes after
// a release of each such button: a terminal that never reported a release
// (xterm.js, whose browser took it for its context menu) leaves no button
// held once the pointer moves.
constexpr std::uint8_t MouseLeft = 0;
constexpr std::uint8_t MouseRight = 1;
constexpr std::uint8_t MouseMiddle = 2;
constexpr std::uint8_t MouseNoButton = 3;

struct InputEventRec {
  InputKind Kind = InputKind::Keystroke;
  KeystrokeRec Key;     // Keystroke only
  bool Pasted = false;  // Keystroke only: typed by a bracketed paste
  // Mouse only: the cell from 0, the button and what happened to it.
  std::int16_t Col = 0, Row = 0;
  std::uint8_t Button = MouseNoButton;
  bool Press = false, Release = false, Motion = false;
};

// How long to wait for the byte after a lone ESC before it counts as the Esc
// key, and for the rest of an unfinished sequence before it is dropped.
constexpr int LoneEscWaitMs = 40;
constexpr int UnfinishedWaitMs = 400;
// Both, while the program waits for a reply to a question it asked.
constexpr int ReplyPieceWaitMs = 1000;

// The longest sequence body (parameters and intermediates) that is kept.
// Anything longer is still read to its end, then dropped.
constexpr std::size_t MaxSequenceBytes = 512;

// What the terminal replied to the questions asked at start-up. The
// device attributes are kept whole (xterm's are 33 characters), up to the
// longest sequence body the decoder keeps.
constexpr std::size_t MaxColourReply = 32;
constexpr std::size_t MaxAttributesReply = MaxSequenceBytes + 1;
struct TerminalRepliesRec {
  std::uint8_t CursorStyle = 0;              // DECSCUSR 1-6; 0: no reply
  char CursorColour[MaxColourReply] = {};    // "rgb:..." or "#..."; empty: no reply
  bool AttributesSeen = false;               // the primary device attributes, which come last
  std::uint32_t AttributesReplies = 0;       // how many such replies came: the output's receipts
  char Attributes[MaxAttributesReply] = {};  // the first reply's parameters, e.g. "?64;1;22"
  // The column of the last cursor position report (ESC [ row ; col R) on a
  // row below the first (on the first it is a function key); 0: none came.
  std::uint16_t PositionColumn = 0;
  // The DECRQM reply for each of ChangedModes, in its order.
  std::uint8_t Modes[ChangedModeCount] = {ModeNotReplied, ModeNotReplied, ModeNotReplied,
                                          ModeNotReplied, ModeNotReplied, ModeNotReplied,
                                          ModeNotReplied, ModeNotReplied};
};
static_assert(ChangedModeCount == 8, "Modes starts as not answered for each changed mode");

enum class DecodeState : std::uint8_t {
  Ground,
  Escape,        // ESC
  EscapeEscape,  // ESC ESC
  Csi,           // ESC [
  CsiBracket,    // ESC [ [ (Linux console F1-F5)
  Ss3,           // ESC O
  X10Mouse,      // ESC [ M and its three raw bytes
  String,        // ESC P, ESC ], ESC _: up to ST or BEL
  StringEscape,  // ESC inside a string
  Utf8,          // inside a multi-byte character
};

struct InputDecoderRec {
  DecodeState State = DecodeState::Ground;
  bool AltPrefix = false;   // the sequence came after an extra ESC (Alt)
  bool InPaste = false;     // between ESC[200~ and ESC[201~
  bool Overflowed = false;  // the body outgrew Body: drop it at its end
  std::uint8_t Body[MaxSequenceBytes] = {};
  std::size_t BodyCount = 0;
  std::uint32_t CodePoint = 0;  // UTF-8 character so far
  std::uint8_t Utf8Left = 0;    // continuation bytes still to come
  std::uint8_t Utf8Low = 0x80;  // the range the next continuation byte must be in
  std::uint8_t Utf8High = 0xBF;
  std::uint8_t StringIntroducer = 0;  // 'P', ']' or '_' while in a string
  // The buttons (1 << MouseLeft, MouseRight, MouseMiddle) the reports so far
  // have left held: a report that contradicts them releases them first.
  std::uint8_t HeldButtons = 0;
  TerminalRepliesRec Replies;
  // Set by the caller while a question to the terminal has no reply yet.
  bool RepliesExpected = false;
};

void Decoder_Reset(InputDecoderRec& decoder);
// Decodes `count` bytes and appends what they complete to `out`. A null
// `bytes` is taken as no bytes.
void Decoder_Feed(InputDecoderRec& decoder, const std::uint8_t* bytes, std::size_t count,
                  std::vector<InputEventRec>& out);
// -1: nothing pending; LoneEscWaitMs: a lone ESC (or ESC ESC) is pending;
// UnfinishedWaitMs: a sequence, character or paste is unfinished;
// ReplyPieceWaitMs: anything is pending while replies are expected.
int Decoder_Wait_Ms(const InputDecoderRec& decoder);
// The wait ran out without a byte: a lone ESC becomes the Esc key, anything
// unfinished is dropped and an open paste is closed.
void Decoder_Expire(InputDecoderRec& decoder, std::vector<InputEventRec>& out);
