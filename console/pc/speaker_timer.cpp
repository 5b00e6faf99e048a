// The speaker and the millisecond delay of the emulated PC.
#include "console/pc/console_backend.h"
#include "console/public/pc_console.h"

namespace {
// While a mouse button is held the program paces its repeats with this
// delay and takes no keystroke, so a break noted then is acted on here, as
// it would be at the next keystroke.
void Act_On_Break_While_Held() {
  if (Pc.Mouse.Buttons != 0) Pc_Act_On_Break();
}
}  // namespace

// One action of the user's sounds one beep (the keyboard says which beeps
// belong to one action).
void Speaker_On(std::uint16_t hertz) {
  if (!Pc_Claim_Beep()) return;
  if (Console_Backend()) Console_Backend()->Tone(hertz == 0 ? 1 : hertz);
}

void Speaker_Off() {
  if (Console_Backend()) Console_Backend()->Tone(0);
}

void Delay_Ms(std::uint16_t milliseconds) {
  Pc_Note_Happening();  // time has passed: a held button may repeat
  if (!Console_Backend() || Pc_Action_Goes_On()) return;
  Act_On_Break_While_Held();
  Pc_Present();
  Console_Backend()->Delay(milliseconds);
  Act_On_Break_While_Held();
}
