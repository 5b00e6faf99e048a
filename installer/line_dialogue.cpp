#include "installer/line_dialogue.h"

#include <string>

#include "console/public/line_console.h"
#include "console/public/pc_console.h"
#include "installer/answers_file.h"
#include "installer/dialogue_rules.h"
#include "text/string_helpers.h"

namespace {

// Lines in a row that gave no answer the dialogue could go on with: refused
// answers, or rounds of the paths table that left a path empty. A person
// never types this many; input that does (`yes`, a file that repeats) would
// be asked for ever, so the dialogue ends instead.
constexpr unsigned MaxFruitlessLines = 1000;

struct LineDialogueStateRec {
  unsigned FruitlessLines = 0;
};
LineDialogueStateRec LineDialogue;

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

// `lines` more lines that gave nothing to go on with.
void Note_Fruitless(unsigned lines) {
  LineDialogue.FruitlessLines += lines;
  if (LineDialogue.FruitlessLines < MaxFruitlessLines) return;
  End_Without_Answer("no usable answer in " + std::to_string(MaxFruitlessLines) +
                     " lines in a row");
}

void Note_Progress() { LineDialogue.FruitlessLines = 0; }

// The line after a refused answer. A character beyond ASCII is named, as
// "up to 30 characters" alone would not say why "D:\MÜSIK" is refused.
std::string Refusal(const DialogueFieldRec& field, std::string_view answer,
                    const TypingRec& typed) {
  std::string text = "Not taken";
  const std::string_view refused =
      typed.Kind == TypingKind::Refused ? Lines_Character_At(answer, typed.At) : "";
  if (!refused.empty() && static_cast<unsigned char>(refused.front()) >= 0x80) {
    text += ": \"" + Lines_Shown(refused) + "\" is not taken here (nothing beyond ASCII is)";
  }
  return text + "; allowed: " + std::string(Allowed_Answers(field).View()) + ".";
}

// One question: asked with its current answer until an answer is taken. An
// empty line (or one the field ignores, such as blanks in a path) keeps the
// answer, as leaving the field would. A taken answer is progress, except on
// the paths table, which is done only once both paths are filled in.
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
      if (field.Table != PathsTable) Note_Progress();
      return;
    }
    Lines_Write(Refusal(field, answer, typed));
    Note_Fruitless(1);
  }
}

// The questions of a table; how many there were.
unsigned Ask_Table(std::uint8_t table, SettingsRec& s) {
  unsigned asked = 0;
  for (const DialogueFieldRec& field : Dialogue_Fields()) {
    if (field.Table != table) continue;
    Ask(field, s);
    ++asked;
  }
  return asked;
}

// Both paths, asked again until both are filled in.
void Ask_Paths(SettingsRec& s) {
  for (;;) {
    const unsigned asked = Ask_Table(PathsTable, s);
    if (!Paths_Missing(s)) break;
    Note_Fruitless(asked);
  }
  Note_Progress();
}

void Write_Instructions(std::uint8_t table) {
  Lines_Write("");
  for (const TextLineRec& line : Table_Instructions(table)) Lines_Write(line.Text);
}

}  // namespace

void Run_Line_Dialogue(SettingsRec& s) {
  LineDialogue = LineDialogueStateRec{};
  s.ConfirmAnswer = "N";
  while (s.ConfirmAnswer == "N") {
    Set_Starting_Answers(s);
    Write_Instructions(PathsTable);
    Ask_Paths(s);  // as on the paths table, until both are filled in
    Clean_Paths(s);
    Write_Instructions(DisplayTable);
    Ask_Table(DisplayTable, s);
    Write_Instructions(SortTable);
    Ask_Table(SortTable, s);
    Convert_Answers(s);
    Lines_Write("");
    Write_Summary_Lines(s);
    Ask_Table(SummaryTable, s);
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
