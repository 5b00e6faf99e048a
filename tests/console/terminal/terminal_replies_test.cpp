// The terminal's replies to the questions the program asks: kept for the
// session, counted as receipts, and never typed.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "console/terminal/terminal_input.h"
#include "console/terminal/terminal_modes.h"
#include "tests/console/terminal/decoder_test_support.h"

namespace {

using namespace vn_test;

// The terminal's replies to the start-up questions type nothing, and only
// plain colours are kept: the colour is sent back to the terminal at the end.
TEST(TerminalInputTest, TheTerminalsRepliesAreKeptAndTypeNothing) {
  struct Case {
    std::string Bytes;
    int Style;
    const char* Colour;
    bool Attributes;
  };
  const Case cases[] = {
      {"\x1bP1$r6 q\x1b\\", 6, "", false},
      {"\x1bP0$r2 q\x1b\\", 2, "", false},  // older xterms reply with 0
      {"\x1bP1$r q\x1b\\", 0, "", false},   // no style in it
      {"\x1bP1$r7 q\x1b\\", 0, "", false},  // no such style
      {"\x1bP1$r6 m\x1b\\", 0, "", false},  // the reply to another question
      {"\x1b]12;rgb:ffff/0000/ffff\x1b\\", 0, "rgb:ffff/0000/ffff", false},
      {"\x1b]12;#ff00ff\a", 0, "#ff00ff", false},
      {"\x1b]12;rgb:ff;00\x1b\\", 0, "", false},  // not a plain colour
      {"\x1b]12;magenta\x1b\\", 0, "", false},
      {"\x1b]12;rgb:" + std::string(40, 'f') + "\x1b\\", 0, "", false},  // too long
      {"\x1b]11;rgb:0000/0000/0000\x1b\\", 0, "", false},                // the background colour
      {"\x1b_12;#ff00ff\x1b\\", 0, "", false},                           // not an OSC
      {"\x1b[?64;1;2;6;22c", 0, "", true},
      {"\x1b[?6c", 0, "", true},
      {"\x1bP1$r4 q\x1b\\\x1b]12;#00ff00\x1b\\\x1b[?1;2c", 4, "#00ff00", true},
  };
  for (const Case& c : cases) {
    InputDecoderRec decoder;
    std::vector<InputEventRec> out;
    Feed(decoder, c.Bytes + "z", out);
    const std::string label = testing::PrintToString(c.Bytes);
    EXPECT_EQ(Describe(out), Keys{Key('z', 44)}) << label;
    EXPECT_EQ(decoder.Replies.CursorStyle, c.Style) << label;
    EXPECT_STREQ(decoder.Replies.CursorColour, c.Colour) << label;
    EXPECT_EQ(decoder.Replies.AttributesSeen, c.Attributes) << label;
    EXPECT_EQ(decoder.Replies.AttributesReplies, c.Attributes ? 1u : 0u) << label;
  }
}

// While the program waits for a reply, the reply may come in pieces
// with any gap: cut after any of its bytes, the rest coming 500 ms later,
// it still types nothing (a wait that ran out would make its ESC the Esc
// key and the rest text in a field) and is still counted.
TEST(TerminalInputTest, AnReplyInPiecesTypesNothingWhileRepliesAreExpected) {
  const std::string replies[] = {
      "\x1b[?62;22c",
      "\x1bP1$r4 q\x1b\\",
      "\x1b]12;rgb:ffff/0000/ffff\x1b\\",
      "\x1bP1$r4 q\x1b\\\x1b]12;#00ff00\x07\x1b[?1;2c",
  };
  constexpr int GapMs = 500;
  for (const std::string& reply : replies) {
    for (std::size_t cut = 1; cut < reply.size(); ++cut) {
      InputDecoderRec decoder;
      decoder.RepliesExpected = true;
      std::vector<InputEventRec> out;
      Feed(decoder, reply.substr(0, cut), out);
      // The caller waits what the decoder asks, and expires it if the gap is longer.
      const int wait = Decoder_Wait_Ms(decoder);
      if (wait >= 0 && wait <= GapMs) Decoder_Expire(decoder, out);
      Feed(decoder, reply.substr(cut) + "z", out);
      const std::string label = testing::PrintToString(reply) + " cut at " + std::to_string(cut);
      EXPECT_EQ(Describe(out), Keys{Key('z', 44)}) << label;
      const bool attributes = reply.back() == 'c';
      EXPECT_EQ(decoder.Replies.AttributesReplies, attributes ? 1u : 0u) << label;
    }
  }
  // Every byte apart, each gap as long.
  InputDecoderRec decoder;
  decoder.RepliesExpected = true;
  std::vector<InputEventRec> out;
  for (const char byte : replies[3]) {
    Feed(decoder, std::string(1, byte), out);
    const int wait = Decoder_Wait_Ms(decoder);
    if (wait >= 0 && wait <= GapMs) Decoder_Expire(decoder, out);
  }
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(decoder.Replies.AttributesReplies, 1u);
  EXPECT_EQ(decoder.Replies.CursorStyle, 4);
}

// With no reply expected an Esc is still quick.
TEST(TerminalInputTest, ALoneEscIsQuickWhenNoReplyIsExpected) {
  InputDecoderRec decoder;
  std::vector<InputEventRec> out;
  Feed(decoder, "\x1b", out);
  EXPECT_EQ(Decoder_Wait_Ms(decoder), LoneEscWaitMs);
  decoder.RepliesExpected = true;
  EXPECT_GT(Decoder_Wait_Ms(decoder), 500);
}

// The replies to DECRQM about the modes the program changes are kept, in
// the order of ChangedModes; replies about other modes, or that are not
// whole, are not; the first device attributes are kept to be told.
TEST(TerminalInputTest, TheModeRepliesAreKeptForTheChangedModes) {
  struct Case {
    const char* Bytes;
    std::size_t Index;  // into ChangedModes
    std::uint8_t State;
  };
  const Case cases[] = {
      {"[?7;1$y", 0, ModeSet},        {"[?25;2$y", 1, ModeReset}, {"[?1036;0$y", 2, 0},
      {"[?2004;2$y", 3, ModeReset},   {"[?1006;4$y", 7, 4},       {"[?1000;3$y", 4, 3},
      {"[?1;1$y", 0, ModeNotReplied},  // cursor keys: not a changed mode
      {"[?7;5$y", 0, ModeNotReplied},  // no such state
      {"[?7;1y", 0, ModeNotReplied},   // no '$'
      {"[7;1$y", 0, ModeNotReplied},   // an ANSI mode
  };
  for (const Case& c : cases) {
    InputDecoderRec decoder;
    std::vector<InputEventRec> out;
    Feed(decoder, std::string(c.Bytes) + "z", out);
    EXPECT_EQ(Describe(out), Keys{Key('z', 44)}) << c.Bytes;
    for (std::size_t i = 0; i < ChangedModeCount; ++i) {
      EXPECT_EQ(decoder.Replies.Modes[i], i == c.Index ? c.State : ModeNotReplied)
          << c.Bytes << " mode " << ChangedModes[i];
    }
  }
  InputDecoderRec decoder;
  std::vector<InputEventRec> out;
  Feed(decoder, "[?64;1;22c[?6c", out);
  EXPECT_STREQ(decoder.Replies.Attributes, "?64;1;22");
}

// Device attributes of any length a terminal sends are kept whole (xterm's
// are 33 characters), and a cursor position report below the first row is
// the repeat's probe answered, no key; on the first row "1;mR" is F3.
TEST(TerminalInputTest, LongAttributesAndCursorReportsAreKept) {
  const std::string xterm = "?64;1;2;6;9;15;16;17;18;21;22;28";
  std::string longest = "?65";
  while (longest.size() + 3 <= MaxSequenceBytes) longest += ";22";
  for (const std::string& told : {xterm, longest}) {
    InputDecoderRec decoder;
    std::vector<InputEventRec> out;
    Feed(decoder, "\x1b[" + told + "cz", out);
    EXPECT_EQ(Describe(out), Keys{Key('z', 44)}) << told.size();
    EXPECT_EQ(std::string(decoder.Replies.Attributes), told) << told.size();
  }
  struct CaseRec {
    const char* Bytes;
    std::uint16_t Column;
    std::uint8_t F3Scan;  // 0: no key
  };
  const CaseRec cases[] = {
      {"\x1b[25;4R", 4, 0},  {"\x1b[25;2R", 2, 0},
      {"\x1b[2;80R", 80, 0}, {"\x1b[1;4R", 0, 106},  // Shift-Alt-F3, not a report
      {"\x1b[R", 0, 61},
  };
  for (const CaseRec& c : cases) {
    InputDecoderRec decoder;
    std::vector<InputEventRec> out;
    Feed(decoder, std::string(c.Bytes) + "z", out);
    EXPECT_EQ(decoder.Replies.PositionColumn, c.Column) << c.Bytes;
    ASSERT_EQ(out.size(), c.F3Scan != 0 ? 2u : 1u) << c.Bytes;
    EXPECT_EQ(out.front().Key.Scan, c.F3Scan != 0 ? c.F3Scan : 44) << c.Bytes;  // F3 or 'z'
  }
}

// Each reply to ESC [ c counts: the output uses them as receipts.
TEST(TerminalInputTest, EveryDeviceAttributesReplyIsCounted) {
  InputDecoderRec decoder;
  std::vector<InputEventRec> out;
  Feed(decoder,
       "\x1b[?62c"
       "a"
       "\x1b[?62c\x1b[?62c",
       out);
  EXPECT_EQ(Describe(out), Keys{Key('a', 30)});
  EXPECT_EQ(decoder.Replies.AttributesReplies, 3u);
}

}  // namespace
