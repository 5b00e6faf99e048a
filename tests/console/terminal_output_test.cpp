// The terminal renderer, checked by feeding what it sends into a small model
// of a terminal and comparing the model's screen with video memory.
#include "console/terminal_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------- reference

// PC colour n as an SGR foreground: ANSI colour (n & 8) | {0,4,2,6,1,5,3,7}[n & 7].
constexpr int ExpectedFore[16] = {30, 34, 32, 36, 31, 35, 33, 37, 90, 94, 92, 96, 91, 95, 93, 97};
// The standard VGA text palette.
constexpr std::uint32_t Vga[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                   0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                   0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// byte -> code point, from the checked code page 437 table.
const std::map<int, char32_t>& Cp437_Reference() {
  // Built once, on the first call, and shared by every test after that. If the file cannot be
  // opened the table stays empty: Utf8GlyphsAreTheReferenceCharacters then stops at its size
  // check, and Expected_Glyph throws from at().
  static const std::map<int, char32_t> table = [] {
    std::map<int, char32_t> t;
    std::ifstream in(std::string(VN_REFERENCE_DIR) + "/cp437-unicode.tsv");
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("0x", 0) != 0) continue;  // comments and the heading
      std::istringstream fields(line);
      std::string byte, cp;
      fields >> byte >> cp;
      // Both fields carry a two-character prefix, which substr(2) drops before the rest is read as
      // hexadecimal: "0x82" becomes key 130.
      t[std::stoi(byte.substr(2), nullptr, 16)] =
          static_cast<char32_t>(std::stoul(cp.substr(2), nullptr, 16));
    }
    return t;
  }();
  return table;
}

// Decodes one UTF-8 character that must fill `text`; 0xFFFFFFFF if it does not.
char32_t Decode_One(std::string_view text) {
  if (text.empty()) return 0xFFFFFFFF;
  const auto b0 = static_cast<unsigned char>(text[0]);
  // The lead byte's top bits give the length: 0xE2 >> 4 is 14, so three bytes. A continuation byte
  // (0x80 to 0xBF) or one from 0xF8 up matches no case and gives 0, which is refused below.
  std::size_t length = b0 < 0x80         ? 1
                       : (b0 >> 5) == 6  ? 2
                       : (b0 >> 4) == 14 ? 3
                       : (b0 >> 3) == 30 ? 4
                                         : 0;
  if (length == 0 || text.size() != length) return 0xFFFFFFFF;
  // The shift leaves just the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three,
  // 0x07 for four. For C3 A9 that is 3, and the loop makes (3 << 6) | 0x29 = 0xE9, e acute.
  char32_t cp = length == 1 ? b0 : b0 & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if ((b & 0xC0) != 0x80) return 0xFFFFFFFF;
    cp = (cp << 6) | (b & 0x3F);
  }
  return cp;
}

// ---------------------------------------------------------------- terminal model

constexpr int DefaultColour = -1;
// One bit above the 24 bits of a colour, so that an RGB value cannot equal an SGR code or
// DefaultColour. True-colour black is stored as 0x1000000, not as 0.
constexpr int RgbFlag = 0x1000000;

// What the terminal would draw the next character with. Equality covers all the members, and both
// the check for useless SGRs and the cell comparison rest on it. Tests fill it by position, so the
// order of the members matters.
struct PenRec {
  int Fore = DefaultColour, Back = DefaultColour;  // SGR code, or RgbFlag | rgb
  bool Bold = false, Blink = false, Underline = false, Reverse = false;
  bool operator==(const PenRec&) const = default;
};

// A new cell is a space in the terminal's own colours, as on a terminal just cleared; rows the
// renderer does not touch keep this state.
struct ModelCellRec {
  char32_t Glyph = U' ';
  PenRec Pen;
};

// A terminal with auto-wrap off that understands what the renderer may send
// and records everything else as a fault.
struct TerminalModelRec {
  // Width and Height are the terminal's, which may exceed the 80 columns and the rows of the PC
  // screen drawn on it.
  int Width = 80, Height = 25;
  std::vector<ModelCellRec> Cells;
  // Counted from 0, while the positions in the sequences count from 1; Csi converts. Both stay
  // inside the terminal because each move is clamped.
  int Col = 0, Row = 0;
  PenRec Pen;
  bool CursorVisible = true;
  int Decscusr = 0;  // 0: the terminal's default shape
  // The parameter of the last ESC [ ? n c. Mismatch looks at this one or at Decscusr, according to
  // the options' LinuxConsole.
  int LinuxCursor = 0;
  long CursorColour = -1;  // from OSC 12 ; #RRGGBB; -1: the terminal's own
  bool InSync = false;
  int Printed = 0;  // characters printed since the last Reset_Counts
  int SgrCount = 0;
  int Moves = 0;
  // Faults are collected rather than asserted here, so that feeding can go on; Mismatch reports
  // the first one before it compares anything.
  std::vector<std::string> Faults;
  std::string Pending;  // an incomplete UTF-8 character or sequence

  TerminalModelRec(int width, int height) : Width(width), Height(height), Cells(width * height) {}

  ModelCellRec& At(int col, int row) { return Cells[row * Width + col]; }
  // Clears only the counters. Screen, pen and faults carry on, so a test can measure one frame on
  // top of earlier ones.
  void Reset_Counts() { Printed = SgrCount = Moves = 0; }
  void Fault(const std::string& what) { Faults.push_back(what); }

