// The headless stand-in for plain lines (line_console.h): standard input is
// a scripted text, files are named texts, and what goes to standard output
// and standard error is kept for the test to read.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Installs the stand-in with `input` as standard input; no files, no output.
void Headless_Lines_Start(std::string_view input);
// A file that Lines_Open_Source can open by `name`; other names do not exist.
void Headless_Lines_File(std::string_view name, std::string_view content);
// The input being read (standard input, or the file opened) fails with the
// error number `error` once `bytes` of it have been read, and from then on.
void Headless_Lines_Fail_After(std::size_t bytes, int error);
// Standard output fails with `error` from its `writes`-th write on (0: at once).
void Headless_Lines_Fail_Output_After(std::size_t writes, int error);
// How many bytes of the input being read have been read.
std::size_t Headless_Lines_Bytes_Read();
const std::string& Headless_Lines_Output();
const std::string& Headless_Lines_Errors();
