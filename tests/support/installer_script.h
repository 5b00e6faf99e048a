// Keys for the installer's forms on the headless console: F10 and Tab as the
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

inline void Script_Pass(const PassRec& pass) {
  Headless_Type(pass.ModPath);
  Tab();
  Headless_Type(pass.WavePath);
  F10();
  Headless_Type(pass.Width);
  Tab();
  Headless_Type(pass.Length);
  F10();
  Headless_Type(pass.Sort);
  Tab();
  Headless_Type(pass.Order);
  F10();
  Headless_Type(pass.Confirm);
  F10();
}
