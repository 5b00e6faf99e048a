#include "installer/command_line.h"

#include <string>

#include "console/public/line_console.h"
#include "console/public/pc_console.h"
#include "installer/answers_file.h"
#include "installer/line_dialogue.h"

#ifndef VN_VERSION
// Must be a string literal, since it is joined to the program's name at compile time; with this
// default the version reads `vninstall 0`.
#define VN_VERSION "0"
#endif

namespace {

constexpr std::string_view UsageText =
    "Usage: vninstall [--lines | --answers FILE | --terminal-info | --help | --version]\n"
    "Sets up VN.CFG, the configuration of VANTORI, in the current folder.\n"
    "\n"
    "Without options it asks its questions in full-screen forms.\n"
    "  --lines         ask them as plain lines of text, one at a time (also when TERM=dumb)\n"
    "  --answers FILE  take the answers from FILE (- for standard input), with no questions:\n"
    "                  lines of name = value; names mod, wave, width, length, sort, order\n"
    "  --terminal-info show what the program finds out about the terminal, for a bug report\n"
    "  --help          show this text\n"
    "  --version       show the version\n"
    "\n"
    "Exit codes: 0 VN.CFG written; 1 not started, the terminal went away, or the input\n"
    "ended or could not be read (nothing written); 1 to 13 the form engine's numbered\n"
    "fatal message; 2 a bad option or answers file (nothing written); 3, 4, 5, 101,\n"
    "150, 152, 162 VN.CFG could not be written; 74 standard output could not be\n"
    "written (--answers, --lines; nothing written); 255 Ctrl-C; 128 + n ended by\n"
    "signal n.";

constexpr std::string_view VersionText = "vninstall " VN_VERSION;

CommandLineRec Bad(std::string_view fault, std::string_view argument) {
  return {WayIn::Bad, {}, fault, argument};
}

}  // namespace

std::string_view Usage_Text() { return UsageText; }
std::string_view Version_Text() { return VersionText; }

// One option at most; --answers takes the argument after it ("--answers=FILE"
// is taken too). The program's own name is the first argument.
CommandLineRec Parse_Command_Line(std::span<const char* const> args) {
  if (args.size() <= 1) return {};
  const std::string_view option = args[1];
  CommandLineRec command;
  // Counts the arguments used up, the program's name included. With `--answers a.txt more`, used
  // is 3 of 4, so args[3], `more`, is reported as extra.
  std::size_t used = 2;
  if (option == "--lines") {
    command.Way = WayIn::Lines;
  } else if (option == "--help" || option == "-h") {
    command.Way = WayIn::Help;
  } else if (option == "--version") {
    command.Way = WayIn::Version;
  } else if (option == "--terminal-info") {
    command.Way = WayIn::TerminalInfo;
  } else if (option == "--answers") {
    if (args.size() < 3) return Bad("a file name is needed after", option);
    command.Way = WayIn::Answers;
    command.AnswersFile = args[2];
    used = 3;
  } else if (option.starts_with("--answers=")) {
    command.Way = WayIn::Answers;
    // 10 is the length of `--answers=`, so `--answers=a.txt` leaves `a.txt`.
    command.AnswersFile = option.substr(10);
    if (command.AnswersFile.empty()) return Bad("a file name is needed after", option);
  } else {
    return Bad("unknown option", option);
  }
  if (args.size() > used) return Bad("one option at most and no other argument; extra", args[used]);
  return command;
}

void Run_Command_Line(int argc, char** argv) {
  const CommandLineRec command =
      Parse_Command_Line(std::span<const char* const>(argv, static_cast<std::size_t>(argc)));
  switch (command.Way) {
    case WayIn::Screen:
      // The line installer ends the program itself, so control cannot run on into the next case;
      // the cases below that have no break rely on the same.
      if (Power_On_Console()) Run_Installer();
      Power_On_Lines();  // a display of plain lines only
      Run_Line_Installer();
    case WayIn::Lines:
      Power_On_Lines();
      Run_Line_Installer();
    case WayIn::Answers:
      Power_On_Lines();
      Run_Answers_File(command.AnswersFile);
    case WayIn::Help:
      Power_On_Lines();
      Lines_Write(UsageText);
      End_Program(0);
    case WayIn::Version:
      Power_On_Lines();
      Lines_Write(VersionText);
      End_Program(0);
    case WayIn::TerminalInfo: {
      const std::string info = Terminal_Info_Text();  // asked before the lines take over
      Power_On_Lines();
      // Drops the last character of the text. An empty text stays empty: size() - 1 wraps to the
      // largest count, which substr cuts to what is there.
      Lines_Write(std::string_view(info).substr(0, info.size() - 1));
      End_Program(0);
    }
    case WayIn::Bad:
      break;
  }
  Power_On_Lines();
  // Reached by a bad command line alone. The argument is the user's own bytes, so it goes through
  // Lines_Shown. The usage follows as part of the report, while --help writes it as normal output.
  Lines_Report("vninstall: " + std::string(command.Fault) + " " + Lines_Shown(command.Argument));
  Lines_Report(UsageText);
  End_Program(BadUsageExit);
}
