// Direct writes into PC text-screen memory: the visible video buffer or the
// cell buffer of a virtual screen, with the retrace wait where the adapter
// needs it.
//
// No write ever lands outside its target's cells: a write that would run past
// the target (a column or row of 0, past column 80 or below the last row) is
// clipped to the cells that exist.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "text/fixed_string.h"

struct WriterStateRec {
  std::uint8_t* VisibleBuffer = nullptr;  // first cell of the display
  std::uint16_t VisibleSegment = 0;       // B800h or B000h
  std::size_t VisibleCells = 0;           // cells of the display
  std::uint8_t* OutputBuffer = nullptr;   // first cell of the screen written to
  std::size_t OutputCells = 0;            // cells of that screen
  bool WaitForRetrace = false;
  std::uint8_t PlainFore = 15;  // colours of Put_Plain, set by callers
  std::uint8_t PlainBack = 0;
};
extern WriterStateRec Writer;

void Init_Writer();
void Detect_Adapter();
bool Is_EGA_Class();
bool Is_Colour_Display();

// Points all later writes at `cells` (a screen of `cellCount` cells).
void Set_Output_Buffer(std::uint8_t* cells, std::size_t cellCount);

std::uint8_t Make_Attr(std::uint8_t fore, std::uint8_t back);
void Write_String(std::uint8_t col, std::uint8_t row, std::uint8_t attr, std::string_view text);
void Put_Text(std::uint8_t col, std::uint8_t row, std::uint8_t fore, std::uint8_t back,
              std::string_view text);
void Put_Plain(std::uint8_t col, std::uint8_t row, std::string_view text);
void Put_Centred(std::uint8_t row, std::uint8_t fore, std::uint8_t back, std::string_view text);
Text80 Repeat_Char(std::uint8_t count, char ch);
void Clear_Area(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2,
                std::uint8_t fore, std::uint8_t back);
void Draw_Box(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2, std::uint8_t fore,
              std::uint8_t back, std::int16_t style);
void Framed_Area(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2,
                 std::uint8_t fore, std::uint8_t back, std::int16_t style);

// Cell copies between screen memory and a buffer, in ascending order. The
// screen side is clipped to the screen it lies in (the display or the
// current output target); a pointer into neither copies nothing.
void Fetch_Cells(const std::uint8_t* from, std::uint8_t* to, std::uint16_t count);
void Store_Cells(const std::uint8_t* from, std::uint8_t* to, std::uint16_t count);
