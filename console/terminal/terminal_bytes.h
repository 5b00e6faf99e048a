// The byte classes of a terminal's control sequences (ECMA-48): CSI
// parameters, intermediates and the final byte that ends a sequence.
#pragma once

#include <cstdint>

constexpr bool Is_Param_Byte(std::uint8_t b) { return b >= 0x30 && b <= 0x3F; }
constexpr bool Is_Intermediate_Byte(std::uint8_t b) { return b >= 0x20 && b <= 0x2F; }
constexpr bool Is_Final_Byte(std::uint8_t b) { return b >= 0x40 && b <= 0x7E; }
