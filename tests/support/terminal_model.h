// A small model of a terminal for the renderer's tests: it understands what
// the renderer may send, records everything else as a fault, and compares
// its screen with video memory.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "console/terminal/terminal_output.h"
#include "tests/support/fixture_tables.h"

namespace vn_test {

// ---------------------------------------------------------------- reference

// PC colour n as an SGR foreground: ANSI colour (n & 8) | {0,4,2,6,1,5,3,7}[n & 7].
constexpr int ExpectedFore[16] = {30, 34, 32, 36, 31, 35, 33, 37, 90, 94, 92, 96, 91, 95, 93, 97};
// The standard VGA text palette.
constexpr std::uint32_t Vga[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                   0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                   0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// byte -> code point, from the checked code page 437 table.
inline const std::map<int, char32_t>& Cp437_Reference() {
  static const std::map<int, char32_t> table = [] {
    std::map<int, char32_t> t;
    for (const auto& fields : Read_Reference_Table("cp437-unicode.tsv")) {
      if (fields.size() < 2) continue;
      t[std::stoi(fields[0].substr(2), nullptr, 16)] =
          static_cast<char32_t>(std::stoul(fields[1].substr(2), nullptr, 16));
    }
    return t;
  }();
  return table;
}

// Decodes one UTF-8 character that must fill `text`; 0xFFFFFFFF if it does not.
inline char32_t Decode_One(std::string_view text) {
  if (text.empty()) return 0xFFFFFFFF;
  const auto b0 = static_cast<unsigned char>(text[0]);
  std::size_t length = b0 < 0x80         ? 1
                       : (b0 >> 5) == 6  ? 2
                       : (b0 >> 4) == 14 ? 3
                       : (b0 >> 3) == 30 ? 4
                                         : 0;
  if (length == 0 || text.size() != length) return 0xFFFFFFFF;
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
constexpr int RgbFlag = 0x1000000;

struct PenRec {
  int Fore = DefaultColour, Back = DefaultColour;  // SGR code, or RgbFlag | rgb
  bool Bold = false, Blink = false, Underline = false, Reverse = false;
  bool operator==(const PenRec&) const = default;
};

struct ModelCellRec {
  char32_t Glyph = U' ';
  PenRec Pen;
};

// A terminal with auto-wrap off that understands what the renderer may send
// and records everything else as a fault.
struct TerminalModelRec {
  int Width = 80, Height = 25;
  bool ColourErase = true;  // erasing fills with the pen's background (terminfo's bce)
  std::vector<ModelCellRec> Cells;
  int Col = 0, Row = 0;
  PenRec Pen;
  bool CursorVisible = true;
  int Decscusr = 0;  // 0: the terminal's default shape
  int LinuxCursor = 0;
  long CursorColour = -1;  // from OSC 12 ; #RRGGBB; -1: the terminal's own
  bool InSync = false;
  int Printed = 0;  // characters printed since the last Reset_Counts
  int SgrCount = 0;
  int Moves = 0;
  int Erases = 0;           // ED and ECH
  int Inserts = 0;          // ICH
  int Repeats = 0;          // REP
  int Questions = 0;        // device attributes asked (ESC [ c)
  bool Repeatable = false;  // the last thing fed printed LastPrinted: REP may follow
  char32_t LastPrinted = 0;
  std::vector<std::string> Faults;
  std::string Pending;  // an incomplete UTF-8 character or sequence

  TerminalModelRec(int width, int height) : Width(width), Height(height), Cells(width * height) {}

  ModelCellRec& At(int col, int row) { return Cells[row * Width + col]; }
  void Reset_Counts() { Printed = SgrCount = Moves = Erases = Inserts = 0; }
  // Erasing fills with the background colour, as terminals with bce do
  // (the Linux console keeps blink, its bright background, too).
  // A terminal without colour erase (no bce) erases to its own blank,
  // whatever the pen's background.
  ModelCellRec Erased() const {
    if (!ColourErase) return {U' ', PenRec{}};
    PenRec pen;
    pen.Back = Pen.Back;
    pen.Blink = Pen.Blink;
    return {U' ', pen};
  }
  void Fault(const std::string& what) { Faults.push_back(what); }

  void Print(char32_t cp) {
    if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) {
      Repeatable = false;  // a control character is no graphic one to repeat
      Fault("control character " + std::to_string(cp));
      return;
    }
    ++Printed;
    Repeatable = true;
    LastPrinted = cp;
    if (Col < Width && Row < Height) At(Col, Row) = {cp, Pen};
    if (Col < Width - 1) ++Col;  // no auto-wrap: the last column keeps the cursor
  }

  void Sgr(const std::vector<int>& p) {
    ++SgrCount;
    const PenRec before = Pen;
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
        i += 4;
      } else {
        Fault("SGR parameter " + std::to_string(n));
      }
    }
    const bool plainReset = p.empty() || (p.size() == 1 && p[0] == 0);
    if (Pen == before && !plainReset) Fault("SGR that changes nothing");
  }

