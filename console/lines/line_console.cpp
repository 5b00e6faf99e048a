#include "console/lines/line_console.h"

#include <string>

#include "console/lines/line_backend.h"

namespace {

struct LineConsoleRec {
  LineBackend* Backend = nullptr;
};
LineConsoleRec LineConsole;

}  // namespace

void Lines_Use_Backend(LineBackend* backend) { LineConsole.Backend = backend; }

const char* Lines_Open_Source(std::string_view name) {
  if (!LineConsole.Backend) return "no input";
  return LineConsole.Backend->Open_Source(name);
}

namespace {

void Keep_Byte(InputLineRec& line, char ch) {
  if (line.Length < MaxInputLine) {
    line.Chars[line.Length++] = ch;
  } else {
    line.Overlong = true;
  }
}

}  // namespace

// A line that ends without LF at the end of the input still counts as a
// line; a CR that no LF follows is part of the line.
InputLineRec Lines_Read() {
  InputLineRec line;
  if (!LineConsole.Backend) return line;
  bool pendingCr = false;
  for (int byte = LineConsole.Backend->Read_Byte(); byte >= 0;
       byte = LineConsole.Backend->Read_Byte()) {
    line.Got = true;
    if (byte == '\n') return line;
    if (pendingCr) Keep_Byte(line, '\r');
    pendingCr = byte == '\r';
    if (!pendingCr) Keep_Byte(line, static_cast<char>(byte));
  }
  if (pendingCr) Keep_Byte(line, '\r');
  return line;
}

void Lines_Write(std::string_view text) {
  if (!LineConsole.Backend) return;
  std::string out(text);
  out += '\n';
  LineConsole.Backend->Write_Output(out);
}

void Lines_Prompt(std::string_view text) {
  if (LineConsole.Backend) LineConsole.Backend->Write_Output(text);
}

void Lines_Report(std::string_view text) {
  if (!LineConsole.Backend) return;
  std::string out(text);
  out += '\n';
  LineConsole.Backend->Write_Error(out);
}
