// The probe of the environment: the locale's character set, the colour
// model that TERM, COLORTERM and NO_COLOR choose.

#include "console/terminal/posix/terminal_probe.h"

#include <langinfo.h>

#include <clocale>
#include <cstdlib>
#include <cstring>

#include "console/pc/console_backend.h"

bool Locale_Is_Utf8() {
  std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  return codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

ColourModel Choose_Colours(bool mono, const char* term) {
  if (mono) return ColourModel::Monochrome;
  if (std::strcmp(term, "linux") == 0) return ColourModel::LinuxConsole;
  const char* colorterm = std::getenv("COLORTERM");
  if (colorterm &&
      (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0)) {
    return ColourModel::TrueColour;
  }
  return ColourModel::Ansi16;
}