  void Print(char32_t cp) {
    // Code page 437 has pictures at codes below 0x20 and at 0x7F. Sent raw they would act as
    // controls, so the model takes them, and the range 0x80 to 0x9F, as faults.
    if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) {
      Fault("control character " + std::to_string(cp));
      return;
    }
    ++Printed;
    if (Col < Width && Row < Height) At(Col, Row) = {cp, Pen};
    // On an 80-column terminal a character at column 79 leaves the cursor there, on a 132-column
    // one it moves on to 80. A renderer that guesses the position after the last column is caught
    // by one of the two widths.
    if (Col < Width - 1) ++Col;  // no auto-wrap: the last column keeps the cursor
  }

  // Applies the parameters from left to right to the pen, so a 0 in the middle clears only what
  // came before it. The pen on entry is kept to tell afterwards whether the sequence had any
  // effect.
  void Sgr(const std::vector<int>& p) {
    ++SgrCount;
    const PenRec before = Pen;
    // ESC [ m without parameters means the same as ESC [ 0 m.
    if (p.empty()) Pen = PenRec{};
    for (std::size_t i = 0; i < p.size(); ++i) {
      const int n = p[i];
      if (n == 0) {
        Pen = PenRec{};
      } else if (n == 1 || n == 22) {
        Pen.Bold = n == 1;
      } else if (n == 4 || n == 24) {
        Pen.Underline = n == 4;
      } else if (n == 5 || n == 25) {
        Pen.Blink = n == 5;
      } else if (n == 7 || n == 27) {
        Pen.Reverse = n == 7;
      } else if ((n >= 30 && n <= 37) || (n >= 90 && n <= 97)) {
        Pen.Fore = n;
      } else if ((n >= 40 && n <= 47) || (n >= 100 && n <= 107)) {
        Pen.Back = n;
      } else if ((n == 38 || n == 48) && i + 4 < p.size() && p[i + 1] == 2) {
        const int rgb = RgbFlag | (p[i + 2] << 16) | (p[i + 3] << 8) | p[i + 4];
        (n == 38 ? Pen.Fore : Pen.Back) = rgb;
        // Steps over the colour's own numbers, which would otherwise be read as attributes: a
        // green of 4 would switch underline on.
        i += 4;
      } else {
        Fault("SGR parameter " + std::to_string(n));
      }
    }
    // A bare reset may leave the pen as it was, since a sender that does not know the pen has to
    // send it. Any other SGR without effect is wasted output and counts as a fault.
    const bool plainReset = p.empty() || (p.size() == 1 && p[0] == 0);
    if (Pen == before && !plainReset) Fault("SGR that changes nothing");
  }

  // Takes the text between ESC [ and the final byte. A leading '?' and a trailing space are
  // stripped first, since they select a different command: "3 " with 'q' sets the cursor shape,
  // "?25" with 'h' shows the cursor.
  void Csi(std::string_view params, char final) {
    const bool priv = !params.empty() && params[0] == '?';
    if (priv) params.remove_prefix(1);
    bool space = false;
    if (!params.empty() && params.back() == ' ') {
      space = true;
      params.remove_suffix(1);
    }
    std::vector<int> p;
    std::string number;
    // Tells no parameters from empty ones: "" gives an empty list, ";" gives {0, 0} and "8;21"
    // gives {8, 21}. Sgr needs the empty list to recognise ESC [ m.
    bool any = false;
    for (char c : params) {
      if (c == ';') {
        p.push_back(number.empty() ? 0 : std::stoi(number));
        number.clear();
      } else if (c >= '0' && c <= '9') {
        number += c;
      } else {
        Fault("odd parameter byte");
        return;
      }
      any = true;
    }
    if (any) p.push_back(number.empty() ? 0 : std::stoi(number));
    // A parameter that is missing or 0 takes the default, so ESC [ H goes to the top-left and ESC
    // [ 8 H to the first column of row 8.
    auto arg = [&](std::size_t i, int dflt) { return i < p.size() && p[i] != 0 ? p[i] : dflt; };
    if (space && final == 'q' && !priv) {
      Decscusr = arg(0, 0);
    } else if (priv && final == 'c') {
      LinuxCursor = arg(0, 0);
    } else if (priv && (final == 'h' || final == 'l') && p.size() == 1) {
      const bool on = final == 'h';
      if (p[0] == 25) {
        CursorVisible = on;
      } else if (p[0] == 2026) {
        // Opening an update that is open, or closing one that is not, is a fault. One left open at
        // the end of a frame is found by Mismatch.
        if (InSync == on) Fault("synchronized update not balanced");
        InSync = on;
      } else {
        Fault("private mode " + std::to_string(p[0]));
      }
    } else if (priv || space) {
      Fault(std::string("unknown sequence ending in ") + final);
    } else if (final == 'H') {
      ++Moves;
      // Clamped to the terminal's size, then brought from counting from 1 to counting from 0.
      Row = std::min(arg(0, 1), Height) - 1;
      Col = std::min(arg(1, 1), Width) - 1;
    } else if (final == 'G') {
      ++Moves;
      Col = std::min(arg(0, 1), Width) - 1;
    } else if (final == 'm') {
      Sgr(p);
    } else if (final == 'J' && arg(0, 0) == 2) {
      for (auto& cell : Cells)
        cell = {U' ', PenRec{DefaultColour, Pen.Back}};  // erased in the background
    } else {
      Fault(std::string("unknown sequence ending in ") + final);
    }
  }

  // Only the cursor colour is expected as an operating system command.
  void Osc(std::string_view text) {
    // Four characters of prefix and six hexadecimal digits make the ten: "12;#AAAAAA" stores
    // 0xAAAAAA.
    if (text.size() == 10 && text.substr(0, 4) == "12;#") {
      CursorColour = std::stol(std::string(text.substr(4)), nullptr, 16);
    } else if (text == "112") {
      CursorColour = -1;
    } else {
      Fault("OSC " + std::string(text));
    }
  }

  // Splits the bytes into operating system commands, CSI sequences and characters, and hands each
  // to Osc, Csi or Print. What is incomplete at the end goes to Pending and is put in front of the
  // next call's bytes.
  void Feed(std::string_view bytes) {
    std::string data = Pending + std::string(bytes);
    Pending.clear();
    std::size_t i = 0;
    while (i < data.size()) {
      const auto b = static_cast<unsigned char>(data[i]);
      if (b == 0x1B && i + 1 < data.size() && data[i + 1] == ']') {
        const std::size_t end = data.find("\x1b\\", i + 2);
        if (end == std::string::npos) {
          Pending = data.substr(i);
          return;
        }
        Osc(std::string_view(data).substr(i + 2, end - i - 2));
        i = end + 2;
      } else if (b == 0x1B) {
        // An ESC at the very end of the data also lands here, so a caller may split its input
        // inside a sequence but not straight after the ESC. Only the ESC is skipped; what follows
        // is read as ordinary input.
        if (i + 1 >= data.size() || data[i + 1] != '[') {
          Fault("escape that is not a CSI");
          ++i;
          continue;
        }
        // Finds the final byte, the first one from 0x40 to 0x7E. Digits, ';', '?' and the space
        // all lie below that range, so they stay part of the parameters.
        std::size_t j = i + 2;
        while (j < data.size() && (static_cast<unsigned char>(data[j]) < 0x40 ||
                                   static_cast<unsigned char>(data[j]) > 0x7E))
          ++j;
        if (j >= data.size()) {
          Pending = data.substr(i);
          return;
        }
        Csi(std::string_view(data).substr(i + 2, j - i - 2), data[j]);
        i = j + 1;
      } else if (b < 0x80) {
        Print(b);
        ++i;
      } else {
        const std::size_t length = (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        if (length == 0) {
          Fault("byte " + std::to_string(b) + " outside UTF-8");
          ++i;
          continue;
        }
        // A character cut off by the end of the data is not an error yet: its bytes wait for the
        // rest.
        if (i + length > data.size()) {
          Pending = data.substr(i);
          return;
        }
        const char32_t cp = Decode_One(std::string_view(data).substr(i, length));
        if (cp == 0xFFFFFFFF)
          Fault("invalid UTF-8");
        else
          Print(cp);
        i += length;
      }
    }
  }
};

