// Decoded terminal input as short texts, so that a mismatch shows what came out.
#pragma once

#include <cstdio>
#include <string>

#include "console/terminal/terminal_input.h"

inline std::string Describe(const InputEventRec& event) {
  char text[80];
  switch (event.Kind) {
    case InputKind::Keystroke:
      std::snprintf(text, sizeof text, "key %u/%u", event.Key.Char, event.Key.Scan);
      return text;
    case InputKind::Break:
      return "break";
    case InputKind::Suspend:
      return "suspend";
    case InputKind::Mouse: {
      static const char* const buttons[] = {"left", "right", "middle", "none"};
      const char* what = event.Press ? "press" : event.Release ? "release" : "motion";
      // Exactly one flag may be set. Press together with motion, or no flag at all, gives "bad",
      // overriding the choice above.
      if (event.Press + event.Release + event.Motion != 1) what = "bad";
      // The mask keeps the index within the four names, so button 5 reads as "right".
      std::snprintf(text, sizeof text, "mouse %s %s %d,%d", buttons[event.Button & 3], what,
                    event.Col, event.Row);
      return text;
    }
  }
  // Reached by a kind without a case above, shown by its number.
  return "kind " + std::to_string(static_cast<int>(event.Kind));
}
