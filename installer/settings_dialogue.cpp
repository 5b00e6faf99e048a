/*
 * Shows the dialogue as four full screens, each with a form table built from the shared field
 * list. The first screen of a pass creates all four tables and the later ones only fill in their
 * own, so the screens must run in order. Typed answers reach the settings through the bound
 * fields. The tables outlive their screens and are released together, either before another pass
 * or by the closing screen.
 */
#include "installer/settings_dialogue.h"

#include "console/public/pc_console.h"
#include "forms/field_binding.h"
#include "forms/input_loop.h"
#include "forms/tables_fields.h"
#include "installer/dialogue_rules.h"
#include "screen/screen_writer.h"
#include "screen/virtual_screens.h"

namespace {

constexpr std::uint8_t BannerScreen = 2;
constexpr std::uint8_t WipeFromLeft = 3;
constexpr std::uint8_t DoubleBorder = 2;
constexpr std::uint8_t DialogueTables = 4;

// A screen's table: placed, bound and restricted as the dialogue's field
// list says.
void Build_Table(std::uint8_t table, SettingsRec& s, const ColourSchemeRec& scheme) {
  Activate_Table(table);
  const std::uint8_t* c = scheme.FormColours;
  Set_Table_Colours(c[0], c[1], c[2], c[3], c[4], c[5]);
  std::uint8_t count = 0;
  // Adds 1 for each field of this table, giving 2 for the input tables and 1 for the summary,
  // since Create_Fields needs the number before any field is added.
  for (const DialogueFieldRec& field : Dialogue_Fields()) count += field.Table == table;
  Create_Fields(count);
  for (const DialogueFieldRec& field : Dialogue_Fields()) {
    if (field.Table != table) continue;
    // The single link serves as all four link arguments: fields 1 and 2 lead to each other, and
    // the summary's only field leads to itself.
    Add_Field(field.Id, field.Link, field.Link, field.Link, field.Link, field.Col, field.Row);
    // Run_Table is not given the settings; this binding is how the checks on them afterwards see
    // what was typed.
    Bind_Text_Field(field.Id, s.*field.Variable, field.Picture);
  }
  for (const DialogueFieldRec& field : Dialogue_Fields()) {
    if (field.Table != table) continue;
    Set_Field_Options(field.Id, OptionEraseOnType, field.Allowed, field.Forbidden);
  }
}

// The two questions of an input table are the labels of its fields 1 and 2.
void Draw_Input_Frame(const ColourSchemeRec& scheme, std::uint8_t table) {
  Show_Banner(scheme);
  Framed_Area(5, 6, 75, 14, scheme.MainFg, scheme.MainBg, DoubleBorder);
  Writer.PlainFore = scheme.MainFg;
  Writer.PlainBack = scheme.MainBg;
  for (const DialogueFieldRec& field : Dialogue_Fields()) {
    if (field.Table == table) Put_Plain(10, field.Row, field.Question);
  }
  Put_Plain(17, 13, "Enter data and press F10 to complete input");
}

void Draw_Instructions(const ColourSchemeRec& scheme, std::uint8_t table) {
  Framed_Area(1, 16, 79, 25, scheme.SecondFg, scheme.MainBg, DoubleBorder);
  // Only the foreground is set; the background is still the one Draw_Input_Frame chose, so that
  // must be called first.
  Writer.PlainFore = scheme.SecondFg;
  Put_Plain(28, 17, "Installation Instructions");
  for (const TextLineRec& line : Table_Instructions(table)) Put_Plain(3, line.Row, line.Text);
}

// The starting paths are empty, so the table runs at least once, and again while either path is
// missing.
void Run_Paths_Table(SettingsRec& s, const ColourSchemeRec& scheme) {
  Draw_Input_Frame(scheme, PathsTable);
  Create_Tables(DialogueTables);
  Build_Table(PathsTable, s, scheme);
  Draw_Instructions(scheme, PathsTable);
  while (Paths_Missing(s)) Run_Table(1);
  Clean_Paths(s);
  Clear_Console();
}

// The display and sort tables.
void Run_Letters_Table(std::uint8_t table, SettingsRec& s, const ColourSchemeRec& scheme) {
  Draw_Input_Frame(scheme, table);
  Build_Table(table, s, scheme);
  Draw_Instructions(scheme, table);
  Run_Table(1);
  Clear_Console();
}

void Run_Summary_Table(SettingsRec& s, const ColourSchemeRec& scheme) {
  Show_Banner(scheme);
  Framed_Area(15, 6, 65, 24, scheme.SecondFg, scheme.MainBg, DoubleBorder);
  Writer.PlainBack = scheme.MainBg;
  Writer.PlainFore = scheme.SecondFg;
  Put_Centred(8, scheme.MainFg, scheme.MainBg, "Current Settings");
  const std::span<const SummaryLineRec> lines = Summary_Lines();
  for (const SummaryLineRec& line : lines) {
    Put_Plain(SummaryLabelCol, line.Row, line.Label);
    Writer.PlainFore = scheme.MainFg;
    Put_Plain(SummaryValueCol, line.Row, s.*line.Value);
    // The last line leaves the main colour set, so the question and the key hint below it appear
    // in that colour. Comparing addresses works because the loop takes each line by reference.
    if (&line != &lines.back()) Writer.PlainFore = scheme.SecondFg;
  }
  Put_Plain(19, 20, ConfirmQuestion);
  Put_Plain(19, 22, "Enter data and press F10 to complete input");
  Build_Table(SummaryTable, s, scheme);
  Run_Table(1);
}

}  // namespace

// Fields are disposed of for the active table, so each table is activated in turn, and the tables
// themselves go last. All four must have been built, which a full pass ensures.
void Release_Dialogue_Tables() {
  for (std::uint8_t table = 1; table <= DialogueTables; ++table) {
    Activate_Table(table);
    Dispose_fields();
  }
  Dispose_Tables();
}

void Show_Banner(const ColourSchemeRec& scheme) {
  Make_Screen(BannerScreen, 25);
  Select_Screen(BannerScreen);
  Clear_Console();
  Framed_Area(1, 1, 80, 4, scheme.MainFg, scheme.MainBg, DoubleBorder);
  Put_Centred(2, scheme.MainFg, scheme.MainBg, "VANTORI INSTALLATION");
  Put_Centred(3, scheme.SecondFg, scheme.MainBg, "by: Farrowdale");
  Show_Screen(BannerScreen, WipeFromLeft);
  Use_Visible_Screen();
}

void Run_Dialogue(SettingsRec& s, const ColourSchemeRec& scheme) {
  // Only lets the loop start; Set_Starting_Answers then makes it "Y", so leaving the summary's
  // field untouched confirms the settings.
  s.ConfirmAnswer = "N";
  while (s.ConfirmAnswer == "N") {
    Set_Starting_Answers(s);
    Run_Paths_Table(s, scheme);
    Run_Letters_Table(DisplayTable, s, scheme);
    Run_Letters_Table(SortTable, s, scheme);
    Convert_Answers(s);
    Run_Summary_Table(s, scheme);
    // Another pass creates its tables anew, so the old ones go first. After a confirmed pass they
    // stay for Show_Closing to release.
    if (s.ConfirmAnswer == "N") Release_Dialogue_Tables();
  }
}
