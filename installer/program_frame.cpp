/*
 * Runs the full-screen installer from start-up to exit and writes the configuration file. The
 * answers sit in the global Installer, which the line installer fills and saves through the same
 * Write_Config.
 */
#include "installer/program_frame.h"

#include "console/public/pc_console.h"
#include "forms/tables_fields.h"
#include "installer/settings_dialogue.h"
#include "keyboard/key_input.h"
#include "screen/cursor_prompt.h"
#include "screen/screen_writer.h"
#include "screen/virtual_screens.h"

InstallerStateRec Installer;

void Start_Up() {
  Console_Start();
  Init_Writer();
  Init_Keyboard();
  Init_Screens();
  Init_Forms();
}

ColourSchemeRec Choose_Colour_Scheme(bool colourDisplay) {
  return colourDisplay ? ColourDisplayScheme : MonochromeScheme;
}

// Expects cleaned paths and converted answers. The Wavecruiser path comes first, although it is
// asked second, then the MOD path, then the four codes on one line with nothing between them: the
// starting answers W, Z, 4 and A give "1140".
void Write_Config(const SettingsRec& settings) {
  File_Create_Text(ConfigFileName);
  File_Write_Text(settings.WavecruiserPath);
  File_Write_Line_End();
  File_Write_Text(settings.ModPath);
  File_Write_Line_End();
  File_Write_Text(settings.WidthAnswer);
  File_Write_Text(settings.LengthAnswer);
  File_Write_Text(settings.SortAnswer);
  File_Write_Text(settings.OrderAnswer);
  File_Write_Line_End();
  File_Close();
}

void Show_Closing(const ColourSchemeRec& scheme) {
  Restore_Start_State();
  Clear_Console();
  Framed_Area(10, 9, 70, 15, scheme.MainFg, scheme.MainBg, 2);
  Put_Centred(11, scheme.MainFg, scheme.MainBg,
              "A configuration file has successfully been created.");
  Put_Centred(13, scheme.MainFg, scheme.MainBg, "Run \"VN.EXE\" to enter VANTORI.");
  // The writer leaves the cursor at the top-left; these lines bring it below the box.
  for (int line = 0; line < 23; ++line) Console_Write_Line_End();
  // Run_Dialogue leaves the tables of the confirmed pass in place, so they are released here.
  Release_Dialogue_Tables();
}

void Run_Installer() {
  Start_Up();
  Installer.ColourScheme = Choose_Colour_Scheme(Is_Colour_Display());
  Run_Dialogue(Installer.Settings, Installer.ColourScheme);
  Write_Config(Installer.Settings);
  Show_Closing(Installer.ColourScheme);
  End_Program(0);
}