// ---------------------------------------------------------------- expectations

struct ScreenRec {
  // Rows of 80 cells with two bytes each, the character code and then the attribute, so a row
  // takes 160 bytes, as in PC text memory.
  int Rows = 25;
  std::vector<std::uint8_t> Video;
  int CursorCol0 = 0, CursorRow0 = 0;
  // Scan lines of the hardware cursor. Bit 5 of Start hides it; 6 to 7 is the usual underline.
  std::uint8_t Start = 6, End = 7;
  explicit ScreenRec(int rows = 25, std::uint8_t attr = 0x07) : Rows(rows), Video(rows * 160) {
    for (int i = 0; i < rows * 80; ++i) {
      Video[i * 2] = ' ';
      Video[i * 2 + 1] = attr;
    }
  }
  // Column 10 of row 5 is at 5 * 160 + 10 * 2 = 820, its attribute at 821. There is no range
  // check: callers stay below 80 columns and Rows rows.
  void Put(int col0, int row0, std::uint8_t ch, std::uint8_t attr) {
    Video[row0 * 160 + col0 * 2] = ch;
    Video[row0 * 160 + col0 * 2 + 1] = attr;
  }
  std::uint8_t Char(int col0, int row0) const { return Video[row0 * 160 + col0 * 2]; }
  std::uint8_t Attr(int col0, int row0) const { return Video[row0 * 160 + col0 * 2 + 1]; }
};

// The mask leaves out bit 3 (bright) and bit 7 (blink or bright background), so 0x00, 0x08, 0x80
// and 0x88 all count as black on black.
bool Mono_Blank(std::uint8_t attr) { return (attr & 0x77) == 0; }

// The pen a cell should have, worked out apart from the renderer. The low four bits of the
// attribute are the foreground, the high four the background; the models differ in how they show
// the bright bit of each.
PenRec Expected_Pen(std::uint8_t attr, ColourModel model) {
  PenRec pen;
  const int fore = attr & 15, back = attr >> 4;
  switch (model) {
    case ColourModel::Ansi16:
      pen.Fore = ExpectedFore[fore];
      // A background code is the foreground code plus 10, for the bright ones too. For 0x9F the
      // background is 9, so 94 + 10 = 104.
      pen.Back = ExpectedFore[back] + 10;
      break;
    case ColourModel::TrueColour:
      pen.Fore = RgbFlag | static_cast<int>(Vga[fore]);
      pen.Back = RgbFlag | static_cast<int>(Vga[back]);
      break;
    case ColourModel::LinuxConsole:
      // Eight colours only: bold stands for a bright foreground and blink for a bright background.
      // 0x9F becomes 37 on 44 with both set.
      pen.Fore = ExpectedFore[fore & 7];
      pen.Bold = (fore & 8) != 0;
      pen.Back = ExpectedFore[back & 7] + 10;
      pen.Blink = (back & 8) != 0;
      break;
    case ColourModel::Monochrome:
      // The pen stays at its defaults; the hidden text is dealt with by Expected_Glyph, which asks
      // for a space.
      if (Mono_Blank(attr)) break;
      pen.Bold = (attr & 8) != 0;
      // Foreground 1 means underlined, bright or not: 0x01 and 0x09 both give it. Reverse depends
      // on the background alone, so 0x70 and 0xF0 both give it.
      pen.Underline = (attr & 7) == 1;
      pen.Reverse = ((attr >> 4) & 7) == 7;
      break;
  }
  return pen;
}

// Without colours nothing can hide a black-on-black character, so a space has to be sent in its
// place. In an ASCII locale the expected character comes from Cp437_Utf8 itself; whether its
// choices are good is tested apart, in AsciiStandInsArePrintableAndKeepBoxesReadable.
char32_t Expected_Glyph(std::uint8_t ch, std::uint8_t attr, const RenderOptionsRec& options) {
  if (options.Colours == ColourModel::Monochrome && Mono_Blank(attr)) return U' ';
  if (!options.Utf8) return static_cast<unsigned char>(Cp437_Utf8(ch, false)[0]);
  return Cp437_Reference().at(ch);
}

std::string Pen_Text(const PenRec& p) {
  return "fore " + std::to_string(p.Fore) + " back " + std::to_string(p.Back) + " bold " +
         std::to_string(p.Bold) + " blink " + std::to_string(p.Blink) + " underline " +
         std::to_string(p.Underline) + " reverse " + std::to_string(p.Reverse);
}

// In colour a blank shows only its background (and what the background
// brings: blink for a bright one on the Linux console), never its foreground.
bool Shown_Blank(std::uint8_t ch, const RenderOptionsRec& options) {
  // Codes 0 and 255 show as empty cells like the space. In monochrome the answer is no for each
  // code, so there the whole pen must match unless the attribute is black on black.
  return options.Colours != ColourModel::Monochrome && (ch == ' ' || ch == 0 || ch == 0xFF);
}

// Leaves out Fore and Bold, which cannot be seen on an empty cell. Underline, reverse and blink
// are compared because they can.
bool Same_Background(const PenRec& a, const PenRec& b) {
  return a.Back == b.Back && a.Blink == b.Blink && a.Reverse == b.Reverse &&
         a.Underline == b.Underline;
}

