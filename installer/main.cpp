// vninstall: sets up VN.CFG for VANTORI.
#include "installer/command_line.h"

#if defined(_WIN32)
#include <windows.h>

#include <string>
#include <vector>

namespace {

// One argument as the program reads every text: UTF-8. Half of a UTF-16
// pair alone (no name a user types has one) becomes U+FFFD.
std::string Utf8_Argument(const wchar_t* argument) {
  const int length = WideCharToMultiByte(CP_UTF8, 0, argument, -1, nullptr, 0, nullptr, nullptr);
  if (length <= 1) return {};
  std::string text(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, argument, -1, text.data(), length, nullptr, nullptr);
  text.resize(static_cast<std::size_t>(length - 1));  // without the terminating 0
  return text;
}

}  // namespace

// Windows gives the command line in UTF-16: read so, any file name the user
// types arrives whole, whatever the system's code page.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) arguments.push_back(Utf8_Argument(argv[i]));
  std::vector<char*> pointers;
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  Run_Command_Line(argc, pointers.data());
}
#else
int main(int argc, char** argv) { Run_Command_Line(argc, argv); }
#endif
