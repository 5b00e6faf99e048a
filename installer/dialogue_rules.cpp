/*
 * Keeps the dialogue's questions as data and works out what typed keys, paths and letters become.
 * The field table ties each question to a member of the caller's SettingsRec, so the screen tables
 * and the line dialogue can walk the same rows and store answers without code of their own for
 * each field. A pass sets the starting answers, takes new ones, cleans the paths, then converts
 * the letters. The summary comes after that, because four of its six lines show names that only
 * the conversion fills in.
 */
#include "installer/dialogue_rules.h"

#include <string>

#include "console/public/char_class.h"
#include "forms/pictures.h"
#include "text/string_helpers.h"

namespace {

constexpr const char* PathPicture = "!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!";  // 30 positions
constexpr const char* LetterPicture = "!";

CharSet Blank_Only() { return Set_Of({' '}); }

// Dialogue_Field uses the AnswerField value as the index, so the rows must stay in the order of
// the enum. The numbers after the name are table, id, link, column and row: Mod is field 1 of
// table 1 and links to field 2, which links back to 1. Confirm has no name because an answers file
// does not answer it.
const DialogueFieldRec* Build_Fields() {
  using F = AnswerField;
  static const DialogueFieldRec fields[AnswerFieldCount] = {
      {F::Mod, "mod", 1, 1, 2, 31, 8, &SettingsRec::ModPath, PathPicture, OpenSet, Blank_Only(), "",
       "Path to MOD files  : "},
      {F::Wave, "wave", 1, 2, 1, 31, 10, &SettingsRec::WavecruiserPath, PathPicture, OpenSet,
       Blank_Only(), "", "Path to Wavecruiser: "},
      {F::Width, "width", 2, 1, 2, 66, 8, &SettingsRec::WidthAnswer, LetterPicture,
       Set_Of({9, 13, 'N', 'S', 'W', 'n', 'w'}), Blank_Only(), "W",
       "Set default directory display to (N)ormal or (W)ide?"},
      {F::Length, "length", 2, 2, 1, 66, 10, &SettingsRec::LengthAnswer, LetterPicture,
       Set_Of({9, 13, 'N', 'S', 'Z', 'n', 'z'}), Blank_Only(), "Z",
       "Set default directory display to (N)ormal or (Z)oomed?"},
      {F::Sort, "sort", 3, 1, 2, 65, 8, &SettingsRec::SortAnswer, LetterPicture,
       Set_Of({9, 13, '1', '2', '3', '4', '5', 'S'}), OpenSet, "4",
       "Initial method for sorting the directory display (1-5)"},
      {F::Order, "order", 3, 2, 1, 65, 10, &SettingsRec::OrderAnswer, LetterPicture,
       Set_Of({9, 13, 'A', 'D', 'S', 'a', 'd'}), OpenSet, "A",
       "Sort in (A)scending or (D)escending order?"},
      {F::Confirm, nullptr, 4, 1, 1, 59, 20, &SettingsRec::ConfirmAnswer, LetterPicture,
       Set_Of({9, 13, 'N', 'S', 'Y', 'n', 'y'}), OpenSet, "Y", ConfirmQuestion},
  };
  return fields;
}

// The rows lie inside the instruction frame of the full screen, which spans rows 16 to 25; the
// line dialogue prints only the text.
constexpr TextLineRec PathsInstructions[] = {
    {18, "Enter the path to your MOD files and the Wavecruiser program in the areas."},
    {20, "For example:     Path to MOD files  : C:\\SB\\MOD"},
    {21, "                 Path to Wavecruiser: C:\\SB"},
    {23, "Note: Do not include the \"\\\" or Wavecruiser's program file name."}};

constexpr TextLineRec DisplayInstructions[] = {
    {18, "Enter the letter that represents your choice in both input fields."},
    {20, "- The first field is used for selecting the initial width of the directory"},
    {21, "  display. \"N\" = a 1 column listing. \"W\" = a 5 column listing."},
    {22, "- The second field is used for selecting the initial length of the directory"},
    {23, "  display. \"N\" = a partial screen listing. \"Z\" = a full screen listing."}};

constexpr TextLineRec SortInstructions[] = {
    {18, "Enter the letter that represents your choice in both input fields."},
    {20, "- The first field selects the initial sorting method of the directory"},
    {21, "  display. \"1\" = Date/Time sort  \"2\" = DOS order  \"3\" = Extension sort"},
    {22, "           \"4\" = Name sort       \"5\" = Size sort"},
    {23, "- The second field selects the initial sorting order of the directory"},
    {24, "  display. \"A\" sorts in ascending order. \"D\" sorts in descending order."}};

constexpr SummaryLineRec SummaryLines[] = {
    {10, "Path to MOD files:", &SettingsRec::ModPath},
    {11, "Path to Wavecruiser:", &SettingsRec::WavecruiserPath},
    {13, "Initial display width:", &SettingsRec::WidthName},
    {14, "Initial display length:", &SettingsRec::LengthName},
    {16, "Initial sort method:", &SettingsRec::SortName},
    {17, "Initial sort order:", &SettingsRec::OrderName}};

Text255 Clean_Path(const Text255& path) {
  return Remove_Char('R', '\\', Remove_Char('A', ' ', path));
}

// Uses the same picture, option and character sets that Build_Table gives the field on the screen,
// so both ways of answering accept the same keys.
FieldRec Field_Holding(const DialogueFieldRec& field, std::string_view text) {
  return Unplaced_Field(field.Picture, OptionEraseOnType, field.Allowed, field.Forbidden, text);
}

}  // namespace