// Empty when the model shows the screen; otherwise the first difference.
std::string Mismatch(TerminalModelRec& term, const ScreenRec& screen,
                     const RenderOptionsRec& options) {
  // Faults come first: after a sequence the model did not understand, its screen need not mean
  // anything, and a cell difference would point to the wrong place.
  if (!term.Faults.empty()) return "fault: " + term.Faults.front();
  if (term.InSync) return "synchronized update left open";
  for (int row = 0; row < screen.Rows; ++row) {
    for (int col = 0; col < 80; ++col) {
      // Only the 80 columns and the rows of the PC screen are compared. What a larger terminal
      // shows beyond them is left to the tests that care.
      const ModelCellRec& cell = term.At(col, row);
      const std::uint8_t ch = screen.Char(col, row), attr = screen.Attr(col, row);
      const std::string where = " at col0 " + std::to_string(col) + " row0 " + std::to_string(row);
      if (cell.Glyph != Expected_Glyph(ch, attr, options))
        return "glyph of " + std::to_string(ch) + where;
      const bool blank = options.Colours == ColourModel::Monochrome && Mono_Blank(attr);
      const PenRec want = Expected_Pen(attr, options.Colours);
      // Boldness of a blank cell does not show, nor the foreground of a blank.
      const bool pen_ok = blank
                              ? !(cell.Pen.Underline || cell.Pen.Reverse ||
                                  cell.Pen.Fore != DefaultColour || cell.Pen.Back != DefaultColour)
                          : Shown_Blank(ch, options) ? Same_Background(cell.Pen, want)
                                                     : cell.Pen == want;
      if (!pen_ok)
        return "attribute " + std::to_string(attr) + where + ": " + Pen_Text(cell.Pen) +
               " wanted " + Pen_Text(want);
    }
  }
  // The PC hides its cursor by bit 5 of the start line or by placing it off the screen. A hidden
  // cursor's position, shape and colour are not compared.
  const bool visible = (screen.Start & 0x20) == 0 && screen.CursorCol0 >= 0 &&
                       screen.CursorCol0 < 80 && screen.CursorRow0 >= 0 &&
                       screen.CursorRow0 < screen.Rows;
  if (term.CursorVisible != visible) return "cursor visibility";
  if (visible && (term.Col != screen.CursorCol0 || term.Row != screen.CursorRow0))
    return "cursor at " + std::to_string(term.Col) + "," + std::to_string(term.Row);
  if (visible) {
    // A cursor that starts in the upper half of its scan lines is a block, otherwise an underline.
    // With End 7 the limit is 7 / 2 = 3, so 2 to 7 is a block and 4 to 7 an underline.
    const bool block = (screen.Start & 0x1F) <= (screen.End & 0x1F) / 2;
    if (options.LinuxConsole ? term.LinuxCursor != (block ? 6 : 2)
                             : term.Decscusr != (block ? 1 : 3))
      return "cursor shape";
    // In colour the cursor has its cell's foreground, as on the PC.
    const bool coloured =
        options.Colours == ColourModel::Ansi16 || options.Colours == ColourModel::TrueColour;
    // The low four bits of the attribute under the cursor pick the colour. In the other models no
    // colour may have been sent, which the model keeps as -1.
    const long want =
        coloured ? static_cast<long>(Vga[screen.Attr(screen.CursorCol0, screen.CursorRow0) & 15])
                 : -1;
    if (term.CursorColour != want) return "cursor colour " + std::to_string(term.CursorColour);
  }
  return "";
}

// Returns just what this frame sends. `shown` carries the terminal's known state from one call to
// the next, so a new one gives a full repaint and the same screen twice gives an empty string.
std::string Render(ShownScreenRec& shown, const ScreenRec& s, const RenderOptionsRec& options) {
  std::string out;
  Render_Frame(shown, s.Video.data(), s.Rows, s.CursorCol0, s.CursorRow0, s.Start, s.End, options,
               out);
  return out;
}

// Both the opening and the closing sequence of a synchronized update are eight bytes long, and
// nothing may stand outside them.
bool Wrapped(const std::string& out) {
  return out.rfind("\x1b[?2026h", 0) == 0 && out.size() >= 8 &&
         out.compare(out.size() - 8, 8, "\x1b[?2026l") == 0;
}

// ---------------------------------------------------------------- glyphs

TEST(Cp437Glyphs, Utf8GlyphsAreTheReferenceCharacters) {
  const auto& reference = Cp437_Reference();
  // Without this the loop would pass on an empty or shortened table. It also shows that each byte
  // value is there, since the keys are distinct.
  ASSERT_EQ(reference.size(), 256u);
  for (const auto& [byte, cp] : reference) {
    EXPECT_EQ(Decode_One(Cp437_Utf8(static_cast<std::uint8_t>(byte), true)), cp) << "byte " << byte;
  }
}

TEST(Cp437Glyphs, AsciiStandInsArePrintableAndKeepBoxesReadable) {
  for (int ch = 0; ch < 256; ++ch) {
    const std::string_view glyph = Cp437_Utf8(static_cast<std::uint8_t>(ch), false);
    ASSERT_EQ(glyph.size(), 1u) << ch;
    EXPECT_GE(glyph[0], 0x20) << ch;
    EXPECT_LE(glyph[0], 0x7E) << ch;
    if (ch >= 0x20 && ch <= 0x7E) {
      EXPECT_EQ(glyph[0], ch);
    }
    // Covers the line-drawing codes only; the solid blocks from 0xDB on may be any printable
    // character.
    if (ch >= 0xB3 && ch <= 0xDA) {  // the lines and corners of boxes
      EXPECT_NE(std::string_view("+-=|").find(glyph[0]), std::string_view::npos) << ch;
    }
  }
  const std::pair<std::uint8_t, char> cases[] = {
      {0xC9, '+'}, {0xBB, '+'}, {0xC8, '+'}, {0xBC, '+'}, {0xCD, '='},
      {0xBA, '|'}, {0xC4, '-'}, {0xB3, '|'}, {0xFA, '.'}, {0x00, ' '},
  };
  for (const auto& [ch, want] : cases) EXPECT_EQ(Cp437_Utf8(ch, false)[0], want) << int(ch);
}

// ---------------------------------------------------------------- whole screens

struct SetupRec {
  // Doubles as the suffix of the test's name, so it must be unique and made of letters, digits or
  // underscores.
  const char* Name;
  RenderOptionsRec Options;
  int TermWidth;
};

// The options are, in order, the colour model, UTF-8 output and the Linux console's cursor
// sequences. Terminals wider than 80 columns are there because the cursor behaves differently
// after column 79 on them.
const SetupRec Setups[] = {
    {"Ansi16", {ColourModel::Ansi16, true, false}, 80},
    {"Ansi16Wide", {ColourModel::Ansi16, true, false}, 132},
    {"TrueColour", {ColourModel::TrueColour, true, false}, 80},
    {"LinuxConsole", {ColourModel::LinuxConsole, true, true}, 80},
    {"Monochrome", {ColourModel::Monochrome, true, false}, 100},
    {"AsciiLocale", {ColourModel::Ansi16, false, false}, 80},
};

class RandomScreens : public testing::TestWithParam<SetupRec> {};

// Fills characters and attributes with any byte value, control codes and blanks included. Cursor
// position and shape are left to the caller.
void Randomise(ScreenRec& s, std::mt19937& rng) {
  for (auto& byte : s.Video) byte = static_cast<std::uint8_t>(rng());
}

