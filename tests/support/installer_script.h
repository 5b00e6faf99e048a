// Keys for the installer's tables on the headless console: F10 and Tab as the
// keyboard gives them, and one scripted pass through the four screens.
#pragma once

#include <cstdint>
#include <string>

#include "console/headless/headless_console.h"

constexpr std::uint8_t ScanF10 = 68;

inline void F10() { Headless_Extended(ScanF10); }
inline void Tab() { Headless_Key(9, 15); }

// One pass through the four screens, each answer typed over the starting one.
struct PassRec {
  std::string ModPath = "D:\\MODS";
  std::string WavePath = "D:\\WAVE";
  std::string Width{}, Length{}, Sort{}, Order{};  // empty: keep the starting answer
  std::string Confirm{};                           // empty: keep "Y"
};

// The first `screens` screens of a pass (1 to 4), each ended with F10; the
// rest is left for the test.
inline void Script_Screens(const PassRec& pass, int screens) {
  const std::string* answers[4][2] = {{&pass.ModPath, &pass.WavePath},
                                      {&pass.Width, &pass.Length},
                                      {&pass.Sort, &pass.Order},
                                      {&pass.Confirm, nullptr}};
  for (int screen = 0; screen < screens && screen < 4; ++screen) {
    Headless_Type(*answers[screen][0]);
    if (answers[screen][1]) {
      Tab();
      Headless_Type(*answers[screen][1]);
    }
    F10();
  }
}

inline void Script_Pass(const PassRec& pass) { Script_Screens(pass, 4); }