std::span<const DialogueFieldRec> Dialogue_Fields() {
  return std::span<const DialogueFieldRec>(Build_Fields(), AnswerFieldCount);
}

const DialogueFieldRec& Dialogue_Field(AnswerField field) {
  return Build_Fields()[static_cast<std::size_t>(field)];
}

std::span<const TextLineRec> Table_Instructions(std::uint8_t table) {
  switch (table) {
    case PathsTable:
      return PathsInstructions;
    case DisplayTable:
      return DisplayInstructions;
    case SortTable:
      return SortInstructions;
    default:
      // The summary table has no instructions; an empty span makes the callers' loops do nothing.
      return {};
  }
}

// Also undoes the last pass's conversion, for example a width of "0" goes back to "W", and sets
// the confirmation to "Y". The names for the summary keep their old text until Convert_Answers
// runs.
void Set_Starting_Answers(SettingsRec& s) {
  for (const DialogueFieldRec& field : Dialogue_Fields()) s.*field.Variable = field.Start;
}

// Leaves the settings alone; the caller stores the returned text if the result is Taken.
TypingRec Type_Answer(const DialogueFieldRec& field, const SettingsRec& s, std::string_view keys) {
  return Type_Into_Field(Field_Holding(field, s.*field.Variable), keys);
}

// Found by typing each printable character into the empty field, so the
// list is what the field's own rules take.
Text255 Allowed_Answers(const DialogueFieldRec& field) {
  const FieldRec empty = Field_Holding(field, "");
  const std::uint8_t capacity = Field_Capacity(empty);
  if (capacity != 1) {
    std::string text = "up to " + std::to_string(capacity) + " characters";
    if (In_Set(field.Forbidden, ' ')) text += " (blanks are left out)";
    return Text255(text);
  }
  std::string taken;
  for (int code = FirstPrintable; code <= LastPrintable; ++code) {
    const char key = static_cast<char>(code);
    const TypingRec typed = Type_Into_Field(empty, std::string_view(&key, 1));
    // Taken alone is not enough: keys that the field ignores are taken too but enter nothing, so
    // one accepted character is required as well.
    if (typed.Kind == TypingKind::Taken && typed.Accepted == 1) taken += key;
  }
  std::string text = "one of ";
  for (std::size_t i = 0; i < taken.size(); ++i) {
    // The last character gets " or " and those between get a comma: three characters A, B and C
    // read "A, B or C", and a single one gets no separator.
    if (i > 0) text += i + 1 == taken.size() ? " or " : ", ";
    text += taken[i];
  }
  return Text255(text);
}

bool Paths_Missing(const SettingsRec& s) { return s.ModPath.Empty() || s.WavecruiserPath.Empty(); }

void Clean_Paths(SettingsRec& s) {
  s.ModPath = Clean_Path(s.ModPath);
  s.WavecruiserPath = Clean_Path(s.WavecruiserPath);
}

// Must run exactly once on a set of answers. A second call would find "0" where "N" was, treat it
// as not "N" and turn it into "1". SortAnswer keeps its digit, as that is already the code.
void Convert_Answers(SettingsRec& s) {
  const bool normalWidth = s.WidthAnswer == "N";
  s.WidthAnswer = normalWidth ? "0" : "1";
  s.WidthName = normalWidth ? "NORMAL" : "WIDE";
  const bool normalLength = s.LengthAnswer == "N";
  s.LengthAnswer = normalLength ? "0" : "1";
  s.LengthName = normalLength ? "NORMAL" : "ZOOMED";
  static const char* const sortNames[] = {"DATE/TIME ORDER", "DOS ORDER", "EXTENSION ORDER",
                                          "NAME ORDER", "SIZE ORDER"};
  const std::int16_t method = Text_To_Integer(s.SortAnswer);
  // Keeps the index within the five names: "4" picks sortNames[3], "NAME ORDER". Any other number
  // leaves SortName unchanged.
  if (method >= 1 && method <= 5) s.SortName = sortNames[method - 1];
  const bool ascending = s.OrderAnswer == "A";
  s.OrderAnswer = ascending ? "0" : "1";
  s.OrderName = ascending ? "ASCENDING" : "DESCENDING";
}

std::span<const SummaryLineRec> Summary_Lines() { return SummaryLines; }
