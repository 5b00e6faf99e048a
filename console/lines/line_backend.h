// What carries the plain lines of line_console.h: the process's streams in
// the program, the headless stand-in in tests. Nothing above console/
// includes this file.
#pragma once

#include <string_view>

struct LineBackend {
  virtual ~LineBackend() = default;
  // nullptr when the lines now come from `name` ("-": standard input), else the reason.
  virtual const char* Open_Source(std::string_view name) = 0;
  // The next byte of the input, or -1 once it has ended.
  virtual int Read_Byte() = 0;
  virtual void Write_Output(std::string_view text) = 0;
  virtual void Write_Error(std::string_view text) = 0;
};

void Lines_Use_Backend(LineBackend* backend);
