// A repeat (REP) and its character are one unit of the output: checked on
// walks through the installer's screens, with the link's questions cut in
// wherever it may put them.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/terminal/terminal_link.h"
#include "console/terminal/terminal_output.h"
#include "tests/console/terminal/link_simulation.h"
#include "tests/support/terminal_model.h"

namespace {

using namespace vn_test;

// ---------------------------------------------------------------- repeats

// A form's screen as the installer draws them: a double box with a title,
// labelled black fields, the rest blue; `variant` moves things about so that
// each screen of a pass differs.
vn_test::ScreenRec Form_Screen(int variant) {
  vn_test::ScreenRec s(25, 0x17);
  const int top = 1 + variant % 3, bottom = 20 - variant % 4;
  const int left = variant % 2, right = 79 - variant % 3;
  for (int col = left; col <= right; ++col) {
    s.Put(col, top, 0xCD, 0x1E);
    s.Put(col, bottom, 0xCD, 0x1E);
  }
  for (int row = top; row <= bottom; ++row) {
    s.Put(left, row, 0xBA, 0x1E);
    s.Put(right, row, 0xBA, 0x1E);
  }
  s.Put(left, top, 0xC9, 0x1E);
  s.Put(right, top, 0xBB, 0x1E);
  s.Put(left, bottom, 0xC8, 0x1E);
  s.Put(right, bottom, 0xBC, 0x1E);
  const std::string title = "VANTORI SETUP " + std::to_string(variant);
  for (std::size_t i = 0; i < title.size(); ++i) {
    s.Put(30 + static_cast<int>(i), top + 1, static_cast<std::uint8_t>(title[i]), 0x1F);
  }
  for (int field = 0; field < 2 + variant % 3; ++field) {
    const int row = top + 3 + field * 2;
    const std::string label = "Path to MOD files  : ";
    for (std::size_t i = 0; i < label.size(); ++i) {
      s.Put(left + 4 + static_cast<int>(i), row, static_cast<std::uint8_t>(label[i]), 0x1F);
    }
    for (int col = 0; col < 30; ++col) s.Put(left + 26 + col, row, ' ', 0x0F);
  }
  for (int col = 10; col < 70; ++col) s.Put(col, 23, 0xC4, 0x13);  // a rule of single lines
  s.CursorCol0 = left + 26;
  s.CursorRow0 = top + 3;
  return s;
}

// The screens a person sees in `passes` passes of a walk: each form wiped
// in (step k shows the new screen's last k columns at the left), then a
// path typed letter by letter into its first field.
std::vector<vn_test::ScreenRec> Walk_Screens(int passes) {
  std::vector<vn_test::ScreenRec> screens;
  vn_test::ScreenRec shown = Form_Screen(3);
  for (int pass = 0; pass < passes; ++pass) {
    for (int form = 0; form < 4; ++form) {
      const vn_test::ScreenRec next = Form_Screen(form + pass);
      vn_test::ScreenRec step = shown;
      step.Start = 0x20;  // the cursor is hidden in the wipe
      for (int k = 1; k <= 80; k += 1 + (k > 20)) {
        for (int row = 0; row < 25; ++row) {
          for (int col = 0; col < k; ++col) {
            step.Put(col, row, next.Char(80 - k + col, row), next.Attr(80 - k + col, row));
          }
        }
        screens.push_back(step);
      }
      shown = next;
      screens.push_back(shown);
      const std::string typed = "D:\\MODS\\AAAA  B";
      for (std::size_t i = 0; i < typed.size(); ++i) {
        shown.Put(shown.CursorCol0, shown.CursorRow0, static_cast<std::uint8_t>(typed[i]), 0x0F);
        ++shown.CursorCol0;
        // The hint row below the box: dots or a line, as long as the path.
        const std::uint8_t hint = i % 2 == 0 ? 0xFA : 0xC4;
        for (int col = 0; col < 80; ++col) {
          shown.Put(col, 24, col < 4 + static_cast<int>(i) ? hint : ' ', 0x1B);
        }
        screens.push_back(shown);
      }
    }
  }
  return screens;
}

// The renderer's options that repeat: colour erase or not, UTF-8 or ASCII.
struct RepeatSetupRec {
  const char* Name;
  RenderOptionsRec Options;
};
const RepeatSetupRec RepeatSetups[] = {
    {"colour erase", {ColourModel::Ansi16, true, false, true, true, true, false, true}},
    {"no colour erase, ASCII", {ColourModel::Ansi16, false, false, false, true, true, false, true}},
    {"a wider terminal", {ColourModel::TrueColour, true, false, true, false, true, false, true}},
};

// Where in `bytes` a REP follows anything but a graphic character (or
// another REP); npos where none does.
std::size_t Stray_Repeat(std::string_view bytes) {
  bool graphic = false;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b == 0x1b && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      std::size_t j = i + 2;
      while (j < bytes.size() && (static_cast<unsigned char>(bytes[j]) < 0x40 ||
                                  static_cast<unsigned char>(bytes[j]) > 0x7e)) {
        ++j;
      }
      const bool repeat = j < bytes.size() && bytes[j] == 'b';
      if (repeat && !graphic) return i;
      graphic = repeat;
      i = j + 1;
    } else if (b == 0x1b) {
      graphic = false;
      const std::size_t end = bytes.find("\x1b\\", i + 1);
      i = bytes.size() > i + 1 && bytes[i + 1] == ']' && end != std::string::npos ? end + 2 : i + 2;
    } else if (b < 0x20 || b == 0x7f) {
      graphic = false;
      ++i;
    } else {
      graphic = true;
      ++i;
      while (i < bytes.size() && (static_cast<unsigned char>(bytes[i]) & 0xC0) == 0x80) ++i;
    }
  }
  return std::string_view::npos;
}

