// The display's cursor, its two shapes, saving and restoring screen cells,
// the one-line pop-up prompt and the console's return to its start state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

void Move_Cursor(std::uint8_t col, std::uint8_t row);
void Set_Cursor_Shape(std::uint8_t start, std::uint8_t end);
void Set_Normal_Cursor();
void Set_Block_Cursor();

// The buffer holds bufferCells cells (2 bytes each); rows beyond it are not copied.
void Save_Area(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2,
               std::uint8_t* buffer, std::size_t bufferCells);
void Restore_Area(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2,
                  const std::uint8_t* buffer, std::size_t bufferCells);

void Prompt_Key(std::uint8_t col, std::uint8_t row, std::uint8_t fore, std::uint8_t back,
                std::string_view text, std::uint8_t& key);
void Restore_Start_State();
