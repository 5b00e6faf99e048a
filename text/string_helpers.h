// Centring, character removal and conversions between numbers and text.
#pragma once

#include <cstdint>
#include <string_view>

#include "text/fixed_string.h"

// A text of exactly `width` characters (1..255) with `text` centred in `fill`.
Text255 Centre_Text(std::string_view text, std::uint8_t width, char fill);
// Mode "A": every `ch` removed; mode "R": the run of `ch` at the end removed.
Text255 Remove_Char(char mode, char ch, std::string_view text);
Text255 Number_To_Text(double number, int decimals);
std::int16_t Text_To_Integer(std::string_view text);