std::string Around(std::string_view bytes, std::size_t at) {
  const std::size_t from = at > 12 ? at - 12 : 0;
  return testing::PrintToString(std::string(bytes.substr(from, 24)));
}

// Every frame of a walk with the link's first question after it cut at
// every possible place: whatever the budget, a REP goes right after its
// character, and the terminal shows the frame.
TEST(OutputLink, AQuestionNeverComesBetweenACharacterAndItsRepeat) {
  const std::vector<vn_test::ScreenRec> screens = Walk_Screens(1);
  for (const RepeatSetupRec& setup : RepeatSetups) {
    const int width = setup.Options.Width80 ? 80 : 132;
    vn_test::TerminalModelRec term(width, 25);
    term.ColourErase = setup.Options.ColourErase;
    ShownScreenRec shown;
    int repeating = 0;
    for (std::size_t n = 0; n < screens.size(); ++n) {
      const std::string frame = vn_test::Render(shown, screens[n], setup.Options);
      if (frame.find('b') == std::string::npos || Stray_Repeat(frame) != std::string::npos) {
        ASSERT_EQ(Stray_Repeat(frame), std::string::npos) << setup.Name << ": the frame itself";
        term.Feed(frame);
        continue;
      }
      ++repeating;
      for (std::size_t budget = 1; budget <= frame.size(); ++budget) {
        OutputLinkRec link = Started_Link();
        link.Budget = budget;
        Link_Queue(link, frame);
        std::string sent(Link_Next_Chunk(link));
        Link_Taken(link, sent.size(), T0);
        link.Budget = LinkMaxBudget;
        for (std::int64_t now = T0 + 1; !Link_Idle(link); ++now) {
          while (Link_Question_Out(link)) Receipt(link, now);
          const std::string_view chunk = Link_Next_Chunk(link);
          sent += chunk;
          Link_Taken(link, chunk.size(), now);
        }
        const std::size_t stray = Stray_Repeat(sent);
        ASSERT_EQ(stray, std::string::npos) << setup.Name << ", screen " << n << ", budget "
                                            << budget << ": " << Around(sent, stray);
        ASSERT_GT(sent.size(), frame.size()) << "a question went";
        if (budget + 1 < frame.size()) continue;
        vn_test::TerminalModelRec copy = term;
        copy.Feed(sent);
        ASSERT_EQ(vn_test::Mismatch(copy, screens[n], setup.Options), "")
            << setup.Name << ", screen " << n;
      }
      term.Feed(frame);
    }
    EXPECT_GT(repeating, 8) << setup.Name << ": frames with repeats to cut";
  }
}

// Walks of several passes on every link of the matrix, frames made as the
// link is ready (overtaken ones never made), with the questions wherever
// the link puts them: in what reaches the terminal every REP follows its
// character, and the terminal ends with the walk's last screen.
TEST(OutputLink, WalksOnEveryLinkKeepEachRepeatWithItsCharacter) {
  struct CaseRec {
    double Rate;
    std::int64_t RoundTripMs;
  };
  const CaseRec links[] = {{960, 0}, {7000, 0},  {20000, 20}, {20000, 300},
                           {1e6, 0}, {1e6, 100}, {1e7, 0},    {1e5, 400}};
  const std::vector<vn_test::ScreenRec> screens = Walk_Screens(3);
  for (const RepeatSetupRec& setup : RepeatSetups) {
    for (const CaseRec& c : links) {
      const std::string what = std::string(setup.Name) + ", " + std::to_string(c.Rate) +
                               " B/s, round trip " + std::to_string(c.RoundTripMs);
      SimulatedLinkRec line;
      line.BytesPerSecond = c.Rate;
      line.RoundTripMs = c.RoundTripMs;
      line.KeepTaken = true;
      OutputLinkRec link;
      ShownScreenRec shown;
      std::size_t next = 0, drawn = 0;
      std::int64_t now = 0;
      for (; now < 600000 && (drawn < screens.size() || !Link_Idle(link) || line.In_Kernel() > 0 ||
                              Link_Question_Out(link));
           ++now) {
        // A screen every other millisecond, drawn when the link is ready.
        if (now % 2 == 0 && next < screens.size()) ++next;
        if (next > drawn && Link_Ready(link)) {
          std::string frame;
          const vn_test::ScreenRec& s = screens[next - 1];
          Render_Frame(shown, s.Video.data(), s.Rows, s.CursorCol0, s.CursorRow0, s.Start, s.End,
                       setup.Options, frame);
          Link_Queue(link, frame);
          drawn = next;
        }
        line.Flush(link, now);
        line.Tick(now);
        line.Deliver_Replies(link, now);
        Link_Check_Timeout(link, now);
      }
      ASSERT_EQ(drawn, screens.size()) << what;
      const std::size_t stray = Stray_Repeat(line.Taken);
      EXPECT_EQ(stray, std::string::npos) << what << ": " << Around(line.Taken, stray);
      vn_test::TerminalModelRec term(setup.Options.Width80 ? 80 : 132, 25);
      term.ColourErase = setup.Options.ColourErase;
      term.Feed(line.Taken);
      EXPECT_EQ(vn_test::Mismatch(term, screens.back(), setup.Options), "") << what;
      EXPECT_GT(term.Questions, 2) << what << ": the link asked along the way";
      EXPECT_GT(term.Repeats, 2) << what << ": runs were repeated";
    }
  }
}

}  // namespace
