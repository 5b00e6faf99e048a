// What carries the plain lines of line_console.h: the process's streams in
// the program, the headless stand-in in tests. Nothing above console/
// includes this file.
#pragma once

#include <string_view>

// What Read_Byte gives when it has no byte (a byte is 0 to 255).
constexpr int LineInputEnded = -1;   // the input has ended
constexpr int LineInputFailed = -2;  // the input cannot be read; Read_Failure says why

struct LineBackend {
  virtual ~LineBackend() = default;
  // nullptr when the lines now come from `name` ("-": standard input), else the reason.
  virtual const char* Open_Source(std::string_view name) = 0;
  // The next byte of the input, or LineInputEnded, or LineInputFailed. Once
  // the input has ended or failed, it gives the same again.
  virtual int Read_Byte() = 0;
  // After LineInputFailed: why the input cannot be read.
  virtual const char* Read_Failure() const = 0;
  // nullptr when all of `text` went out, else the reason it could not.
  virtual const char* Write_Output(std::string_view text) = 0;
  virtual void Write_Error(std::string_view text) = 0;
  // The program ends with `exitCode` once this returns; the end's message is out.
  virtual void Ending(int /*exitCode*/) {}
};

void Lines_Use_Backend(LineBackend* backend);

struct ConsoleBackend;
// The console's services for a program of plain lines, written through
// `lines`.
ConsoleBackend* Line_Services(LineBackend* lines);
