// The DEC private modes the program changes on the terminal, and the
// terminal's replies to DECRQM about each of them: what the end sets back.
#pragma once

#include <cstddef>
#include <cstdint>

// Auto-wrap, cursor visibility, Meta sends Escape, bracketed paste and the
// four mouse modes. Cursor keys and the keypad are left as the user has
// them: the decoder takes both of their forms.
constexpr std::uint16_t ChangedModes[] = {7, 25, 1036, 2004, 1000, 1002, 1003, 1006};
constexpr std::size_t ChangedModeCount = sizeof ChangedModes / sizeof ChangedModes[0];

// A DECRQM reply (ESC [ ? mode ; state $ y): 1 set, 2 reset, 3 always set,
// 4 always reset, 0 not known to the terminal. ModeNotReplied: no reply.
constexpr std::uint8_t ModeNotReplied = 0xFF;
constexpr std::uint8_t ModeSet = 1;
constexpr std::uint8_t ModeReset = 2;