  void Csi(std::string_view params, char final) {
    const bool repeatable = Repeatable;  // REP repeats only a character just printed
    Repeatable = false;
    const bool priv = !params.empty() && params[0] == '?';
    if (priv) params.remove_prefix(1);
    bool space = false;
    if (!params.empty() && params.back() == ' ') {
      space = true;
      params.remove_suffix(1);
    }
    std::vector<int> p;
    std::string number;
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
        if (InSync == on) Fault("synchronized update not balanced");
        InSync = on;
      } else {
        Fault("private mode " + std::to_string(p[0]));
      }
    } else if (priv || space) {
      Fault(std::string("unknown sequence ending in ") + final);
    } else if (final == 'c' && p.empty()) {
      ++Questions;  // the output link's device-attributes question: nothing to draw
    } else if (final == 'b') {
      // xterm and VTE repeat nothing after a control sequence (the link's
      // question included), so nor does the model.
      if (!repeatable) Fault("REP not after a character");
      const int count = arg(0, 1);
      for (int i = 0; repeatable && i < count; ++i) Print(LastPrinted);
      ++Repeats;
    } else if (final == 'H') {
      ++Moves;
      Row = std::min(arg(0, 1), Height) - 1;
      Col = std::min(arg(1, 1), Width) - 1;
    } else if (final == 'G') {
      ++Moves;
      Col = std::min(arg(0, 1), Width) - 1;
    } else if (final == 'A' || final == 'B' || final == 'C' || final == 'D') {
      ++Moves;  // CUU, CUD, CUF, CUB: they stop at the screen's edge
      const int by = std::max(arg(0, 1), 1);
      if (final == 'A') Row = std::max(Row - by, 0);
      if (final == 'B') Row = std::min(Row + by, Height - 1);
      if (final == 'C') Col = std::min(Col + by, Width - 1);
      if (final == 'D') Col = std::max(Col - by, 0);
    } else if (final == 'm') {
      Sgr(p);
    } else if (final == 'J' && arg(0, 0) == 2) {
      for (auto& cell : Cells) cell = Erased();
      ++Erases;
    } else if (final == 'J' && p.empty()) {  // ED 0: from the cursor to the end
      for (std::size_t i = static_cast<std::size_t>(Row * Width + Col); i < Cells.size(); ++i) {
        Cells[i] = Erased();
      }
      ++Erases;
    } else if (final == 'X') {  // ECH: the cursor stays
      const int count = arg(0, 1);
      for (int col = Col; col < std::min(Col + count, Width); ++col) At(col, Row) = Erased();
      ++Erases;
    } else if (final == '@') {  // ICH: the row moves right, what passes the edge is gone
      const int count = std::min(arg(0, 1), Width - Col);
      for (int col = Width - 1; col >= Col + count; --col) At(col, Row) = At(col - count, Row);
      for (int col = Col; col < Col + count; ++col) At(col, Row) = Erased();
      ++Inserts;
    } else {
      Fault(std::string("unknown sequence ending in ") + final);
    }
  }

  // Only the cursor colour is expected as an operating system command.
  void Osc(std::string_view text) {
    Repeatable = false;
    if (text.size() == 10 && text.substr(0, 4) == "12;#") {
      CursorColour = std::stol(std::string(text.substr(4)), nullptr, 16);
    } else if (text == "112") {
      CursorColour = -1;
    } else {
      Fault("OSC " + std::string(text));
    }
  }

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
        if (i + 1 >= data.size() || data[i + 1] != '[') {
          Repeatable = false;
          Fault("escape that is not a CSI");
          ++i;
          continue;
        }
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
      } else if (b == '\r') {
        Repeatable = false;
        Col = 0;
        ++Moves;
        ++i;
      } else if (b == '\n') {  // the renderer never scrolls the screen
        Repeatable = false;
        if (Row + 1 >= Height) Fault("line feed at the last row");
        Row = std::min(Row + 1, Height - 1);
        ++i;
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
  int Rows = 25;
  std::vector<std::uint8_t> Video;
  int CursorCol0 = 0, CursorRow0 = 0;
  std::uint8_t Start = 6, End = 7;
  explicit ScreenRec(int rows = 25, std::uint8_t attr = 0x07) : Rows(rows), Video(rows * 160) {
    for (int i = 0; i < rows * 80; ++i) {
      Video[i * 2] = ' ';
      Video[i * 2 + 1] = attr;
    }
  }
  void Put(int col0, int row0, std::uint8_t ch, std::uint8_t attr) {
    Video[row0 * 160 + col0 * 2] = ch;
    Video[row0 * 160 + col0 * 2 + 1] = attr;
  }
  std::uint8_t Char(int col0, int row0) const { return Video[row0 * 160 + col0 * 2]; }
  std::uint8_t Attr(int col0, int row0) const { return Video[row0 * 160 + col0 * 2 + 1]; }
};