TEST_P(RandomScreens, TheTerminalEndsWithTheScreenAndOnlyChangesAreSent) {
  const SetupRec& setup = GetParam();
  // A fixed seed, so a round that fails does so again on the next run.
  std::mt19937 rng(20240611);
  // Taller than the 25 rows drawn, so the renderer cannot count on the last row being the
  // terminal's last.
  TerminalModelRec term(setup.TermWidth, 30);
  ShownScreenRec shown;
  ScreenRec screen;
  Randomise(screen, rng);
  screen.CursorCol0 = 17;
  screen.CursorRow0 = 9;

  std::string out = Render(shown, screen, setup.Options);
  EXPECT_TRUE(Wrapped(out));
  term.Feed(out);
  ASSERT_EQ(Mismatch(term, screen, setup.Options), "");
  EXPECT_EQ(Render(shown, screen, setup.Options), "") << "a second identical frame";

  // Each round builds on the screen left by the one before, hence the ASSERT on the comparison:
  // after one wrong frame the later ones would tell nothing new.
  for (int round = 0; round < 200; ++round) {
    // A few cells, now and then a whole band of a wipe; the last column often.
    const int changes = round % 10 == 0 ? 400 : 1 + static_cast<int>(rng() % 12);
    const ScreenRec before = screen;
    for (int k = 0; k < changes; ++k) {
      // One pick in three is forced to the last column, where the cursor does not advance on an
      // 80-column terminal.
      const int col = rng() % 3 == 0 ? 79 : static_cast<int>(rng() % 80);
      // Half of the cells take an attribute already on the screen, from row 0 of the same column;
      // the others get a random one.
      screen.Put(col, rng() % 25, static_cast<std::uint8_t>(rng()),
                 rng() % 2 ? screen.Attr(col, 0) : static_cast<std::uint8_t>(rng()));
    }
    if (rng() % 4 == 0) {
      screen.CursorCol0 = rng() % 80;
      screen.CursorRow0 = rng() % 25;
    }
    // End stays 7, so a start of 0 to 3 gives a block, 4 to 7 an underline, and 0x20 hides the
    // cursor.
    if (rng() % 8 == 0) screen.Start = static_cast<std::uint8_t>(rng() % 3 == 0 ? 0x20 : rng() % 8);
    // Changed cells that look different: a blank whose foreground alone changed does not.
    int changed = 0;
    // Counted from the two screens rather than from the number of Put calls: a cell may be hit
    // twice, or be given the value it had.
    for (std::size_t i = 0; i < screen.Video.size(); i += 2) {
      const bool differs =
          screen.Video[i] != before.Video[i] || screen.Video[i + 1] != before.Video[i + 1];
      // Both blank and with the same background half of the attribute: 0x1E to 0x17 on a space
      // changes nothing to be seen, 0x1E to 0x2E does.
      const bool sameBlank = Shown_Blank(screen.Video[i], setup.Options) &&
                             Shown_Blank(before.Video[i], setup.Options) &&
                             (screen.Video[i + 1] & 0xF0) == (before.Video[i + 1] & 0xF0);
      changed += differs && !sameBlank;
    }

    term.Reset_Counts();
    term.Feed(Render(shown, screen, setup.Options));
    ASSERT_EQ(Mismatch(term, screen, setup.Options), "") << "round " << round;
    // Exactly the changed cells: the renderer may not reprint an unchanged cell to get across a
    // gap, it has to move the cursor.
    EXPECT_EQ(term.Printed, changed) << "round " << round;
    EXPECT_LE(term.SgrCount, changed) << "round " << round;
    EXPECT_EQ(Render(shown, screen, setup.Options), "") << "round " << round;
  }
}

INSTANTIATE_TEST_SUITE_P(Terminals, RandomScreens, testing::ValuesIn(Setups),
                         [](const auto& info) { return std::string(info.param.Name); });

// ---------------------------------------------------------------- small frames

const RenderOptionsRec Colour{ColourModel::Ansi16, true, false};

// A screen with an input field on row 6 (row0 5) from column 11, the cursor in it.
ScreenRec Field_Screen() {
  // The field covers 20 cells, column0 10 to 29, in yellow on blue; the rest of the screen is
  // light grey on black.
  ScreenRec s;
  for (int col = 10; col < 30; ++col) s.Put(col, 5, ' ', 0x1E);
  s.CursorCol0 = 10;
  s.CursorRow0 = 5;
  return s;
}

TEST(SmallFrames, TypingAtTheEndOfAFieldSendsOnlyTheCharacter) {
  ShownScreenRec shown;
  ScreenRec s = Field_Screen();
  // The first frame is a full repaint and its output is dropped; it only brings `shown` up to date
  // so that the following frames are differences.
  Render(shown, s, Colour);

  s.Put(10, 5, 'a', 0x1E);
  s.CursorCol0 = 11;
  // The cursor already stands there; yellow (14) is ANSI 11, blue (1) ANSI 4.
  EXPECT_EQ(Render(shown, s, Colour), "\x1b[93;44ma");

  // The pen is still yellow on blue and printing has moved the cursor along, so neither needs
  // sending. The cursor's colour stays too, because the next cell of the field has the same
  // foreground.
  s.Put(11, 5, 'b', 0x1E);
  s.CursorCol0 = 12;
  EXPECT_EQ(Render(shown, s, Colour), "b");

  // Two bytes in UTF-8 but one column, so the cursor again ends where it belongs without a move.
  s.Put(12, 5, 0x82, 0x1E);  // e acute
  s.CursorCol0 = 13;
  EXPECT_EQ(Render(shown, s, Colour), "\xc3\xa9");
}

TEST(SmallFrames, TheCursorMovesTheShortestWay) {
  struct CaseRec {
    int Col0, Row0;
    const char* Want;
  };
  // The terminal cursor stands at col0 10, row0 5 (column 11, row 6).
  const CaseRec cases[] = {
      {10, 5, "X\x1b]12;#AAAAAA\x1b\\\x1b[11G"},  // already there, in X's colour
      {20, 5, "\x1b[21GX\x1b[11G"},               // within the row
      {0, 5, "\x1b[GX\x1b[11G"},
      {20, 7, "\x1b[8;21HX\x1b[6;11H"},  // another row
      {0, 7, "\x1b[8HX\x1b[6;11H"},
      {0, 0, "\x1b[HX\x1b[6;11H"},
      {5, 0, "\x1b[1;6HX\x1b[6;11H"},
      {9, 5, "\x1b[10GX"},  // ends where the cursor belongs
  };
  for (const CaseRec& c : cases) {
    // A new state for each case, so that each starts with the cursor at the field and the same
    // current attribute.
    ShownScreenRec shown;
    ScreenRec s = Field_Screen();
    Render(shown, s, Colour);
    // The attribute of the last cell drawn (0x07) is current: give X the same.
    s.Put(c.Col0, c.Row0, 'X', 0x07);
    EXPECT_EQ(Render(shown, s, Colour), c.Want) << c.Col0 << "," << c.Row0;
  }
}

