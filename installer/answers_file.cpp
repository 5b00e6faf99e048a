#include "installer/answers_file.h"

#include <string>

#include "console/public/line_console.h"
#include "console/public/pc_console.h"
#include "installer/dialogue_rules.h"

namespace {

constexpr std::string_view Blanks = " \t";

std::string_view Trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(Blanks);
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(Blanks);
  return text.substr(first, last - first + 1);
}

// Tab is a blank here; any other control character, and byte 127, are no text.
bool Is_Text_Byte(unsigned char byte) { return byte == '\t' || (byte >= 32 && byte != 127); }

// Six answers, with comments and blank lines, take a few dozen lines; input
// that goes on far past that (`yes '#'`, a device) is no answers file, and
// is not read for ever.
constexpr std::size_t MaxAnswersLines = 10000;

struct AnswersReadRec {
  std::string_view FileName;
  std::size_t LineNumber = 0;
  bool Given[AnswerFieldCount] = {};
};

std::string Names_List() {
  std::string names;
  for (const DialogueFieldRec& field : Dialogue_Fields()) {
    if (field.Name == nullptr) continue;
    if (!names.empty()) names += ", ";
    names += field.Name;
  }
  return names;
}

// The one line of a bad file: where, which name, what is wrong, what is
// allowed (when anything is). The file name and the name are the file's
// own bytes, shown safely; `problem` shows its quotes so already.
[[noreturn]] void Refuse_Line(const AnswersReadRec& read, std::string_view name,
                              std::string_view problem, std::string_view allowed) {
  std::string line = "vninstall: ";
  line += read.FileName == "-" ? "standard input" : Lines_Shown(read.FileName);
  line += ", line " + std::to_string(read.LineNumber) + ": ";
  if (!name.empty()) {
    line += Lines_Shown(name);
    line += ": ";
  }
  line += problem;
  if (!allowed.empty()) {
    line += "; allowed: ";
    line += allowed;
  }
  Lines_Report(line);
  End_Program(BadAnswersExit);
}

const DialogueFieldRec* Field_Named(std::string_view name) {
  for (const DialogueFieldRec& field : Dialogue_Fields()) {
    if (field.Name != nullptr && name == field.Name) return &field;
  }
  return nullptr;
}

// The file's bytes in quotes, shown safely. Built by appending: g++ 12 at
// -O3 warns wrongly on `"\"" + std::string`.
std::string Quoted(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted += '"';
  quoted += Lines_Shown(text);
  quoted += '"';
  return quoted;
}

// What is wrong with a value the field refused at its key `at` (from 1). A
// character beyond ASCII is named whole, with the reason: told "up to 30
// characters" alone, a user would not see why "D:\MÜSIK" fails.
std::string Refused_Problem(std::string_view value, std::size_t at) {
  const std::string_view refused = Lines_Character_At(value, at);
  std::string problem = Quoted(value) + " is refused";
  if (refused.empty()) return problem;  // no key named
  if (static_cast<unsigned char>(refused.front()) >= 0x80) {
    problem += ": " + Quoted(refused) + " is not taken there (nothing beyond ASCII is)";
  } else if (value.size() > 1) {
    problem += " at " + Quoted(refused);
  }
  return problem;
}

void Take_Value(AnswersReadRec& read, const DialogueFieldRec& field, std::string_view value,
                SettingsRec& s) {
  const std::size_t index = static_cast<std::size_t>(field.Field);
  if (read.Given[index]) {
    Refuse_Line(read, field.Name, "given a second time", "each name once");
  }
  read.Given[index] = true;
  const TypingRec typed = Type_Answer(field, s, value);
  const std::string allowed(Allowed_Answers(field).View());
  if (typed.Kind == TypingKind::Refused) {
    Refuse_Line(read, field.Name, Refused_Problem(value, typed.At), allowed);
  }
  if (typed.Kind == TypingKind::Full) {
    Refuse_Line(read, field.Name, Quoted(value) + " is too long", allowed);
  }
  // A path the paths table would wait for: the paths start empty and must be filled in.
  if (typed.Text.Empty() && *field.Start == '\0') {
    Refuse_Line(read, field.Name, "empty", allowed);
  }
  s.*field.Variable = typed.Text;
}

void Take_Line(AnswersReadRec& read, const InputLineRec& line, SettingsRec& s) {
  const std::string_view text = line.View();
  for (const char ch : text) {
    if (!Is_Text_Byte(static_cast<unsigned char>(ch))) {
      Refuse_Line(read, "", "not a line of text (a control character or byte 0)",
                  "lines of text, name = value");
    }
  }
  if (line.Overlong) {
    Refuse_Line(read, "", "longer than " + std::to_string(MaxInputLine) + " characters",
                "name = value");
  }
  const std::string_view content = Trim(text);
  if (content.empty() || content.front() == '#') return;
  const std::size_t equals = content.find('=');
  const std::string_view name =
      equals == std::string_view::npos ? "" : Trim(content.substr(0, equals));
  if (name.empty()) {
    Refuse_Line(read, "", Quoted(content) + " is not name = value",
                "name = value, with a name of " + Names_List());
  }
  const DialogueFieldRec* field = Field_Named(name);
  if (field == nullptr) Refuse_Line(read, name, "unknown name", Names_List());
  Take_Value(read, *field, Trim(content.substr(equals + 1)), s);
}

}  // namespace

void Read_Answers_File(std::string_view name, SettingsRec& s) {
  AnswersReadRec read;
  read.FileName = name;
  if (const char* reason = Lines_Open_Source(name)) {
    std::string line = "vninstall: cannot read the answers file ";
    line += Lines_Shown(name);
    line += ": ";
    line += reason;
    Lines_Report(line);
    End_Program(BadAnswersExit);
  }
  Set_Starting_Answers(s);
  for (InputLineRec line = Lines_Read(); line.Got || line.Failure; line = Lines_Read()) {
    ++read.LineNumber;
    if (read.LineNumber > MaxAnswersLines) {
      Refuse_Line(read, "",
                  "the input goes on past " + std::to_string(MaxAnswersLines) +
                      " lines: not an answers file",
                  "");
    }
    // A failed read is no end of the file: what it would have said is unknown.
    if (line.Failure)
      Refuse_Line(read, "", "cannot be read (" + std::string(line.Failure) + ")", "");
    Take_Line(read, line, s);
  }
  // A path is missing when it was never given or given empty; the line named
  // is the end of the file.
  ++read.LineNumber;
  for (const AnswerField path : {AnswerField::Mod, AnswerField::Wave}) {
    const DialogueFieldRec& field = Dialogue_Field(path);
    if ((s.*field.Variable).Empty()) {
      Refuse_Line(read, field.Name, "missing (end of file)", Allowed_Answers(field));
    }
  }
  Clean_Paths(s);
  Convert_Answers(s);
}

void Write_Summary_Lines(const SettingsRec& s) {
  for (const SummaryLineRec& line : Summary_Lines()) {
    std::string text = line.Label;
    text.resize(SummaryValueCol - SummaryLabelCol, ' ');
    text += (s.*line.Value).View();
    Lines_Write(text);
  }
}

void Run_Answers_File(std::string_view name) {
  Read_Answers_File(name, Installer.Settings);
  // The summary first: where it cannot be written, nothing is, and the exit
  // code says so.
  Write_Summary_Lines(Installer.Settings);
  Write_Config(Installer.Settings);
  End_Program(0);
}