inline bool Mono_Blank(std::uint8_t attr) { return (attr & 0x77) == 0; }

inline PenRec Expected_Pen(std::uint8_t attr, ColourModel model) {
  PenRec pen;
  const int fore = attr & 15, back = attr >> 4;
  switch (model) {
    case ColourModel::Ansi16:
      pen.Fore = ExpectedFore[fore];
      pen.Back = ExpectedFore[back] + 10;
      break;
    case ColourModel::TrueColour:
      pen.Fore = RgbFlag | static_cast<int>(Vga[fore]);
      pen.Back = RgbFlag | static_cast<int>(Vga[back]);
      break;
    case ColourModel::LinuxConsole:
      pen.Fore = ExpectedFore[fore & 7];
      pen.Bold = (fore & 8) != 0;
      pen.Back = ExpectedFore[back & 7] + 10;
      pen.Blink = (back & 8) != 0;
      break;
    case ColourModel::Monochrome:
      if (Mono_Blank(attr)) break;
      pen.Bold = (attr & 8) != 0;
      pen.Underline = (attr & 7) == 1;
      pen.Reverse = ((attr >> 4) & 7) == 7;
      break;
  }
  return pen;
}

inline char32_t Expected_Glyph(std::uint8_t ch, std::uint8_t attr,
                               const RenderOptionsRec& options) {
  if (options.Colours == ColourModel::Monochrome && Mono_Blank(attr)) return U' ';
  if (!options.Utf8) return static_cast<unsigned char>(Cp437_Utf8(ch, false)[0]);
  return Cp437_Reference().at(ch);
}

inline std::string Pen_Text(const PenRec& p) {
  return "fore " + std::to_string(p.Fore) + " back " + std::to_string(p.Back) + " bold " +
         std::to_string(p.Bold) + " blink " + std::to_string(p.Blink) + " underline " +
         std::to_string(p.Underline) + " reverse " + std::to_string(p.Reverse);
}

