// What the tests of VN.CFG's writing share, on every system: the three lines
// of a configuration, written through the console's file calls, and what
// they and an older file hold.
#pragma once

#include <cstdio>
#include <string>

#include "console/public/pc_console.h"

// What Write_Three_Lines leaves in the file.
constexpr const char* NewContent = "D:\\WAVE\r\nD:\\MODS\r\n1140\r\n";
// A file that was there before.
constexpr const char* OldContent = "old content\r\n";

// The installer's writing of its configuration: two paths and the settings.
inline void Write_Three_Lines(const char* name = "VN.CFG") {
  File_Create_Text(name);
  File_Write_Text("D:\\WAVE");
  File_Write_Line_End();
  File_Write_Text("D:\\MODS");
  File_Write_Line_End();
  File_Write_Text("1140");
  File_Write_Line_End();
  File_Close();
}

// How the report of run-time error `number` begins on standard output.
inline std::string Report_For(int number) {
  char text[32];
  std::snprintf(text, sizeof text, "Runtime error %03d at ", number);
  return text;
}
