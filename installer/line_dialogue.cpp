#include "installer/line_dialogue.h"

#include <string>

#include "console/lines/line_console.h"
#include "console/pc/pc_console.h"
#include "installer/answers_file.h"
#include "installer/dialogue_rules.h"
#include "text/string_helpers.h"

namespace {

// The dialogue ends without an answer: the question's line is closed, the
// reason goes to standard error, and nothing is written.
[[noreturn]] void End_Without_Answer(std::string_view reason) {
  Lines_Write("");
  Lines_Report("vninstall: " + std::string(reason) + "; nothing written");
  End_Program(InputEndedExit);
}

// The answer a line gives, or the end of the dialogue: at the input's end,
// at a read that fails (a terminal gone, a broken file), and at a line
// longer than any answer, which no one types: input that is not text, such
// as a device that never ends a line, is not read any further.
std::string_view Answer_Line(const InputLineRec& line) {
  if (line.Failure != nullptr) {
    End_Without_Answer("the input cannot be read (" + std::string(line.Failure) + ")");
  }
  if (line.Overlong) {
    End_Without_Answer("the input is not text: a line longer than " + std::to_string(MaxInputLine) +
                       " characters");
  }
  if (!line.Got) End_Without_Answer("the input ended before the settings were confirmed");
  return line.View();
}

// The line after a refused answer. A character beyond ASCII is named, as
// "up to 30 characters" alone would not say why "D:\MÜSIK" is refused.
std::string Refusal(const DialogueFieldRec& field, std::string_view answer,
                    const TypingRec& typed) {
  std::string text = "Not taken";
  if (typed.Kind == TypingKind::Refused && typed.At >= 1 && typed.At <= answer.size()) {
    const std::string_view rest = answer.substr(typed.At - 1);
    if (static_cast<unsigned char>(rest.front()) >= 0x80) {
      text += ": \"" + Lines_Shown(rest.substr(0, Lines_Character_Length(rest))) +
              "\" is not taken here (nothing beyond ASCII is)";
    }
  }
  return text + "; allowed: " + std::string(Allowed_Answers(field).View()) + ".";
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
    const std::string_view answer = Answer_Line(line);
    const TypingRec typed = Type_Answer(field, s, answer);
    if (typed.Kind == TypingKind::Taken) {
      s.*field.Variable = typed.Text;
      return;
    }
    Lines_Write(Refusal(field, answer, typed));
  }
}

void Ask_Form(std::uint8_t form, SettingsRec& s) {
  for (const DialogueFieldRec& field : Dialogue_Fields()) {
    if (field.Table == form) Ask(field, s);
  }
}

void Write_Instructions(std::uint8_t form) {
  Lines_Write("");
  for (const TextLineRec& line : Form_Instructions(form)) Lines_Write(line.Text);
}

}  // namespace

void Run_Line_Dialogue(SettingsRec& s) {
  s.ConfirmAnswer = "N";
  while (s.ConfirmAnswer == "N") {
    Set_Starting_Answers(s);
    Write_Instructions(PathsForm);
    // As on the paths form, both questions come again until both paths are filled in.
    do Ask_Form(PathsForm, s);
    while (Paths_Missing(s));
    Clean_Paths(s);
    Write_Instructions(DisplayForm);
    Ask_Form(DisplayForm, s);
    Write_Instructions(SortForm);
    Ask_Form(SortForm, s);
    Convert_Answers(s);
    Lines_Write("");
    Write_Summary_Lines(s);
    Ask_Form(SummaryForm, s);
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
