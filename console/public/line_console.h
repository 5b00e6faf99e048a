// Plain lines of text: a line at a time from standard input or from a named
// file, lines and prompts to standard output, one-line reports to standard
// error. This is what the ways in without a screen use (the answers file,
// the line-by-line dialogue); it moves no cursor and sends no colour, so a
// screen reader or a pipe gets exactly the text.
//
// The lines go through a backend (line_backend.h): the process's own
// streams in the program, the headless stand-in in tests.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

constexpr std::size_t MaxInputLine = 255;
// The exit code where standard output cannot be written (as sysexits' EX_IOERR).
constexpr int OutputFailedExit = 74;

struct InputLineRec {
  bool Got = false;  // false: no line came, the input has ended or failed
  // More than MaxInputLine characters came before the line's end. Reading
  // stopped at the first one too many: the rest of the line is not read, so
  // input that never ends a line is not read for ever.
  bool Overlong = false;
  const char* Failure = nullptr;  // the input cannot be read: why (Got is false)
  std::size_t Length = 0;
  char Chars[MaxInputLine] = {};
  std::string_view View() const { return std::string_view(Chars, Length); }
};

// Starts the program on plain lines: no screen is taken over, the end and
// the run-time error report go to the standard streams, Ctrl-C ends the
// program with exit code 255.
void Power_On_Lines();

// Reads the following lines from the file `name` ("-": standard input, which
// is where they come from until this is called). Gives nullptr when it can,
// otherwise the reason it cannot.
const char* Lines_Open_Source(std::string_view name);
// The next line, without its line end (LF, or CR LF). Every other byte is
// kept as it came, byte 0 included; a UTF-8 byte-order mark at the start of
// the input is dropped.
InputLineRec Lines_Read();
// `text` and a line end on standard output.
void Lines_Write(std::string_view text);
// `text` on standard output with no line end: a question waiting for its answer.
void Lines_Prompt(std::string_view text);
// `text` and a line end on standard error.
void Lines_Report(std::string_view text);

// Bytes from outside (a file's line, a file name, an argument) as they may
// go into a message: printable ASCII and whole UTF-8 characters as they are;
// control bytes, DEL, the C1 controls, bytes that make no UTF-8 character,
// and the invisible characters that change how a line reads (byte-order
// mark, bidirectional controls) as \xNN, byte by byte, so that no message
// sends the terminal a sequence or hides what the file holds.
std::string Lines_Shown(std::string_view bytes);
// The number of bytes of the character `bytes` starts with: its UTF-8
// sequence when it is a whole one, else 1 (0 for no bytes).
std::size_t Lines_Character_Length(std::string_view bytes);
// The whole character that starts at byte `at` (from 1) of `bytes`, as a
// field refused it; empty where `at` names no byte.
std::string_view Lines_Character_At(std::string_view bytes, std::size_t at);
