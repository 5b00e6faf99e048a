#include "installer/settings_dialogue.h"

#include <initializer_list>

#include "console/pc_console.h"
#include "forms/field_binding.h"
#include "forms/input_loop.h"
#include "forms/tables_fields.h"
#include "screen/screen_writer.h"
#include "screen/virtual_screens.h"
#include "text/string_helpers.h"

namespace {

constexpr std::uint8_t BannerScreen = 2;
constexpr std::uint8_t WipeFromLeft = 3;
constexpr std::uint8_t DoubleBorder = 2;
constexpr std::uint8_t DialogueTables = 4;
constexpr const char* PathPicture = "!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!";  // 30 positions
constexpr const char* LetterPicture = "!";

// One input field of a dialogue screen, as it is placed, bound and restricted.
struct DialogueFieldRec {
  std::uint8_t Link;  // the other field of the screen: up, down, previous and next
  std::uint8_t Col, Row;
  Text255* Variable;
  const char* Picture;
  CharSet Allowed;
  CharSet Forbidden;
};

CharSet Blank_Only() { return Set_Of({' '}); }

struct TextLineRec {
  std::uint8_t Row;
  const char* Text;
};

void Build_Table(std::uint8_t table, const ColourSchemeRec& scheme,
                 std::initializer_list<DialogueFieldRec> fields) {
  Activate_Table(table);
  const std::uint8_t* c = scheme.FormColours;
  Set_Table_Colours(c[0], c[1], c[2], c[3], c[4], c[5]);
  Create_Fields(static_cast<std::uint8_t>(fields.size()));
  std::uint8_t id = 1;
  for (const DialogueFieldRec& field : fields) {
    Add_Field(id, field.Link, field.Link, field.Link, field.Link, field.Col, field.Row);
    Bind_Text_Field(id, *field.Variable, field.Picture);
    ++id;
  }
  id = 1;
  for (const DialogueFieldRec& field : fields) {
    Set_Field_Options(id, OptionEraseOnType, field.Allowed, field.Forbidden);
    ++id;
  }
}

void Draw_Input_Frame(const ColourSchemeRec& scheme, const char* label1, const char* label2) {
  Show_Banner(scheme);
  Framed_Area(5, 6, 75, 14, scheme.MainFg, scheme.MainBg, DoubleBorder);
  Writer.PlainFore = scheme.MainFg;
  Writer.PlainBack = scheme.MainBg;
  Put_Plain(10, 8, label1);
  Put_Plain(10, 10, label2);
  Put_Plain(17, 13, "Enter data and press F10 to complete input");
}

void Draw_Instructions(const ColourSchemeRec& scheme, std::initializer_list<TextLineRec> lines) {
  Framed_Area(1, 16, 79, 25, scheme.SecondFg, scheme.MainBg, DoubleBorder);
  Writer.PlainFore = scheme.SecondFg;
  Put_Plain(28, 17, "Installation Instructions");
  for (const TextLineRec& line : lines) Put_Plain(3, line.Row, line.Text);
}

Text255 Clean_Path(const Text255& path) {
  return Remove_Char('R', '\\', Remove_Char('A', ' ', path));
}

void Path_Screen(SettingsRec& s, const ColourSchemeRec& scheme) {
  Draw_Input_Frame(scheme, "Path to MOD files  : ", "Path to Wavecruiser: ");
  Create_Tables(DialogueTables);
  Build_Table(1, scheme,
              {{2, 31, 8, &s.ModPath, PathPicture, OpenSet, Blank_Only()},
               {1, 31, 10, &s.WavecruiserPath, PathPicture, OpenSet, Blank_Only()}});
  Draw_Instructions(
      scheme, {{18, "Enter the path to your MOD files and the Wavecruiser program in the areas."},
               {20, "For example:     Path to MOD files  : C:\\SB\\MOD"},
               {21, "                 Path to Wavecruiser: C:\\SB"},
               {23, "Note: Do not include the \"\\\" or Wavecruiser's program file name."}});
  while (s.ModPath.Empty() || s.WavecruiserPath.Empty()) Run_Table(1);
  s.ModPath = Clean_Path(s.ModPath);
  s.WavecruiserPath = Clean_Path(s.WavecruiserPath);
  Clear_Console();
}

void Display_Screen(SettingsRec& s, const ColourSchemeRec& scheme) {
  Draw_Input_Frame(scheme, "Set default directory display to (N)ormal or (W)ide?",
                   "Set default directory display to (N)ormal or (Z)oomed?");
  Build_Table(2, scheme,
              {{2, 66, 8, &s.WidthAnswer, LetterPicture, Set_Of({9, 13, 'N', 'S', 'W', 'n', 'w'}),
                Blank_Only()},
               {1, 66, 10, &s.LengthAnswer, LetterPicture, Set_Of({9, 13, 'N', 'S', 'Z', 'n', 'z'}),
                Blank_Only()}});
  Draw_Instructions(
      scheme,
      {{18, "Enter the letter that represents your choice in both input fields."},
       {20, "- The first field is used for selecting the initial width of the directory"},
       {21, "  display. \"N\" = a 1 column listing. \"W\" = a 5 column listing."},
       {22, "- The second field is used for selecting the initial length of the directory"},
       {23, "  display. \"N\" = a partial screen listing. \"Z\" = a full screen listing."}});
  Run_Table(1);
  Clear_Console();
}

void Sort_Screen(SettingsRec& s, const ColourSchemeRec& scheme) {
  Draw_Input_Frame(scheme, "Initial method for sorting the directory display (1-5)",
                   "Sort in (A)scending or (D)escending order?");
  Build_Table(3, scheme,
              {{2, 65, 8, &s.SortAnswer, LetterPicture,
                Set_Of({9, 13, '1', '2', '3', '4', '5', 'S'}), OpenSet},
               {1, 65, 10, &s.OrderAnswer, LetterPicture, Set_Of({9, 13, 'A', 'D', 'S', 'a', 'd'}),
                OpenSet}});
  Draw_Instructions(
      scheme,
      {{18, "Enter the letter that represents your choice in both input fields."},
       {20, "- The first field selects the initial sorting method of the directory"},
       {21, "  display. \"1\" = Date/Time sort  \"2\" = DOS order  \"3\" = Extension sort"},
       {22, "           \"4\" = Name sort       \"5\" = Size sort"},
       {23, "- The second field selects the initial sorting order of the directory"},
       {24, "  display. \"A\" sorts in ascending order. \"D\" sorts in descending order."}});
  Run_Table(1);
  Clear_Console();
}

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
  if (method >= 1 && method <= 5) s.SortName = sortNames[method - 1];
  const bool ascending = s.OrderAnswer == "A";
  s.OrderAnswer = ascending ? "0" : "1";
  s.OrderName = ascending ? "ASCENDING" : "DESCENDING";
}

