// Drawing the input fields of the active table: each field as one run of
// characters, its picture with the typed text merged in, in the current-field
// colours or in the other-field colours.
#pragma once

#include <cstdint>

void Draw_Current_Field(std::uint8_t n);
void Draw_Field(std::uint8_t n);
void Draw_All_Fields();
