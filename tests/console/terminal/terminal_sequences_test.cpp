// The sequences of the session: the start, the restore that undoes it, and
// where the shell goes on after the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/terminal/terminal_modes.h"
#include "console/terminal/terminal_output.h"
#include "tests/support/terminal_model.h"

namespace {

using namespace vn_test;

// Each DEC private mode sequence (ESC [ ? N;N... final) in a text, in order:
// its final byte and its parameters.
std::vector<std::pair<char, std::vector<std::string>>> Private_Mode_Sequences(
    std::string_view text) {
  std::vector<std::pair<char, std::vector<std::string>>> sequences;
  for (std::size_t at = text.find("\x1b[?"); at != std::string_view::npos;
       at = text.find("\x1b[?", at + 1)) {
    std::size_t end = at + 3;
    while (end < text.size() &&
           (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == ';'))
      ++end;
    if (end >= text.size()) continue;
    std::vector<std::string> params;
    std::stringstream list(std::string(text.substr(at + 3, end - at - 3)));
    for (std::string n; std::getline(list, n, ';');) params.push_back(n);
    sequences.emplace_back(text[end], params);
  }
  return sequences;
}

// The modes a text sets or resets, in order, as "N" or "-N".
std::vector<std::string> Private_Mode_Changes(std::string_view text) {
  std::vector<std::string> changes;
  for (const auto& [final, params] : Private_Mode_Sequences(text)) {
    if (final != 'h' && final != 'l') continue;
    for (const std::string& n : params) changes.push_back(final == 'h' ? n : "-" + n);
  }
  return changes;
}

// The list of an XTSAVE (final 's') or XTRESTORE (final 'r'); empty when none.
std::set<std::string> Saved_Mode_List(std::string_view text, char wanted) {
  std::set<std::string> modes;
  for (const auto& [final, params] : Private_Mode_Sequences(text)) {
    if (final == wanted) modes.insert(params.begin(), params.end());
  }
  return modes;
}

// Everything the start changes is undone at the end, derived from what the
// start sends: a mode added to the start without its undoing fails here.
TEST(Sequences, TheRestoreUndoesEveryModeTheStartChanges) {
  for (const bool linuxConsole : {false, true}) {
    const std::string_view start = Start_Sequence(linuxConsole);
    RestoreInputsRec inputs;
    inputs.LinuxConsole = linuxConsole;
    inputs.ModesSaved = true;
    inputs.CursorColourSet = true;
    const std::string restore = Restore_Sequence(inputs);
    const std::vector<std::string> changed = Private_Mode_Changes(start);
    ASSERT_GE(changed.size(), 7u);
    const std::vector<std::string> undone = Private_Mode_Changes(restore);
    EXPECT_EQ(restore.rfind("\x1b[?2026l", 0), 0u) << "synchronized update ends first";
    EXPECT_NE(restore.find("\x1b[m"), std::string::npos);
    EXPECT_NE(restore.find("\x1b[?25h"), std::string::npos);
    const std::set<std::string> saved = Saved_Mode_List(start, 's');
    for (const std::string& change : changed) {
      const bool on = change[0] != '-';
      const std::string mode = on ? change : change.substr(1);
      const std::string back = on ? "-" + mode : mode;
      // Modes that leave a shell unusable are switched back explicitly, for
      // terminals that cannot restore them; Meta-sends-Escape only comes
      // back as it was.
      const bool explicitBack = mode != "1036";
      if (explicitBack) {
        EXPECT_NE(std::find(undone.begin(), undone.end(), back), undone.end())
            << "mode " << change << (linuxConsole ? " (Linux console)" : "");
      }
      if (!linuxConsole) {
        EXPECT_TRUE(saved.count(mode)) << "mode " << mode << " not saved";
        // Asked about before it changes, for terminals without XTSAVE.
        const std::size_t asked = start.find("\x1b[?" + mode + "$p");
        EXPECT_NE(asked, std::string_view::npos) << "mode " << mode << " not asked about";
        EXPECT_LT(asked, start.find("\x1b[?" + mode + (on ? "h" : "l"))) << "mode " << mode;
        // Its reply is kept, and the end sets it back from that.
        const auto number = static_cast<std::uint16_t>(std::stoi(mode));
        EXPECT_NE(std::find(std::begin(ChangedModes), std::end(ChangedModes), number),
                  std::end(ChangedModes))
            << "mode " << mode << " missing from the modes whose replies are kept";
      }
    }
    if (linuxConsole) {
      EXPECT_TRUE(saved.empty()) << "the Linux console cannot save modes";
      EXPECT_TRUE(Saved_Mode_List(restore, 'r').empty());
      continue;
    }
    // What was saved is restored, after the explicit switching back.
    EXPECT_EQ(Saved_Mode_List(restore, 'r'), saved);
    EXPECT_TRUE(saved.count("25")) << "the frames show and hide the cursor";
    EXPECT_GT(restore.find("\x1b[?7;"), restore.find("\x1b[?2004l"));
    EXPECT_LT(start.find(";1006s"), start.find("\x1b[?7l")) << "saved before they change";
    inputs.ModesSaved = false;  // never saved: nothing to restore from
    EXPECT_TRUE(Saved_Mode_List(Restore_Sequence(inputs), 'r').empty());
  }
  const std::string_view start = Start_Sequence(false);
  for (const char* alternate : {"\x1b[?1049h", "\x1b[?1047h", "\x1b[?47h"}) {
    EXPECT_EQ(start.find(alternate), std::string_view::npos);
  }
  // The cursor keys and the keypad are the user's: the decoder takes both
  // of their forms, so nothing changes them and nothing sets them back.
  for (const bool linuxConsole : {false, true}) {
    for (const char* keys : {"\x1b[?1l", "\x1b[?1h", "\x1b>", "\x1b="}) {
      EXPECT_EQ(Start_Sequence(linuxConsole).find(keys), std::string_view::npos) << keys;
    }
  }
}

// Where the terminal told the state of a mode (DECRQM), the end sets it
// back to that state after switching it off, whether or not XTRESTORE
// works there (VTE, alacritty, st, tmux and xterm.js ignore it); a mode it
// did not tell, or told as permanent or unknown, is left to the switching
// off and XTRESTORE.
TEST(Sequences, EachModeTheTerminalToldComesBackAsItWas) {
  struct Case {
    const char* Label;
    std::uint8_t Modes[ChangedModeCount];
    const char* After;  // what comes after the switching off, before XTRESTORE
  };
  const std::uint8_t none = ModeNotReplied;
  const Case cases[] = {
      {"no answers", {none, none, none, none, none, none, none, none}, ""},
      {"VTE",
       {ModeSet, ModeSet, 0, ModeReset, ModeReset, ModeReset, ModeReset, ModeReset},
       "\x1b[?7h\x1b[?25h\x1b[?2004l\x1b[?1000l\x1b[?1002l\x1b[?1003l\x1b[?1006l"},
      {"a shell that left paste on and wrap off",
       {ModeReset, ModeSet, ModeSet, ModeSet, none, none, none, 4},
       "\x1b[?7l\x1b[?25h\x1b[?1036h\x1b[?2004h"},
      {"a hidden cursor", {none, ModeReset, none, none, 3, none, none, none}, "\x1b[?25l"},
  };
  for (const Case& c : cases) {
    RestoreInputsRec inputs;
    inputs.ModesSaved = true;
    inputs.Modes = c.Modes;
    const std::string restore = Restore_Sequence(inputs);
    const std::size_t off = restore.find("\x1b[?25h") + 6;  // the switching off ends there
    const std::size_t xtrestore = restore.find("\x1b[?7;25;");
    ASSERT_NE(xtrestore, std::string::npos) << c.Label;
    const std::string between = restore.substr(off, xtrestore - off);
    EXPECT_NE(between.find(c.After), std::string::npos)
        << c.Label << ": " << testing::PrintToString(between);
    EXPECT_EQ(Private_Mode_Changes(between).size(), Private_Mode_Changes(c.After).size())
        << c.Label;
    // The cursor's visibility comes last, after XTRESTORE (konsole hides
    // the cursor there): hidden only where the terminal told it was.
    const bool hidden = c.Modes[1] == ModeReset;
    EXPECT_EQ(Private_Mode_Changes(restore.substr(xtrestore)),
              std::vector<std::string>{hidden ? "-25" : "25"})
        << c.Label;
    inputs.ModesSaved = false;  // the start never went out: nothing to give back
    EXPECT_EQ(Restore_Sequence(inputs).find(c.After[0] ? c.After : "\x1b[?7;"), std::string::npos)
        << c.Label;
  }
}

TEST(Sequences, TheCursorGetsBackTheStyleAndColourTheTerminalReported) {
  struct Case {
    std::uint8_t Style;
    const char* Colour;
    bool ColourSet;
    const char* Expected;
    const char* Absent;
    bool Reset = false;  // the terminfo entry has Cr
  };
  const Case cases[] = {
      // Not told (urxvt): never coloured, so nothing to give back, and no
      // reset that urxvt would print part of.
      {6, "", true, "\x1b[6 q", "\x1b]1"},
      {0, "", true, "\x1b[0 q", "\x1b]1"},
      // Not told, but the entry has Cr (tmux): its own colour by the reset.
      {6, "", true, "\x1b[6 q\x1b]112\x1b\\", nullptr, true},
      {2, "#00ff00", true, "\x1b]12;#00ff00\x1b\\", "112", true},
      {2, "rgb:ffff/0000/8080", true, "\x1b[2 q\x1b]12;rgb:ffff/0000/8080\x1b\\", "112"},
      // Told one of the colours the program gives cursors, where there is a
      // reset: perhaps told late, after the program had coloured it.
      {2, "rgb:ffff/ffff/5555", true, "\x1b]112\x1b\\", "\x1b]12;", true},
      {2, "rgb:ff/ff/55", true, "\x1b]112\x1b\\", "\x1b]12;", true},
      {2, "rgb:aaaa/aaaa/aaaa", true, "\x1b]112\x1b\\", "\x1b]12;", true},
      {2, "#FFFF55", true, "\x1b]112\x1b\\", "\x1b]12;", true},
      {2, "rgb:ffff/ffff/5000", true, "\x1b]12;rgb:ffff/ffff/5000\x1b\\", "112", true},
      {2, "rgb:ffff/ffff", true, "\x1b]12;rgb:ffff/ffff\x1b\\", "112", true},      // not a colour
      {2, "rgb:ffff/ffff/5555", true, "\x1b]12;rgb:ffff/ffff/5555\x1b\\", "112"},  // no reset
      {0, "#00ff00", false, "\x1b[0 q", "\x1b]1"},  // never coloured: the colour is left alone
      {9, "", false, "\x1b[0 q", nullptr},          // no such style: the default
  };
  for (const Case& c : cases) {
    RestoreInputsRec inputs;
    inputs.CursorStyle = c.Style;
    inputs.CursorColour = c.Colour;
    inputs.CursorColourSet = c.ColourSet;
    inputs.CursorColourReset = c.Reset;
    const std::string restore = Restore_Sequence(inputs);
    EXPECT_NE(restore.find(c.Expected), std::string::npos) << testing::PrintToString(restore);
    if (c.Absent) {
      EXPECT_EQ(restore.find(c.Absent), std::string::npos) << c.Absent;
    }
  }
  // The start asks for both, and for the device attributes last.
  const std::string_view start = Start_Sequence(false);
  const std::size_t style = start.find("\x1bP$q q\x1b\\");
  const std::size_t colour = start.find("\x1b]12;?\x1b\\");
  const std::size_t attributes = start.find("\x1b[c");
  EXPECT_NE(style, std::string_view::npos);
  EXPECT_NE(colour, std::string_view::npos);
  EXPECT_NE(attributes, std::string_view::npos);
  EXPECT_GT(attributes, style);
  EXPECT_GT(attributes, colour);
  EXPECT_EQ(Start_Sequence(true).find("\x1bP"), std::string_view::npos);
}

// Where the shell goes on after the program: below everything it drew.
TEST(Sequences, TheShellGoesOnBelowWhatTheProgramDrew) {
  struct Case {
    int LowestRow0;  // last row with a character on it; -1 for none
    int CursorCol0, CursorRow0;
    const char* Expected;
    const char* What;
  };
  const Case cases[] = {
      {14, 0, 23, "", "the closing box, cursor already on row 24: it stays"},
      {23, 58, 19, "\x1b[25;1H\x1b[K", "the summary: the free last row"},
      {23, 0, 21, "\x1b[25;1H\x1b[K", "after the run-time error's line end, still inside the box"},
      {24, 30, 7, "\x1b[25;1H\r\n\x1b[K", "an input screen reaches the last row: one line more"},
      {24, 0, 24, "\x1b[25;1H\r\n\x1b[K", "the cursor on the last row, under drawn text"},
      {11, 48, 11, "\x1b[13;1H\x1b[K", "the engine's message on row 12"},
      {-1, 0, 0, "", "nothing drawn, the cursor at the top-left"},
      {-1, 5, 0, "\x1b[2;1H\x1b[K", "nothing drawn, the cursor inside row 1"},
      {3, 0, 30, "\x1b[5;1H\x1b[K", "a cursor off the screen counts for nothing"},
  };
  for (const Case& c : cases) {
    ScreenRec s;
    if (c.LowestRow0 >= 0) s.Put(40, c.LowestRow0, 0xCD, 0x1E);
    char out[32];
    const std::size_t length =
        Leave_Below_Sequence(s.Video.data(), 25, c.CursorCol0, c.CursorRow0, out, sizeof out);
    EXPECT_EQ(std::string(out, length), c.Expected) << c.What;
  }
  // Blanks of any colour, code 0 and 255 are no drawing; a buffer too small
  // for the sequence gets nothing rather than half of it.
  ScreenRec blank(25, 0x1F);
  blank.Put(3, 20, 0, 0x4F);
  blank.Put(4, 20, 0xFF, 0x4F);
  char out[32];
  EXPECT_EQ(Leave_Below_Sequence(blank.Video.data(), 25, 0, 10, out, sizeof out), 0u);
  ScreenRec full;
  full.Put(0, 24, 'x', 0x07);
  EXPECT_EQ(Leave_Below_Sequence(full.Video.data(), 25, 0, 0, out, 5), 0u);
  EXPECT_EQ(Leave_Below_Sequence(full.Video.data(), 0, 0, 0, out, sizeof out), 0u);
}

}  // namespace