TEST(SmallFrames, AnAttributeIsSentOncePerRun) {
  ShownScreenRec shown;
  TerminalModelRec term(80, 25);
  ScreenRec s = Field_Screen();
  term.Feed(Render(shown, s, Colour));
  term.Reset_Counts();
  // The two runs touch, so the second needs a new attribute but no cursor move.
  for (int col = 0; col < 5; ++col) s.Put(col, 3, "HELLO"[col], 0x4F);
  for (int col = 5; col < 8; ++col) s.Put(col, 3, "abc"[col - 5], 0x07);
  const std::string out = Render(shown, s, Colour);
  term.Feed(out);
  EXPECT_EQ(Mismatch(term, s, Colour), "");
  EXPECT_EQ(term.Printed, 8);
  EXPECT_EQ(term.SgrCount, 2);  // white on red, then back to light grey on black
  EXPECT_EQ(term.Moves, 2);     // to the text and back to the field
  EXPECT_FALSE(Wrapped(out)) << "a small frame needs no synchronized update";
}

TEST(SmallFrames, AWipeStepIsOneSynchronizedUpdate) {
  ShownScreenRec shown;
  ScreenRec s;
  Render(shown, s, Colour);
  // One cell on each of 25 rows, so the cursor has to move for each of them. Together with the
  // test above this places the limit for a synchronized update somewhere over 8 adjacent
  // characters, without fixing it.
  for (int row = 0; row < 25; ++row) s.Put(0, row, 0xBA, 0x1F);
  EXPECT_TRUE(Wrapped(Render(shown, s, Colour)));
}

// ---------------------------------------------------------------- attributes

TEST(Attributes, EachColourModelShowsTheAttributeAsRequired) {
  // The wanted pens are written out by hand instead of taken from Expected_Pen, so a mistake in
  // that function cannot hide the same mistake in the renderer.
  struct CaseRec {
    ColourModel Model;
    std::uint8_t Attr;
    PenRec Want;
  };
  const PenRec plain;
  const CaseRec cases[] = {
      {ColourModel::Ansi16, 0x07, {37, 40}},
      {ColourModel::Ansi16, 0x1E, {93, 44}},   // yellow on blue
      {ColourModel::Ansi16, 0x06, {33, 40}},   // brown
      {ColourModel::Ansi16, 0x4F, {97, 41}},   // white on red
      {ColourModel::Ansi16, 0x9F, {97, 104}},  // bit 7: light blue background
      {ColourModel::Ansi16, 0xE3, {36, 103}},  // cyan on yellow
      {ColourModel::TrueColour, 0x06, {RgbFlag | 0xAA5500, RgbFlag | 0x000000}},
      {ColourModel::TrueColour, 0x1E, {RgbFlag | 0xFFFF55, RgbFlag | 0x0000AA}},
      {ColourModel::TrueColour, 0x87, {RgbFlag | 0xAAAAAA, RgbFlag | 0x555555}},
      {ColourModel::LinuxConsole, 0x1E, {33, 44, true, false}},
      {ColourModel::LinuxConsole, 0x9F, {37, 44, true, true}},
      {ColourModel::LinuxConsole, 0x17, {37, 44}},
      {ColourModel::Monochrome, 0x07, plain},
      {ColourModel::Monochrome, 0x0F, {DefaultColour, DefaultColour, true}},
      {ColourModel::Monochrome, 0x70, {DefaultColour, DefaultColour, false, false, false, true}},
      {ColourModel::Monochrome, 0x01, {DefaultColour, DefaultColour, false, false, true}},
      {ColourModel::Monochrome, 0x09, {DefaultColour, DefaultColour, true, false, true}},
  };
  for (const CaseRec& c : cases) {
    const RenderOptionsRec options{c.Model, true, false};
    ShownScreenRec shown;
    TerminalModelRec term(80, 25);
    ScreenRec s;
    s.Put(0, 0, 'A', c.Attr);
    term.Feed(Render(shown, s, options));
    // The message after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(term.Faults.empty()) << term.Faults.front();
    EXPECT_EQ(term.At(0, 0).Glyph, U'A');
    EXPECT_EQ(term.At(0, 0).Pen, c.Want)
        << "attr " << int(c.Attr) << ": " << Pen_Text(term.At(0, 0).Pen);
  }
}

TEST(Attributes, MonochromeBlackOnBlackShowsNothing) {
  const RenderOptionsRec mono{ColourModel::Monochrome, true, false};
  ShownScreenRec shown;
  TerminalModelRec term(80, 25);
  ScreenRec s;
  s.Put(3, 2, 'A', 0x00);
  // 0x80 has only the top bit set: still black on black, so this letter must not show either.
  s.Put(4, 2, 'B', 0x80);
  term.Feed(Render(shown, s, mono));
  EXPECT_EQ(Mismatch(term, s, mono), "");
  EXPECT_EQ(term.At(3, 2).Glyph, U' ');
  EXPECT_EQ(term.At(4, 2).Glyph, U' ');
}

// ---------------------------------------------------------------- cursor

TEST(Cursor, TheShapeFollowsTheScanLines) {
  struct CaseRec {
    std::uint8_t Start, End;
    bool Linux;
    const char* Want;  // the shape's sequence, or hiding
  };
  const CaseRec cases[] = {
      {6, 7, false, "\x1b[3 q"},     {0, 7, false, "\x1b[1 q"},    {12, 13, false, "\x1b[3 q"},
      {0, 13, false, "\x1b[1 q"},    {2, 7, false, "\x1b[1 q"},    {4, 7, false, "\x1b[3 q"},
      {0x20, 7, false, "\x1b[?25l"}, {0x26, 7, true, "\x1b[?25l"}, {6, 7, true, "\x1b[?2c"},
      {0, 7, true, "\x1b[?6c"},
  };
  for (const CaseRec& c : cases) {
    // Only the cursor sequences switch to the Linux console's here. The colour model stays Ansi16,
    // so Mismatch still expects a cursor colour.
    const RenderOptionsRec options{ColourModel::Ansi16, true, c.Linux};
    ShownScreenRec shown;
    ScreenRec s;
    s.Start = c.Start;
    s.End = c.End;
    const std::string out = Render(shown, s, options);
    EXPECT_NE(out.find(c.Want), std::string::npos) << int(c.Start) << "-" << int(c.End);
    TerminalModelRec term(80, 25);
    term.Feed(out);
    EXPECT_EQ(Mismatch(term, s, options), "") << int(c.Start) << "-" << int(c.End);
    EXPECT_EQ(Render(shown, s, options), "");
  }
}

