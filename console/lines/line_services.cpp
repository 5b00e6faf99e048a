// The console's own services where the program has plain lines only: what
// would go to the screen's standard output goes to the output as lines (the
// run-time error report), the end's message to the errors. There is no
// keyboard. The same on every system: the lines' backend does the writing.

#include <cstdlib>
#include <string>

#include "console/lines/line_backend.h"
#include "console/pc/console_backend.h"

namespace {

struct LineServices final : ConsoleBackend {
  LineBackend* Lines = nullptr;

  void Present(bool) override {}
  void Pump_Input(PumpMode) override { End(1, "vninstall: no keyboard without a screen"); }
  void Delay(std::uint16_t) override {}
  void Tone(std::uint16_t) override {}
  void Standard_Output(std::string_view text) override {
    std::string lines;
    for (const char ch : text)
      if (ch != '\r') lines += ch;  // lines end in LF alone here, as on every system
    // The report of a failure that is told on standard error too: where
    // the output fails as well, the end's message still says why.
    if (Lines) Lines->Write_Output(lines);
  }
  [[noreturn]] void End(int exitCode, std::string_view message) override {
    if (!message.empty() && Lines) {
      std::string line(message);
      line += '\n';
      Lines->Write_Error(line);
    }
    if (Lines) Lines->Ending(exitCode);
    std::_Exit(exitCode);
  }
};
LineServices Services;

}  // namespace

ConsoleBackend* Line_Services(LineBackend* lines) {
  Services.Lines = lines;
  return &Services;
}
