// The one way out of the program, and the run-time error report.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/pc/console_backend.h"
#include "console/public/pc_console.h"

// Both ways out tell the backend first, then leave through _Exit; once File_Close has set
// Pc.FileWritten, the process exits with 0 whatever code was asked for.
int Pc_End_Code(int code) { return Pc.FileWritten ? 0 : code; }

void End_Program(int exitCode) {
  exitCode = Pc_End_Code(exitCode);
  if (Console_Backend()) Console_Backend()->End(exitCode, "");
  std::_Exit(exitCode);
}

void Runtime_Error(int number, std::string_view where, std::string_view reason) {
  char digits[8];
  // The remainder keeps the number to three digits: 5 prints as 005, 1203 as 203.
  std::snprintf(digits, sizeof digits, "%03d", number % 1000);
  std::string report = "Runtime error ";
  report += digits;
  report += " at ";
  report += where;
  report += ".";
  Console_Write_Text(report);
  Console_Write_Line_End();
  const std::string message = "vninstall: " + std::string(reason);
  // Must precede _Exit, which runs no destructors or atexit handlers.
  if (Console_Backend()) Console_Backend()->End(number, message);
  std::_Exit(Pc_End_Code(number));
}
