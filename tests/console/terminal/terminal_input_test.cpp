// The decoder's byte grammar: UTF-8, bracketed paste, and every sequence
// read to its end, whether it is known, unknown, cut short or overlong.
#include "console/terminal/terminal_input.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "console/pc/pc_keys.h"
#include "tests/console/terminal/decoder_test_support.h"
#include "tests/support/fixture_tables.h"

namespace {

using namespace vn_test;

std::string Utf8(std::uint32_t cp) {
  std::string s;
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | (cp >> 6));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (cp >> 18));
    s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return s;
}

// Code page 437's upper half shares its codes with the mouse events and the
// extended keys: a typed or pasted character of the code page must never
// reach the PC as its byte, where it would move, erase or finish the form.
TEST(TerminalInputTest, CharactersAbove127AreUntypableWhateverTheyAre) {
  const auto rows = Read_Reference_Table("cp437-unicode.tsv");
  ASSERT_EQ(rows.size(), 256u) << "cp437-unicode.tsv not found or short";
  const std::string untypable = Key(UntypableKeystroke.Char, UntypableKeystroke.Scan);
  for (const auto& fields : rows) {
    ASSERT_GE(fields.size(), 2u);
    const std::uint32_t cp = std::stoul(fields[1].substr(2), nullptr, 16);
    if (cp < 0x80) continue;
    const std::string label = fields[0] + " " + fields[1];
    EXPECT_EQ(Decode(Utf8(cp)), Keys{untypable}) << label;
    EXPECT_EQ(Decode("\x1b[200~" + Utf8(cp) + "\x1b[201~"), Keys{untypable}) << "pasted " << label;
  }
  // Characters the code page does not have are no different.
  for (const std::uint32_t cp : {0xA0u, 0x20ACu, 0x1F600u, 0x263Au}) {
    EXPECT_EQ(Decode(Utf8(cp) + "z"), (Keys{untypable, Key('z', 44)})) << cp;
  }
  // That a form refuses the code is FormsKeys.OnlyPrintableKeysAreTyped's to show.
}

// ---------------------------------------------------------------- what produces nothing

TEST(TerminalInputTest, UnknownSequencesProduceNothingAndTypeNoneOfTheirCharacters) {
  const std::string unknown[] = {
      "\x1b[99~",
      "\x1b[1;5E",
      "\x1b[E",
      "\x1bOE",
      "\x1b[?1;2c",
      "\x1b[>0;95;0c",
      "\x1b[I",
      "\x1b[O",
      "\x1b[2;3;4;5;6~",
      "\x1b[1:5A",
      "\x1b[27;5;9~",
      "\x1bOX",
      "\x1b[[Z",
      "\x1b,",
      "\x1b\x7f",
      "\x1b\r",
      "\x1b[2 q",
      "\x1b[12;40R\x1b[12;40;1R",
      "\x1b[3A",
      "\x1b[<0;0;5M",
      "\x1b[<0;5M",
      "\x1b[<3;5;5m",
      "\x1b[201~",
      "\x1b]11;rgb:0000/0000/0000\a",
      "\x1b]0;title\x1b\\",
      "\x1bP1$r0m\x1b\\",
      "\x1b_Gi=1;OK\x1b\\",
      "\x1b\xc3\xa9",
      std::string("\x1b[M") + char(31) + "!!",
  };
  for (const std::string& bytes : unknown) {
    EXPECT_EQ(Decode(bytes + "z"), Keys{Key('z', 44)}) << testing::PrintToString(bytes);
    Expect_Same_At_Every_Cut(bytes + "z", Keys{Key('z', 44)}, testing::PrintToString(bytes));
  }
}

TEST(TerminalInputTest, TruncatedSequencesWaitAndAreThenDropped) {
  const std::string truncated[] = {
      "\x1b[",    "\x1b[1;5",     "\x1bO",         "\x1bO1;",   "\x1b[<0;10",
      "\x1b[M!",  "\x1b]0;title", "\x1bPdata\x1b", "\x1b[[",    "\xc3",
      "\xe2\x94", "\xf0\x9f\x98", "\x1b\x1b[",     "\x1b[200~", "\x1b[200~ab\x1b[20",
  };
  for (const std::string& bytes : truncated) {
    const std::string label = testing::PrintToString(bytes);
    InputDecoderRec decoder;
    std::vector<InputEventRec> out;
    Feed(decoder, bytes, out);
    const int wait = Decoder_Wait_Ms(decoder);
    EXPECT_GE(wait, 300) << label;
    EXPECT_LE(wait, 500) << label;
    Decoder_Expire(decoder, out);
    EXPECT_EQ(Decoder_Wait_Ms(decoder), -1) << label;
    // Only what a paste had typed before it was cut off.
    const Keys before =
        bytes.find("ab") != std::string::npos ? Keys{Key('a', 30), Key('b', 48)} : Keys{};
    EXPECT_EQ(Describe(out), before) << label;
    out.clear();
    Feed(decoder, "\r", out);  // the decoder is back in its ground state, paste closed
    EXPECT_EQ(Describe(out), Keys{Key(13, 28)}) << label;
  }
}

