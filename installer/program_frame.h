// The installer's top level: start-up order, colour scheme, the answers, the
// configuration file "VN.CFG" and the closing screen.
#pragma once

#include <cstdint>

#include "text/fixed_string.h"

struct ColourSchemeRec {
  std::uint8_t MainFg;
  std::uint8_t SecondFg;
  std::uint8_t MainBg;
  // Current field fg and bg, other fields fg and bg, engine prompt fg and bg.
  std::uint8_t FormColours[6];
};

constexpr ColourSchemeRec ColourDisplayScheme = {14, 7, 1, {14, 0, 7, 1, 3, 1}};
constexpr ColourSchemeRec MonochromeScheme = {7, 15, 0, {15, 0, 7, 0, 15, 0}};

struct SettingsRec {
  Text255 ModPath;
  Text255 WavecruiserPath;
  Text255 WidthAnswer;
  Text255 WidthName;
  Text255 LengthAnswer;
  Text255 LengthName;
  Text255 SortAnswer;
  Text255 SortName;
  Text255 OrderAnswer;
  Text255 OrderName;
  Text255 ConfirmAnswer;
};

struct InstallerStateRec {
  ColourSchemeRec ColourScheme = ColourDisplayScheme;
  SettingsRec Settings;
};
extern InstallerStateRec Installer;

constexpr const char* ConfigFileName = "VN.CFG";

// The start-up steps of every subsystem, in their order.
void Start_Up();
ColourSchemeRec Choose_Colour_Scheme(bool colourDisplay);
void Write_Config(const SettingsRec& settings);
void Show_Closing(const ColourSchemeRec& scheme);
// The whole program: start-up, dialogue, file, closing screen, exit code 0.
[[noreturn]] void Run_Installer();
