// What the files of the terminal's output share: the frames
// (terminal_output.cpp) draw with the attributes (terminal_attributes.cpp)
// and glyphs (terminal_glyphs.cpp); the session's sequences
// (terminal_sequences.cpp) use the same numbers and colours. Internal to
// the output.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/terminal/terminal_output.h"

// A blank cell shows only its background.
constexpr bool Is_Blank(std::uint8_t ch) { return ch == ' ' || ch == 0 || ch == 0xFF; }

// Monochrome: black on black shows nothing at all.
constexpr bool Mono_Invisible(std::uint8_t attr) { return (attr & 0x77) == 0; }

// A number in decimal, without formatting functions.
void Append_Number(std::string& out, unsigned n);

// The SGR that gives the terminal PC attribute `attr` (nothing where it has
// it already), noted in `shown`.
void Set_Attribute(ShownScreenRec& shown, std::uint8_t attr, ColourModel model, std::string& out);

// The VGA palette's colour 0-15 as 0xRRGGBB.
std::uint32_t Vga_Rgb(std::uint8_t colour);

// One of the colours the program gives cursors (those of the PC's palette),
// as the terminal told it ("rgb:RRRR/GGGG/BBBB" or "#RRGGBB").
bool Is_Pc_Colour(std::string_view told);
