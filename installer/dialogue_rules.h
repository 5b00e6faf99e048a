// The settings dialogue's rules in one place: its fields (where each sits,
// the variable it fills, its picture and character sets, its starting
// answer, its question), the instruction text of each table, the clean-up
// of the paths, the conversions and the summary. The full-screen tables, the
// answers file and the line dialogue all take their answers by these rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "forms/field_binding.h"
#include "forms/field_typing.h"
#include "installer/program_frame.h"

enum class AnswerField : std::uint8_t { Mod, Wave, Width, Length, Sort, Order, Confirm };
constexpr std::size_t AnswerFieldCount = 7;

// The tables of a pass, one for each of the dialogue's four screens, by
// their numbers; the numbers of virtual screens are another thing.
constexpr std::uint8_t PathsTable = 1;
constexpr std::uint8_t DisplayTable = 2;
constexpr std::uint8_t SortTable = 3;
constexpr std::uint8_t SummaryTable = 4;

struct DialogueFieldRec {
  AnswerField Field;
  const char* Name;  // its name in an answers file; nullptr: not answered there
  std::uint8_t Table, Id, Link, Col, Row;
  Text255 SettingsRec::*Variable;
  const char* Picture;
  CharSet Allowed;
  CharSet Forbidden;
  const char* Start;     // the starting answer of every pass
  const char* Question;  // the label in front of the field
};

// The seven fields, in the order of the tables and of their placing.
std::span<const DialogueFieldRec> Dialogue_Fields();
const DialogueFieldRec& Dialogue_Field(AnswerField field);

struct TextLineRec {
  std::uint8_t Row;
  const char* Text;
};
// The instruction lines of the paths, display and sort tables.
std::span<const TextLineRec> Table_Instructions(std::uint8_t table);

// Every answer back to its starting answer.
void Set_Starting_Answers(SettingsRec& s);

// Typing `keys` into the field that holds the answer now, as its table would
// take them (the first character entered replaces the old answer; keys that
// enter nothing, such as blanks in a path, leave it).
TypingRec Type_Answer(const DialogueFieldRec& field, const SettingsRec& s, std::string_view keys);
// What the field takes, for a message about a refused answer: "one of N, S,
// W, n or w", or "up to 30 characters (blanks are left out)".
Text255 Allowed_Answers(const DialogueFieldRec& field);

bool Paths_Missing(const SettingsRec& s);
// Blanks removed and the run of backslashes at the end removed, both paths.
void Clean_Paths(SettingsRec& s);
// The width, length and order letters become their codes; the four names are set.
void Convert_Answers(SettingsRec& s);

struct SummaryLineRec {
  std::uint8_t Row;
  const char* Label;
  Text255 SettingsRec::*Value;
};
std::span<const SummaryLineRec> Summary_Lines();
// Label column and value column of the summary.
constexpr std::uint8_t SummaryLabelCol = 22;
constexpr std::uint8_t SummaryValueCol = 47;
constexpr const char* ConfirmQuestion = "Are the current settings correct (Y/N)? ";
