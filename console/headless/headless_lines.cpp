#include "console/headless/headless_lines.h"

#include <map>

#include "console/lines/line_backend.h"

namespace {

struct HeadlessLines final : LineBackend {
  std::string Input;
  std::size_t Taken = 0;
  std::map<std::string, std::string, std::less<>> Files;
  std::string Output, Errors;

  const char* Open_Source(std::string_view name) override {
    if (name == "-") return nullptr;  // standard input goes on where it was
    const auto file = Files.find(name);
    if (file == Files.end()) return "No such file or directory";
    Input = file->second;
    Taken = 0;
    return nullptr;
  }
  int Read_Byte() override {
    if (Taken >= Input.size()) return -1;
    return static_cast<unsigned char>(Input[Taken++]);
  }
  void Write_Output(std::string_view text) override { Output += text; }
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

const std::string& Headless_Lines_Output() { return Stand_In.Output; }
const std::string& Headless_Lines_Errors() { return Stand_In.Errors; }