TEST(TerminalInputTest, InvalidUtf8AndC1ControlsProduceNothing) {
  const std::string invalid[] = {
      "\x80",
      "\xbf",
      "\xc0\xaf",
      "\xc1\xbf",
      "\xe0\x80\xaf",
      "\xed\xa0\x80",
      "\xf0\x80\x80\xaf",
      "\xf4\x90\x80\x80",
      "\xf5\x80\x80\x80",
      "\xff",
      "\xfe",
      "\xc3",
      "\xe2\x82",
      "\xf0\x9f\x98",
      "\xc2\x80",  // a C1 control
      "\xc2\x9f",
      "\xe0\x83\xa9",  // overlong forms of e-acute
      "\xf0\x80\x83\xa9",
  };
  for (const std::string& bytes : invalid) {
    EXPECT_EQ(Decode(bytes + "z"), Keys{Key('z', 44)}) << testing::PrintToString(bytes);
    EXPECT_EQ(Decode("\x1b[200~" + bytes + "z\x1b[201~"), Keys{Key('z', 44)})
        << "pasted " << testing::PrintToString(bytes);
  }
}

TEST(TerminalInputTest, OverlongSequencesAreReadToTheirEndAndDropped) {
  const std::string longCsi = "\x1b[" + std::string(5000, '1') + "~";
  // Del with a long run of zeros for its modifier: longer than the decoder
  // keeps, so dropped like any overlong sequence.
  const std::string paddedDel = "\x1b[3;" + std::string(MaxSequenceBytes + 10, '0') + "~";
  const std::string longMouse = "\x1b[<" + std::string(3000, '0') + "1;1;1M";
  const std::string longOsc = "\x1b]52;c;" + std::string(20000, 'A') + "\a";
  const std::string longDcs = "\x1bP" + std::string(20000, 'q') + "\x1b\\";
  for (const std::string& bytes : {longCsi, paddedDel, longMouse, longOsc, longDcs}) {
    EXPECT_EQ(Decode(bytes + "z"), Keys{Key('z', 44)}) << bytes.substr(0, 4);
    EXPECT_EQ(Decode_In_Pieces(bytes + "z", std::vector<std::size_t>(50, 97)), Keys{Key('z', 44)})
        << bytes.substr(0, 4);
  }
  // A long paste is typed in full.
  const std::string text(10000, 'k');
  EXPECT_EQ(Decode("\x1b[200~" + text + "\x1b[201~"), Keys(text.size(), Key('k', 37)));
}

TEST(TerminalInputTest, APasteThatNeverEndsIsClosedWhenTheWaitRunsOut) {
  InputDecoderRec decoder;
  std::vector<InputEventRec> out;
  Feed(decoder, "\x1b[200~a\r", out);
  EXPECT_EQ(Describe(out), Keys{Key('a', 30)});
  EXPECT_EQ(Decoder_Wait_Ms(decoder), UnfinishedWaitMs);
  Decoder_Expire(decoder, out);
  out.clear();
  Feed(decoder, "\r", out);
  EXPECT_EQ(Describe(out), Keys{Key(13, 28)});
}

TEST(TerminalInputTest, ResetForgetsWhatWasPending) {
  InputDecoderRec decoder;
  std::vector<InputEventRec> out;
  Feed(decoder, "\x1b[200~\x1b[1;", out);
  Decoder_Reset(decoder);
  EXPECT_EQ(Decoder_Wait_Ms(decoder), -1);
  Feed(decoder, "A\r", out);
  EXPECT_EQ(Describe(out), (Keys{Key('A', 30), Key(13, 28)}));
  Decoder_Feed(decoder, nullptr, 10, out);  // no bytes: nothing, no access
  EXPECT_EQ(out.size(), 2u);
}

// Random streams of sequence fragments and bytes: whatever the cut, the same
// events (and no access outside the decoder's buffers, under the sanitizers).
TEST(TerminalInputTest, RandomStreamsDecodeTheSameHoweverTheyAreCut) {
  const std::string pieces[] = {
      "\x1b", "[",      "O",      "1",    ";",     "5",     "~",         "A",         "\x1b[<",
      "M",    "m",      "\a",     "\\",   "\x1b]", "\x1bP", "\xc3",      "\xa9",      "\xe2\x94",
      "\x80", "\x1b[M", "\x03",   "\x1a", "$",     "^",     "\x1b[200~", "\x1b[201~", "a",
      "\r",   "\x7f",   "\x1b[[", "\xf0", "\x9f",  " ",     "\xff",      "2",         "0",
  };
  std::mt19937 random(20240611);
  for (int round = 0; round < 300; ++round) {
    std::string bytes;
    const int count = 1 + static_cast<int>(random() % 60);
    for (int i = 0; i < count; ++i) {
      if (random() % 5 == 0) {
        bytes += static_cast<char>(random() % 256);
      } else {
        bytes += pieces[random() % std::size(pieces)];
      }
    }
    const Keys whole = Decode(bytes);
    std::vector<std::size_t> sizes;
    for (std::size_t total = 0; total < bytes.size();) {
      sizes.push_back(1 + random() % 7);
      total += sizes.back();
    }
    ASSERT_EQ(Decode_In_Pieces(bytes, sizes), whole) << testing::PrintToString(bytes);
  }
}

// The keystrokes a bracketed paste types are marked as pasted, so that the
// paste counts as one action; typed ones around it are not.
TEST(TerminalInputTest, KeystrokesOfABracketedPasteAreMarked) {
  InputDecoderRec decoder;
  std::vector<InputEventRec> out;
  Feed(decoder, "a\x1b[200~bc\xc3\xa9\x1b[201~d", out);
  std::string marks;
  for (const InputEventRec& event : out) marks += event.Pasted ? 'P' : 't';
  EXPECT_EQ(marks, "tPPPt");
}

}  // namespace
