// The probe of the environment. Internal to console/terminal/.
#pragma once

#include "console/terminal/terminal_output.h"

bool Locale_Is_Utf8();
ColourModel Choose_Colours(bool mono, const char* term);