void Summary_Screen(SettingsRec& s, const ColourSchemeRec& scheme) {
  Show_Banner(scheme);
  Framed_Area(15, 6, 65, 24, scheme.SecondFg, scheme.MainBg, DoubleBorder);
  Writer.PlainBack = scheme.MainBg;
  Writer.PlainFore = scheme.SecondFg;
  Put_Centred(8, scheme.MainFg, scheme.MainBg, "Current Settings");
  const struct {
    std::uint8_t Row;
    const char* Label;
    const Text255& Value;
  } lines[] = {
      {10, "Path to MOD files:", s.ModPath},       {11, "Path to Wavecruiser:", s.WavecruiserPath},
      {13, "Initial display width:", s.WidthName}, {14, "Initial display length:", s.LengthName},
      {16, "Initial sort method:", s.SortName},    {17, "Initial sort order:", s.OrderName}};
  for (const auto& line : lines) {
    Put_Plain(22, line.Row, line.Label);
    Writer.PlainFore = scheme.MainFg;
    Put_Plain(47, line.Row, line.Value);
    if (&line != &lines[5]) Writer.PlainFore = scheme.SecondFg;
  }
  Put_Plain(19, 20, "Are the current settings correct (Y/N)? ");
  Put_Plain(19, 22, "Enter data and press F10 to complete input");
  Build_Table(4, scheme,
              {{1, 59, 20, &s.ConfirmAnswer, LetterPicture,
                Set_Of({9, 13, 'N', 'S', 'Y', 'n', 'y'}), OpenSet}});
  Run_Table(1);
}

}  // namespace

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
  s.ConfirmAnswer = "N";
  while (s.ConfirmAnswer == "N") {
    s.ModPath = "";
    s.WavecruiserPath = "";
    s.WidthAnswer = "W";
    s.LengthAnswer = "Z";
    s.OrderAnswer = "A";
    s.SortAnswer = "4";
    s.ConfirmAnswer = "Y";
    Path_Screen(s, scheme);
    Display_Screen(s, scheme);
    Sort_Screen(s, scheme);
    Convert_Answers(s);
    Summary_Screen(s, scheme);
    if (s.ConfirmAnswer == "N") Release_Dialogue_Tables();
  }
}
