// PC attributes as the terminal's SGR under each colour model, and the
// colours a terminal tells.
#include <algorithm>

#include "console/public/char_class.h"
#include "console/terminal/terminal_output_parts.h"

namespace {

// ---------------------------------------------------------------- attributes

// PC colour n (0-7) is ANSI colour AnsiOrder[n]: the PC puts blue in bit 0,
// ANSI puts red there.
constexpr std::uint8_t AnsiOrder[8] = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr std::uint32_t VgaPalette[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

std::uint8_t Ansi_Colour(std::uint8_t pcColour) { return (pcColour & 8) | AnsiOrder[pcColour & 7]; }

// What a PC attribute looks like on the terminal under one colour model.
struct StyleRec {
  std::uint8_t Fore = 0, Back = 0;  // PC colours; unused in monochrome
  bool Bold = false, Blink = false, Underline = false, Reverse = false;
  bool operator==(const StyleRec&) const = default;
};

StyleRec Style_Of(std::uint8_t attr, ColourModel model) {
  StyleRec s;
  switch (model) {
    case ColourModel::Ansi16:
    case ColourModel::TrueColour:
      s.Fore = attr & 0x0F;
      s.Back = attr >> 4;  // bit 7 is a bright background
      break;
    case ColourModel::LinuxConsole:
      s.Fore = attr & 0x07;
      s.Back = (attr >> 4) & 0x07;
      s.Bold = (attr & 0x08) != 0;
      s.Blink = (attr & 0x80) != 0;
      break;
    case ColourModel::Monochrome:
      if (Mono_Invisible(attr)) break;
      s.Bold = (attr & 0x08) != 0;
      s.Underline = (attr & 0x07) == 1;
      s.Reverse = ((attr >> 4) & 0x07) == 7;
      break;
  }
  return s;
}

}  // namespace

void Append_Number(std::string& out, unsigned n) {
  char digits[10];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  while (count > 0) out += digits[--count];
}

namespace {

// An SGR sequence being written at the end of the output: its parameters
// begin at Start.
struct SgrRec {
  std::string& Out;
  std::size_t Start;
};

void Append_Param(SgrRec& sgr, unsigned n) {
  if (sgr.Out.size() > sgr.Start) sgr.Out += ';';
  Append_Number(sgr.Out, n);
}

void Append_Rgb(SgrRec& sgr, unsigned selector, std::uint32_t rgb) {
  Append_Param(sgr, selector);
  Append_Param(sgr, 2);
  Append_Param(sgr, (rgb >> 16) & 0xFF);
  Append_Param(sgr, (rgb >> 8) & 0xFF);
  Append_Param(sgr, rgb & 0xFF);
}

void Append_Fore(SgrRec& sgr, std::uint8_t pc, ColourModel model) {
  if (model == ColourModel::TrueColour) return Append_Rgb(sgr, 38, VgaPalette[pc]);
  const std::uint8_t ansi = Ansi_Colour(pc);
  Append_Param(sgr, ansi < 8 ? 30u + ansi : 90u + (ansi - 8));
}

void Append_Back(SgrRec& sgr, std::uint8_t pc, ColourModel model) {
  if (model == ColourModel::TrueColour) return Append_Rgb(sgr, 48, VgaPalette[pc]);
  const std::uint8_t ansi = Ansi_Colour(pc);
  Append_Param(sgr, ansi < 8 ? 40u + ansi : 100u + (ansi - 8));
}

void Append_Flag(SgrRec& sgr, bool on, unsigned onCode, unsigned offCode) {
  Append_Param(sgr, on ? onCode : offCode);
}

// The SGR parameters that take the terminal from style `from` (or, with
// `known` false, from anything) to style `to`.
void Append_Style_Params(SgrRec& sgr, bool known, const StyleRec& from, const StyleRec& to,
                         ColourModel model) {
  if (!known) Append_Param(sgr, 0);
  const bool colours = model != ColourModel::Monochrome;
  if (colours && (!known || from.Fore != to.Fore)) Append_Fore(sgr, to.Fore, model);
  if (colours && (!known || from.Back != to.Back)) Append_Back(sgr, to.Back, model);
  if (known ? from.Bold != to.Bold : to.Bold) Append_Flag(sgr, to.Bold, 1, 22);
  if (known ? from.Underline != to.Underline : to.Underline) Append_Flag(sgr, to.Underline, 4, 24);
  if (known ? from.Blink != to.Blink : to.Blink) Append_Flag(sgr, to.Blink, 5, 25);
  if (known ? from.Reverse != to.Reverse : to.Reverse) Append_Flag(sgr, to.Reverse, 7, 27);
}

}  // namespace

void Set_Attribute(ShownScreenRec& shown, std::uint8_t attr, ColourModel model, std::string& out) {
  const StyleRec to = Style_Of(attr, model);
  const bool known = shown.AttrKnown;
  const StyleRec from = known ? Style_Of(shown.Attr, model) : StyleRec{};
  if (!known || !(from == to)) {
    out += "\x1b[";
    SgrRec sgr{out, out.size()};
    Append_Style_Params(sgr, known, from, to, model);
    if (out.size() == sgr.Start + 1 && out.back() == '0') out.pop_back();  // ESC[m resets
    out += 'm';
  }
  shown.AttrKnown = true;
  shown.Attr = attr;
}

namespace {

// One hexadecimal component of a colour a terminal told ("ff", "ffff", "f"),
// scaled to 8 bits; -1 when it is none.
int Colour_Component(std::string_view text) {
  if (text.empty() || text.size() > 4) return -1;
  unsigned value = 0;
  for (const char c : text) {
    const int digit = Hex_Value(static_cast<std::uint8_t>(c));
    if (digit < 0) return -1;
    value = value * 16 + static_cast<unsigned>(digit);
  }
  const unsigned top = (1u << (4 * text.size())) - 1;
  return static_cast<int>((value * 255 + top / 2) / top);
}

// The colour a terminal told ("rgb:RRRR/GGGG/BBBB" or "#RRGGBB") as 0xRRGGBB;
// -1 when it is neither.
std::int64_t Told_Colour(std::string_view text) {
  int parts[3] = {-1, -1, -1};
  if (text.size() == 7 && text[0] == '#') {
    for (int i = 0; i < 3; ++i) parts[i] = Colour_Component(text.substr(1 + 2 * i, 2));
  } else if (text.substr(0, 4) == "rgb:") {
    std::string_view rest = text.substr(4);
    for (int i = 0; i < 3; ++i) {
      const std::size_t slash = i < 2 ? rest.find('/') : rest.size();
      if (slash == std::string_view::npos) return -1;
      parts[i] = Colour_Component(rest.substr(0, slash));
      rest = rest.substr(std::min(slash + 1, rest.size()));
    }
  }
  if (parts[0] < 0 || parts[1] < 0 || parts[2] < 0) return -1;
  return (parts[0] << 16) | (parts[1] << 8) | parts[2];
}

}  // namespace

// One of the colours the program gives cursors: those of the PC's palette.
bool Is_Pc_Colour(std::string_view told) {
  const std::int64_t colour = Told_Colour(told);
  for (const std::uint32_t pc : VgaPalette) {
    if (colour == static_cast<std::int64_t>(pc)) return true;
  }
  return false;
}

std::uint32_t Vga_Rgb(std::uint8_t colour) { return VgaPalette[colour & 0x0F]; }
