#include "installer/line_dialogue.h"

#include <string>

#include "console/lines/line_console.h"
#include "console/pc/pc_console.h"
#include "installer/answers_file.h"
#include "installer/dialogue_rules.h"
#include "text/string_helpers.h"

namespace {

[[noreturn]] void Input_Ended() {
  Lines_Write("");
  Lines_Report("vninstall: the input ended before the settings were confirmed; nothing written");
  End_Program(InputEndedExit);
}

// One question: asked with its current answer until an answer is taken. An
// empty line (or one the field ignores, such as blanks in a path) keeps the
// answer, as leaving the field would.
void Ask(const DialogueFieldRec& field, SettingsRec& s) {
  for (;;) {
    std::string question(Remove_Char('R', ' ', field.Question).View());
    question += " [";
    question += (s.*field.Variable).View();
    question += "] ";
    Lines_Prompt(question);
    const InputLineRec line = Lines_Read();
    if (!line.Got) Input_Ended();
    const TypingRec typed = Type_Answer(field, s, line.View());
    if (typed.Kind == TypingKind::Taken && !line.Overlong) {
      s.*field.Variable = typed.Text;
      return;
    }
    Lines_Write("Not taken; allowed: " + std::string(Allowed_Answers(field).View()) + ".");
  }
}

void Ask_Screen(std::uint8_t screen, SettingsRec& s) {
  for (const DialogueFieldRec& field : Dialogue_Fields()) {
    if (field.Table == screen) Ask(field, s);
  }
}

void Write_Instructions(std::uint8_t screen) {
  Lines_Write("");
  for (const TextLineRec& line : Screen_Instructions(screen)) Lines_Write(line.Text);
}

}  // namespace

void Run_Line_Dialogue(SettingsRec& s) {
  s.ConfirmAnswer = "N";
  while (s.ConfirmAnswer == "N") {
    Set_Starting_Answers(s);
    Write_Instructions(PathsScreen);
    // As on the path screen, both questions come again until both paths are filled in.
    do Ask_Screen(PathsScreen, s);
    while (Paths_Missing(s));
    Clean_Paths(s);
    Write_Instructions(DisplayScreen);
    Ask_Screen(DisplayScreen, s);
    Write_Instructions(SortScreen);
    Ask_Screen(SortScreen, s);
    Convert_Answers(s);
    Lines_Write("");
    Write_Summary_Lines(s);
    Ask_Screen(SummaryScreen, s);
  }
}

void Run_Line_Installer() {
  Lines_Write("VANTORI INSTALLATION");
  Lines_Write("by: Farrowdale");
  Run_Line_Dialogue(Installer.Settings);
  Write_Config(Installer.Settings);
  Lines_Write("");
  Lines_Write("A configuration file has successfully been created.");
  Lines_Write("Run \"VN.EXE\" to enter VANTORI.");
  End_Program(0);
}