// In colour a blank shows only its background (and what the background
// brings: blink for a bright one on the Linux console), never its foreground.
inline bool Shown_Blank(std::uint8_t ch, const RenderOptionsRec& options) {
  return options.Colours != ColourModel::Monochrome && (ch == ' ' || ch == 0 || ch == 0xFF);
}

inline bool Same_Background(const PenRec& a, const PenRec& b) {
  return a.Back == b.Back && a.Blink == b.Blink && a.Reverse == b.Reverse &&
         a.Underline == b.Underline;
}

// Empty when the model shows the screen; otherwise the first difference.
inline std::string Mismatch(TerminalModelRec& term, const ScreenRec& screen,
                            const RenderOptionsRec& options) {
  if (!term.Faults.empty()) return "fault: " + term.Faults.front();
  if (term.InSync) return "synchronized update left open";
  for (int row = 0; row < screen.Rows; ++row) {
    for (int col = 0; col < 80; ++col) {
      const ModelCellRec& cell = term.At(col, row);
      const std::uint8_t ch = screen.Char(col, row), attr = screen.Attr(col, row);
      const std::string where = " at col0 " + std::to_string(col) + " row0 " + std::to_string(row);
      // A blank shows only its background: a space or a no-break space.
      const bool blankGlyph =
          Shown_Blank(ch, options) && (cell.Glyph == U' ' || cell.Glyph == 0xA0);
      if (!blankGlyph && cell.Glyph != Expected_Glyph(ch, attr, options))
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
  // Beyond the screen a wider terminal shows nothing.
  for (int row = 0; row < std::min(term.Height, screen.Rows); ++row) {
    for (int col = 80; col < term.Width; ++col) {
      if (term.At(col, row).Glyph != U' ')
        return "something beyond the screen at col0 " + std::to_string(col) + " row0 " +
               std::to_string(row);
    }
  }
  const bool visible = (screen.Start & 0x20) == 0 && screen.CursorCol0 >= 0 &&
                       screen.CursorCol0 < 80 && screen.CursorRow0 >= 0 &&
                       screen.CursorRow0 < screen.Rows;
  if (term.CursorVisible != visible) return "cursor visibility";
  if (visible && (term.Col != screen.CursorCol0 || term.Row != screen.CursorRow0))
    return "cursor at " + std::to_string(term.Col) + "," + std::to_string(term.Row);
  if (visible) {
    const bool block = options.BlockCursor || (screen.Start & 0x1F) <= (screen.End & 0x1F) / 2;
    if (options.LinuxConsole ? term.LinuxCursor != (block ? 6 : 2)
                             : term.Decscusr != (block ? 1 : 3))
      return "cursor shape";
    // In colour the cursor has its cell's foreground, as on the PC, where
    // the terminal told its own colour; elsewhere it is left alone.
    const bool coloured = options.CursorColour && (options.Colours == ColourModel::Ansi16 ||
                                                   options.Colours == ColourModel::TrueColour);
    const long want =
        coloured ? static_cast<long>(Vga[screen.Attr(screen.CursorCol0, screen.CursorRow0) & 15])
                 : -1;
    if (term.CursorColour != want) return "cursor colour " + std::to_string(term.CursorColour);
  }
  return "";
}

inline std::string Render(ShownScreenRec& shown, const ScreenRec& s,
                          const RenderOptionsRec& options) {
  std::string out;
  Render_Frame(shown, s.Video.data(), s.Rows, s.CursorCol0, s.CursorRow0, s.Start, s.End, options,
               out);
  return out;
}

inline bool Wrapped(const std::string& out) {
  return out.rfind("\x1b[?2026h", 0) == 0 && out.size() >= 8 &&
         out.compare(out.size() - 8, 8, "\x1b[?2026l") == 0;
}

}  // namespace vn_test
