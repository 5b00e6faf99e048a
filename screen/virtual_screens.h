// Off-screen copies of the text screen, selected as the writer's target and
// wiped onto the display; the console's start state recorded at start-up.
#pragma once

#include <cstdint>

constexpr std::uint8_t MaxScreens = 10;

struct ScreenRec {
  std::uint8_t LineCount = 0;
  std::uint8_t* Cells = nullptr;  // LineCount x 160 bytes from the heap
};

struct ScreensStateRec {
  ScreenRec* ScreenTable[MaxScreens + 1] = {};  // slots 1..10; slot 0 unused
  std::uint8_t SelectedScreen = 0;              // 0 = the visible screen
  std::uint16_t StartMode = 3;
  std::uint8_t ConsoleRows = 25;
  std::uint8_t StartShapeStart = 6;
  std::uint8_t StartShapeEnd = 7;
};
extern ScreensStateRec Screens;

void Init_Screens();
void Make_Screen(std::uint8_t n, std::uint8_t lines);
void Select_Screen(std::uint8_t n);
void Use_Visible_Screen();
void Show_Screen(std::uint8_t n, std::uint8_t transition);
void Blank_Screen(std::uint8_t n);
void Copy_To_Visible(std::uint8_t n, std::uint8_t x1, std::uint8_t y1, std::uint8_t x2,
                     std::uint8_t y2, std::uint8_t col, std::uint8_t row);
