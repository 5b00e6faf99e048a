// The settings dialogue: passes of the path, display, sort and summary
// screens until the user confirms the answers.
#pragma once

#include "installer/program_frame.h"

void Show_Banner(const ColourSchemeRec& scheme);
void Run_Dialogue(SettingsRec& settings, const ColourSchemeRec& scheme);
// The fields of the four tables of a pass, then the tables themselves.
void Release_Dialogue_Tables();