TEST(Cursor, AChangeOfShapeOrVisibilitySendsJustThat) {
  ShownScreenRec shown;
  ScreenRec s = Field_Screen();
  Render(shown, s, Colour);
  s.Start = 0;
  EXPECT_EQ(Render(shown, s, Colour), "\x1b[1 q");
  // While the cursor is hidden its shape is not sent, only the hiding itself.
  s.Start = 0x20;
  EXPECT_EQ(Render(shown, s, Colour), "\x1b[?25l");
  s.Start = 6;
  // The shape goes out before the cursor is shown, so it does not appear for a moment as the block
  // it was before it was hidden.
  EXPECT_EQ(Render(shown, s, Colour), "\x1b[3 q\x1b[?25h");
}

TEST(Cursor, ACursorOffTheScreenIsHidden) {
  // One step past the right edge, left of it, one row below the last, and above the first.
  const int places[][2] = {{80, 0}, {-1, 3}, {0, 25}, {5, -2}};
  for (const auto& place : places) {
    ShownScreenRec shown;
    TerminalModelRec term(80, 25);
    ScreenRec s;
    s.CursorCol0 = place[0];
    s.CursorRow0 = place[1];
    term.Feed(Render(shown, s, Colour));
    EXPECT_EQ(Mismatch(term, s, Colour), "");
    EXPECT_FALSE(term.CursorVisible);
  }
}

// ---------------------------------------------------------------- repaints

TEST(Repaint, AfterInvalidationEverythingIsDrawnAgain) {
  std::mt19937 rng(7);
  ShownScreenRec shown;
  ScreenRec s;
  Randomise(s, rng);
  s.CursorCol0 = 40;
  s.CursorRow0 = 12;
  Render(shown, s, Colour);

  // Resumed: the terminal shows something else entirely.
  TerminalModelRec term(90, 30);
  // Leaves foreign text, a bold red pen, a moved cursor and a hidden one, none of which the
  // renderer knows about. The repaint must therefore set each of them and rely on nothing it sent
  // earlier.
  term.Feed("\x1b[5;5Hshell output\x1b[1;31mred\x1b[?25l");
  // Without this call the renderer would still believe its last frame is on the terminal and send
  // nothing.
  Render_Invalidate(shown);
  const std::string out = Render(shown, s, Colour);
  EXPECT_TRUE(Wrapped(out));
  term.Feed(out);
  EXPECT_EQ(Mismatch(term, s, Colour), "");
}

TEST(Repaint, FewerRowsOrOtherOptionsRepaintTheScreen) {
  std::mt19937 rng(11);
  ShownScreenRec shown;
  TerminalModelRec term(80, 50);
  ScreenRec tall(50);
  Randomise(tall, rng);
  tall.Start = 0x20;
  term.Feed(Render(shown, tall, Colour));
  ASSERT_EQ(Mismatch(term, tall, Colour), "");

  ScreenRec s;
  Randomise(s, rng);
  term.Feed(Render(shown, s, Colour));
  EXPECT_EQ(Mismatch(term, s, Colour), "");
  // These rows belong to the earlier, taller screen and lie outside the new one, so Mismatch does
  // not look at them.
  for (int row = 25; row < 50; ++row)
    for (int col = 0; col < 80; ++col) EXPECT_EQ(term.At(col, row).Glyph, U' ');

  const RenderOptionsRec mono{ColourModel::Monochrome, true, false};
  // Video memory is the same as in the last frame; the change of options alone must cause the
  // repaint, since each cell's look depends on them.
  const std::string out = Render(shown, s, mono);
  EXPECT_TRUE(Wrapped(out));
  term.Feed(out);
  EXPECT_EQ(Mismatch(term, s, mono), "");
}

TEST(Repaint, OddArgumentsDoNoHarm) {
  ShownScreenRec shown;
  std::string out;
  Render_Frame(shown, nullptr, 25, 0, 0, 6, 7, Colour, out);
  EXPECT_EQ(out, "");
  ScreenRec s;
  Render_Frame(shown, s.Video.data(), 0, 0, 0, 6, 7, Colour, out);
  EXPECT_EQ(out, "");
  // More rows than a PC screen can have: only the screen's own are read.
  ScreenRec tall(MaxConsoleRows);
  // The buffer holds just MaxConsoleRows rows, so taking the 200 at its word would read past its
  // end.
  Render_Frame(shown, tall.Video.data(), 200, 0, 0, 6, 7, Colour, out);
  TerminalModelRec term(80, MaxConsoleRows);
  term.Feed(out);
  EXPECT_EQ(Mismatch(term, tall, Colour), "");
}

// ---------------------------------------------------------------- start and end

// The DEC private modes a sequence sets or resets (ESC [ ? N h / l, also with
// several parameters), in order, as "N" or "-N".
std::vector<std::string> Private_Mode_Changes(std::string_view text) {
  // For example, ESC [ ? 7 ; 25 l gives "-7" and "-25". Sequences with another final byte, such as
  // the saving of modes, are passed over.
  std::vector<std::string> changes;
  // The search goes on one byte after each match, so a sequence that is skipped cannot stop the
  // scan.
  for (std::size_t at = text.find("\x1b[?"); at != std::string_view::npos;
       at = text.find("\x1b[?", at + 1)) {
    std::size_t end = at + 3;
    while (end < text.size() &&
           (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == ';'))
      ++end;
    if (end >= text.size() || (text[end] != 'h' && text[end] != 'l')) continue;
    std::stringstream list(std::string(text.substr(at + 3, end - at - 3)));
    for (std::string n; std::getline(list, n, ';');)
      changes.push_back(text[end] == 'h' ? n : "-" + n);
  }
  return changes;
}

