// Prints the bytes that a terminal gets for the 80 frames of the banner's
// wipe. The installer runs on the headless console up to its first screen;
// each frame of video memory that the wipe leaves goes through Render_Frame
// as the terminal backend sends it to xterm-256color on 80 x 25, every frame
// (on a terminal that reads more slowly some are overtaken and never sent).
//
// Two figures: the wipe onto a terminal that already shows the cleared
// console (what the 80 steps themselves cost), and the wipe onto a terminal
// whose contents are unknown, where the first step repaints every cell (the
// program's first screen). Output: one "name value" pair a line.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "console/headless/headless_console.h"
#include "console/terminal/terminal_output.h"
#include "installer/program_frame.h"

namespace {

constexpr int Rows = 25;
constexpr std::size_t WipeFrames = ScreenColumns;

// The console right after its clear, as video memory: what the display
// holds when the wipe begins.
std::vector<std::uint8_t> Cleared_Console() {
  Headless_Start();
  Headless_Run([] {
    Start_Up();
    Clear_Console();
  });
  std::vector<std::uint8_t> video(static_cast<std::size_t>(Rows) * RowBytes);
  for (int row = 1; row <= Rows; ++row) {
    for (int col = 1; col <= ScreenColumns; ++col) {
      const CellRec cell = Headless_Cell(col, row);
      const std::size_t at = static_cast<std::size_t>(row - 1) * RowBytes + (col - 1) * 2;
      video[at] = cell.Char;
      video[at + 1] = cell.Attr;
    }
  }
  return video;
}

// The video memory after each step of the first screen's wipe.
std::vector<std::vector<std::uint8_t>> Wipe_Frames() {
  HeadlessOptions options;
  options.MouseInstalled = true;  // as on the terminal
  Headless_Start(options);
  Headless_Run([] { Run_Installer(); });  // ends waiting for the first key
  return Headless_Frames();
}

struct WipeCostRec {
  std::size_t Total = 0;
  std::size_t Largest = 0;
};

// Renders the frames one after another onto `shown`; the cursor stays at
// the top-left, where the console's clear leaves it.
WipeCostRec Render_Wipe(ShownScreenRec& shown, const std::vector<std::vector<std::uint8_t>>& frames,
                        const RenderOptionsRec& options, int cursorStart, int cursorEnd) {
  WipeCostRec cost;
  std::string out;
  for (std::size_t i = 0; i < WipeFrames; ++i) {
    out.clear();
    Render_Frame(shown, frames[i].data(), Rows, 0, 0, static_cast<std::uint8_t>(cursorStart),
                 static_cast<std::uint8_t>(cursorEnd), options, out);
    cost.Total += out.size();
    if (out.size() > cost.Largest) cost.Largest = out.size();
  }
  return cost;
}

}  // namespace

int main() {
  const std::vector<std::uint8_t> cleared = Cleared_Console();
  const std::vector<std::vector<std::uint8_t>> frames = Wipe_Frames();
  if (frames.size() < WipeFrames) {
    std::fprintf(stderr, "wipe_bytes: the first screen showed %zu wipe frames, not %zu\n",
                 frames.size(), WipeFrames);
    return 1;
  }
  int cursorStart = 0, cursorEnd = 0;
  Headless_Cursor_Shape(cursorStart, cursorEnd);
  // Sixteen colours, UTF-8, erasing in colour, 80 columns: xterm-256color
  // on an 80 x 25 terminal.
  const RenderOptionsRec options{ColourModel::Ansi16, true, false, true, true};

  ShownScreenRec onCleared;
  std::string ignored;
  Render_Frame(onCleared, cleared.data(), Rows, 0, 0, static_cast<std::uint8_t>(cursorStart),
               static_cast<std::uint8_t>(cursorEnd), options, ignored);
  const WipeCostRec wipe = Render_Wipe(onCleared, frames, options, cursorStart, cursorEnd);

  ShownScreenRec unknown;
  const WipeCostRec fresh = Render_Wipe(unknown, frames, options, cursorStart, cursorEnd);

  std::printf("wipe_frames %zu\n", WipeFrames);
  std::printf("wipe_bytes %zu\n", wipe.Total);
  std::printf("wipe_largest_frame %zu\n", wipe.Largest);
  std::printf("wipe_fresh_bytes %zu\n", fresh.Total);
  return 0;
}
