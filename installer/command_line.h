// The program's command line: the full-screen installer without options,
// the answers file, the line dialogue, what the terminal is, the usage and
// the version.
#pragma once

#include <span>
#include <string_view>

constexpr int BadUsageExit = 2;

enum class WayIn : unsigned char { Screen, Lines, Answers, TerminalInfo, Help, Version, Bad };

struct CommandLineRec {
  WayIn Way = WayIn::Screen;
  std::string_view AnswersFile;  // with --answers
  std::string_view Fault;        // with Bad: what is wrong ...
  std::string_view Argument;     // ... and the argument it is about
};

CommandLineRec Parse_Command_Line(std::span<const char* const> args);
// The usage text, for --help and after a bad option.
std::string_view Usage_Text();
std::string_view Version_Text();

[[noreturn]] void Run_Command_Line(int argc, char** argv);
