/*
 * Feeds a line-based program from memory and keeps what it writes. One static backend holds
 * everything: opening a named file copies its text over the current input and starts at its first
 * byte, and reads then advance Taken until the text ends or the chosen failure point is reached.
 * Starting replaces the whole object, so files and failures must be set after it.
 */
#include "console/headless/headless_lines.h"

#include <cstring>
#include <map>

#include "console/lines/line_backend.h"

namespace {

struct HeadlessLines final : LineBackend {
  std::string Input;
  std::size_t Taken = 0;
  std::size_t FailAt = std::string::npos;  // the input fails once this many bytes are read
  int Failure = 0;
  std::map<std::string, std::string, std::less<>> Files;
  std::string Output, Errors;

  const char* Open_Source(std::string_view name) override {
    if (name == "-") return nullptr;  // standard input goes on where it was
    const auto file = Files.find(name);
    if (file == Files.end()) return "No such file or directory";
    Input = file->second;
    // FailAt stays, so the failure point counts afresh in the opened file.
    Taken = 0;
    return nullptr;
  }
  int Read_Byte() override {
    // Tested before the end, so a failure set exactly at the input's length is reported as a
    // failure.
    if (Taken == FailAt) return LineInputFailed;
    if (Taken >= Input.size()) return LineInputEnded;
    return static_cast<unsigned char>(Input[Taken++]);
  }
  const char* Read_Failure() const override { return std::strerror(Failure); }
  std::size_t OutputFailAt = std::string::npos;  // output fails once this many writes went
  std::size_t Writes = 0;
  int OutputFailure = 0;
  const char* Write_Output(std::string_view text) override {
    // Refused writes count too, so once output fails it stays failed.
    if (Writes++ >= OutputFailAt) return std::strerror(OutputFailure);
    Output += text;
    return nullptr;
  }
  void Write_Error(std::string_view text) override { Errors += text; }
};
HeadlessLines Stand_In;

}  // namespace

void Headless_Lines_Start(std::string_view input) {
  Stand_In = HeadlessLines();
  Stand_In.Input = input;
  Lines_Use_Backend(&Stand_In);
}

void Headless_Lines_File(std::string_view name, std::string_view content) {
  Stand_In.Files[std::string(name)] = content;
}

void Headless_Lines_Fail_After(std::size_t bytes, int error) {
  Stand_In.FailAt = bytes;
  Stand_In.Failure = error;
}

void Headless_Lines_Fail_Output_After(std::size_t writes, int error) {
  Stand_In.OutputFailAt = writes;
  Stand_In.OutputFailure = error;
}

std::size_t Headless_Lines_Bytes_Read() { return Stand_In.Taken; }
const std::string& Headless_Lines_Output() { return Stand_In.Output; }
const std::string& Headless_Lines_Errors() { return Stand_In.Errors; }