// The list of an XTSAVE (final 's') or XTRESTORE (final 'r'); empty when none.
std::set<std::string> Saved_Mode_List(std::string_view text, char final) {
  // A set, because saving and restoring are compared by content: the order of the modes and
  // repeats do not matter.
  std::set<std::string> modes;
  for (std::size_t at = text.find("\x1b[?"); at != std::string_view::npos;
       at = text.find("\x1b[?", at + 1)) {
    std::size_t end = at + 3;
    while (end < text.size() &&
           (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == ';'))
      ++end;
    if (end >= text.size() || text[end] != final) continue;
    std::stringstream list(std::string(text.substr(at + 3, end - at - 3)));
    for (std::string n; std::getline(list, n, ';');) modes.insert(n);
  }
  return modes;
}

// Everything the start changes is undone at the end, derived from what the
// start sends: a mode added to the start without its undoing fails here.
TEST(Sequences, TheRestoreUndoesEveryModeTheStartChanges) {
  for (const bool linuxConsole : {false, true}) {
    const std::string_view start = Start_Sequence(linuxConsole);
    // All that can be undone is switched on, so that the sequence under test is the fullest one.
    RestoreInputsRec inputs;
    inputs.LinuxConsole = linuxConsole;
    inputs.ModesSaved = true;
    inputs.CursorColourSet = true;
    const std::string restore = Restore_Sequence(inputs);
    const std::vector<std::string> changed = Private_Mode_Changes(start);
    // Guards the loop below, which would check nothing if the start's modes were no longer
    // recognised.
    ASSERT_GE(changed.size(), 8u);
    const std::vector<std::string> undone = Private_Mode_Changes(restore);
    EXPECT_EQ(restore.rfind("\x1b[?2026l", 0), 0u) << "synchronized update ends first";
    EXPECT_NE(restore.find("\x1b[m"), std::string::npos);
    EXPECT_NE(restore.find("\x1b[?25h"), std::string::npos);
    const std::set<std::string> saved = Saved_Mode_List(start, 's');
    for (const std::string& change : changed) {
      // Turns a change into its opposite: "2004" must be undone by "-2004", and "-7" by "7".
      const bool on = change[0] != '-';
      const std::string mode = on ? change : change.substr(1);
      const std::string back = on ? "-" + mode : mode;
      // Modes that leave a shell unusable are switched back explicitly, for
      // terminals that cannot restore them; Meta-sends-Escape and the cursor
      // keys only come back as they were.
      const bool explicitBack = mode != "1036" && mode != "1";
      if (explicitBack) {
        EXPECT_NE(std::find(undone.begin(), undone.end(), back), undone.end())
            << "mode " << change << (linuxConsole ? " (Linux console)" : "");
      }
      if (!linuxConsole) {
        EXPECT_TRUE(saved.count(mode)) << "mode " << mode << " not saved";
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
    // The order counts: restored first, the terminal's own settings would be overwritten by the
    // explicit switching back.
    EXPECT_GT(restore.find("\x1b[?7;"), restore.find("\x1b[?2004l"));
    EXPECT_LT(start.find("s"), start.find("\x1b[?7l")) << "saved before they change";
    inputs.ModesSaved = false;  // never saved: nothing to restore from
    EXPECT_TRUE(Saved_Mode_List(Restore_Sequence(inputs), 'r').empty());
  }
  const std::string_view start = Start_Sequence(false);
  // These are the modes for the alternate screen. The program draws on the normal one, where its
  // output stays and the shell goes on below it.
  for (const char* alternate : {"\x1b[?1049h", "\x1b[?1047h", "\x1b[?47h"}) {
    EXPECT_EQ(start.find(alternate), std::string_view::npos);
  }
}

TEST(Sequences, TheCursorGetsBackTheStyleAndColourTheTerminalReported) {
  struct Case {
    std::uint8_t Style;
    const char* Colour;
    bool ColourSet;
    const char* Expected;
    // Text that must not occur in the restore sequence; null when there is nothing to check.
    const char* Absent;
  };
  // A reported colour is sent back as it came. With an empty one, OSC 112 asks for the terminal's
  // default, but only if the program had set a colour. Style 9 is out of range and falls back to
  // 0.
  const Case cases[] = {
      {6, "", true, "\x1b[6 q\x1b]112\x1b\\", "\x1b[0 q"},
      {0, "", true, "\x1b[0 q\x1b]112\x1b\\", nullptr},
      {2, "rgb:ffff/0000/8080", true, "\x1b[2 q\x1b]12;rgb:ffff/0000/8080\x1b\\", "112"},
      {0, "#00ff00", false, "\x1b[0 q", "\x1b]1"},  // never coloured: the colour is left alone
      {9, "", false, "\x1b[0 q", nullptr},          // no such style: the default
  };
  for (const Case& c : cases) {
    RestoreInputsRec inputs;
    inputs.CursorStyle = c.Style;
    inputs.CursorColour = c.Colour;
    inputs.CursorColourSet = c.ColourSet;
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
  // A terminal answers in the order it is asked, so the reply to the device attributes shows that
  // no answer to the two questions before it is still to come.
  EXPECT_GT(attributes, style);
  EXPECT_GT(attributes, colour);
  EXPECT_EQ(Start_Sequence(true).find("\x1bP"), std::string_view::npos);
}

}  // namespace

namespace {

// Where the shell goes on after the program: below everything it drew.
TEST(Sequences, TheShellGoesOnBelowWhatTheProgramDrew) {
  // The shell's row is the one below the lowest drawing or the cursor, whichever is lower. A
  // cursor at column 0 below all drawing already stands there, so nothing is sent.
  struct Case {
    int LowestRow0;  // last row with a character on it; -1 for none
    int CursorCol0, CursorRow0;
    const char* Expected;
    const char* What;
  };
  // For drawing down to row0 23 the target is row0 24, sent as ESC [ 25;1H. With the last row
  // drawn there is no row below, so CR LF scrolls one in. ESC [ K then clears the line the shell
  // will use.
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
  // Were either code taken for drawing, the lowest row0 would be 20 and the cursor would be sent
  // to row 22. As it is, the cursor at column 0 of row0 10 may stay.
  blank.Put(3, 20, 0, 0x4F);
  blank.Put(4, 20, 0xFF, 0x4F);
  char out[32];
  EXPECT_EQ(Leave_Below_Sequence(blank.Video.data(), 25, 0, 10, out, sizeof out), 0u);
  ScreenRec full;
  full.Put(0, 24, 'x', 0x07);
  // The whole sequence, ESC [ 25;1H, CR LF and ESC [ K, takes 7 + 2 + 3 = 12 bytes, so 5 are too
  // few.
  EXPECT_EQ(Leave_Below_Sequence(full.Video.data(), 25, 0, 0, out, 5), 0u);
  EXPECT_EQ(Leave_Below_Sequence(full.Video.data(), 0, 0, 0, out, sizeof out), 0u);
}

}  // namespace
