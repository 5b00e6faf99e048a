// Whole streams as terminals send them, keys, mouse reports and pastes
// mixed: each decodes to its events however it is cut into reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/terminal/terminal_input.h"
#include "tests/console/terminal/decoder_test_support.h"

namespace {

using namespace vn_test;

std::string Mouse(const char* button, const char* what, int col, int row) {
  return std::string("mouse ") + button + " " + what + " " + std::to_string(col) + "," +
         std::to_string(row);
}

// ---------------------------------------------------------------- per-terminal streams

struct StreamCase {
  const char* Terminal;
  std::string Bytes;
  Keys Expected;
};

// Forms that the reference table does not hold: konsole (its keytab), the
// modifier and Alt forms of rxvt and the Linux console, GNU screen's doubled
// Esc, mouse reports and pastes.
std::vector<StreamCase> Stream_Cases() {
  return {
      {"konsole",
       "\x1b[A\x1bOB\x1b[H\x1b[F\x1bO2P\x1bO5Q\x1bO3R\x1b[1;5H\x1b[1;6D\x1b[1;7D\x1b[1;2A\x7f\x1bx",
       {Ext(72), Ext(80), Ext(71), Ext(79), Ext(84), Ext(95), Ext(106), Ext(119), Ext(115), Ext(75),
        Ext(72), Key(8, 14), Ext(45)}},
      {"xterm",
       "\x1b[1;5P\x1b[1;3D\x1b[2;5~\x1b[3;2~\x1b[Z\x1b\t",
       {Ext(94), Ext(75), Ext(82), Ext(83), Ext(15), Ext(15)}},
      {"rxvt",
       "\x1b[23$\x1b[24^\x1b[2^\x1b[3$\x1b[11^\x1b[25~\x1b[34~\x1b[25^\x1b[23@\x1b[7$\x1b[a"
       "\x1bOb\x1b\x1b[11~\x1b\x1b[D\x1b\x1bOd\x1b[5^\x1b[6^\x1b[7^\x1b[8^",
       {Ext(135), Ext(138), Ext(82), Ext(83), Ext(94), Ext(86), Ext(93), Ext(96), Ext(137), Ext(71),
        Ext(72), Ext(80), Ext(104), Ext(75), Ext(75), Ext(132), Ext(118), Ext(119), Ext(117)}},
      {"linux",
       "\x1b[[A\x1b[[E\x1b[23~\x1b\ta\x1b[G",
       {Ext(59), Ext(63), Ext(133), Ext(15), Key('a', 30)}},
      {"gnome-terminal", "\x1bO1;2P\x1b[1;5C\x1b[15;5~", {Ext(84), Ext(116), Ext(98)}},
      {"kitty",
       "\x1b[1;5D\x1b[1;6C\x1b[24;3~\x1b"
       "d",
       {Ext(115), Ext(116), Ext(140), Ext(32)}},
      {"iterm2",
       "\x1b[1;2Q\x1b[1;9D\x1b"
       "d\x1b[1;5F",
       {Ext(85), Ext(75), Ext(32), Ext(117)}},
      {"macos-terminal", "\x1bOP\x1b[1;5D\x1b[3~\x1b[Z", {Ext(59), Ext(115), Ext(83), Ext(15)}},
      {"windows-terminal",
       "\x1b[1;5A\x1b[1;2D\x1b[21;2~\x1b[5;5~\r",
       {Ext(72), Ext(75), Ext(93), Ext(132), Key(13, 28)}},
      {"tmux", "\x1b[1;5D\x1b[1~\x1b[4~\x1b\x1b[A", {Ext(115), Ext(71), Ext(79), Ext(72)}},
      {"screen",
       "\x1b\x1bq\x1b[1~\x1b\x1b\x1bOA",
       {Key(27, 1), Key('q', 16), Ext(71), Key(27, 1), Ext(72)}},
      {"putty", "\x1b[11~\x1bOD\x1b[1~\x1b[4~", {Ext(59), Ext(75), Ext(71), Ext(79)}},
      // SGR mouse: button 0 left, 1 middle, 2 right; +32 motion; 64 and 65 the wheel.
      {"xterm mouse (SGR)",
       "\x1b[<0;10;5M\x1b[<0;10;5m\x1b[<2;1;1M\x1b[<2;1;1m\x1b[<1;80;25M\x1b[<32;12;6M"
       "\x1b[<35;40;13M\x1b[<64;10;5M\x1b[<65;10;5M\x1b[<16;3;4M\x1b[<0;300;200M",
       {Mouse("left", "press", 9, 4), Mouse("left", "release", 9, 4), Mouse("right", "press", 0, 0),
        Mouse("right", "release", 0, 0), Mouse("middle", "press", 79, 24),
        Mouse("left", "motion", 11, 5), Mouse("middle", "release", 39, 12),
        Mouse("none", "motion", 39, 12), Mouse("left", "press", 2, 3),
        Mouse("left", "press", 299, 199)}},
      // A motion report that contradicts the buttons held lets go of them
      // first: xterm.js after a right click whose release the browser's
      // context menu took (motion with no button); motion naming the right
      // button while the left, which would be named first, is held. A press
      // while another button is held leaves both held.
      {"a release that never came (xterm.js)",
       "\x1b[<2;41;12M\x1b[<35;41;12Md\x1b[<0;5;5M\x1b[<34;6;5M\x1b[<2;7;5m\x1b[<2;7;5M"
       "\x1b[<0;7;5M\x1b[<32;8;5M\x1b[<35;9;5M\x1b[<0;9;5m",
       {Mouse("right", "press", 40, 11), Mouse("right", "release", 40, 11),
        Mouse("none", "motion", 40, 11), Key('d', 32), Mouse("left", "press", 4, 4),
        Mouse("left", "release", 5, 4), Mouse("right", "motion", 5, 4),
        Mouse("right", "release", 6, 4), Mouse("right", "press", 6, 4),
        Mouse("left", "press", 6, 4), Mouse("left", "motion", 7, 4), Mouse("left", "release", 8, 4),
        Mouse("right", "release", 8, 4), Mouse("none", "motion", 8, 4),
        Mouse("left", "release", 8, 4)}},
      // X10 mouse: three bytes, each value + 32; button 3 a release.
      {"xterm mouse (X10)",
       std::string("\x1b[M") + char(32 + 0) + char(32 + 10) + char(32 + 5) + "\x1b[M" +
           char(32 + 3) + char(32 + 10) + char(32 + 5) + "\x1b[M" + char(32 + 2) + char(33) +
           char(33) + "\x1b[M" + char(32 + 64) + char(40) + char(40) + "\x1b[M" + char(32 + 32) +
           char(255) + char(32 + 25) + "\x1b[M" + char(32 + 1) + '\x1b' + char(40) + "z",
       {Mouse("left", "press", 9, 4), Mouse("none", "release", 9, 4), Mouse("right", "press", 0, 0),
        Mouse("left", "motion", 222, 24), Key('z', 44)}},
      {"bracketed paste",
       "\x1b[200~h\xc3\xa9\tl\r\nl\x03o\x1b[A\x1b\xe2\x82\xac\xe2\x94\x80!\x1b[201~\r",
       {Key('h', 35), Key(0x7F, 0), Key('l', 38), Key('l', 38), Key('o', 24), Key(0x7F, 0),
        Key(0x7F, 0), Key('!', 2), Key(13, 28)}},
      {"paste of an escape sequence",
       "\x1b[200~\x1b[<0;1;1M\x1b[M!!!\x1bOPa\x1b[201~b",
       {Key('O', 24), Key('P', 25), Key('a', 30), Key('b', 48)}},
      {"ctrl-c and ctrl-z amid sequences",
       "\x1b[1;\x03\x1b]0;title\x1a\x1bP\x03\x1b\x03",
       {"break", "suspend", "break", "break"}},
  };
}

TEST(TerminalInputTest, TerminalStreamsDecodeToTheirKeysAndMouseReports) {
  for (const StreamCase& c : Stream_Cases()) {
    EXPECT_EQ(Decode(c.Bytes), c.Expected) << c.Terminal;
  }
}

TEST(TerminalInputTest, TerminalStreamsDecodeTheSameHoweverTheyAreCut) {
  for (const StreamCase& c : Stream_Cases())
    Expect_Same_At_Every_Cut(c.Bytes, c.Expected, c.Terminal);
}

}  // namespace
