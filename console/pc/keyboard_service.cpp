// The BIOS keyboard buffer of the emulated PC: keystrokes as backends hand
// them over, Ctrl-Break, the keyboard service's two functions, and a paste
// as one action (its refusals one beep, no delay held up).
#include "console/pc/console_backend.h"
#include "console/public/pc_console.h"

void Pc_Push_Key(KeystrokeRec key, bool pasted) {
  if (Pc.KeyCount >= KeyBufferSize) return;  // the buffer is full: the key is lost
  const std::size_t slot = (Pc.KeyHead + Pc.KeyCount) % KeyBufferSize;
  Pc.Keys[slot] = key;
  Pc.KeyPasted[slot] = pasted;
  ++Pc.KeyCount;
  Pc_Note_Happening();
}

void Paste_Beep_Key(PasteBeepRec& paste, bool pasted) {
  paste.Pasting = pasted;
  if (!pasted) paste.Beeped = false;
}

bool Paste_Beep_Claim(PasteBeepRec& paste) {
  if (paste.Pasting) {
    if (paste.Beeped) return false;
    paste.Beeped = true;
  }
  return true;
}

void Paste_Beep_End(PasteBeepRec& paste) { paste.Beeped = false; }

// Within a paste the form's refusal beeps once.
bool Pc_Claim_Beep() { return Paste_Beep_Claim(Pc.FormPaste); }

// The rest of a paste is still waiting to be taken.
bool Pc_Action_Goes_On() {
  return Pc.FormPaste.Pasting &&
         ((Pc.KeyCount > 0 && Pc.KeyPasted[Pc.KeyHead]) || Pc.Input.PasteArriving);
}

bool Hand_Over_Next(HandOverRec& turn, bool mouse, bool needsRoom) {
  if (turn.Mode == PumpMode::TakeKeys && mouse) return false;
  if (turn.Mode == PumpMode::Wait && turn.Any && mouse != turn.RunIsMouse) return false;
  if (needsRoom && Pc.KeyCount >= KeyBufferSize) return false;
  turn.Any = true;
  turn.RunIsMouse = mouse;
  return true;
}

void Pc_Note_Break() {
  Pc.BreakNoted = true;
  Pc_Push_Key(KeystrokeRec{3, 0});  // the all-zero break entry, handed over as character 3
}

void Pc_Act_On_Break() {
  if (!Pc.BreakNoted) return;
  Pc.KeyCount = 0;
  Pc.BreakNoted = false;
  Console_Write_Text("^C\r\n");
  End_Program(255);
}

// The keyboard is asked in a loop that also reads the mouse. Asking twice
// with nothing delivered and no time passed in between means the program
// has seen everything there is: the second question waits for input, so a
// program that only polls never spins.
bool Keyboard_Key_Waiting() {
  if (!Console_Backend()) return Pc.KeyCount > 0;
  Console_Backend()->Pump_Input(PumpMode::TakeKeys);
  if (Pc.KeyCount > 0) return true;
  if (Pc.Happenings != Pc.HappeningsAtLastAsk) {
    Pc.HappeningsAtLastAsk = Pc.Happenings;
    return false;
  }
  Pc_Present();
  Console_Backend()->Pump_Input(PumpMode::Wait);
  return Pc.KeyCount > 0;
}

KeystrokeRec Keyboard_Read_Key() {
  while (Pc.KeyCount == 0) {
    if (!Console_Backend()) End_Program(1);  // nothing could ever arrive
    Pc_Present();
    Console_Backend()->Pump_Input(PumpMode::Wait);
  }
  Pc_Act_On_Break();
  const KeystrokeRec key = Pc.Keys[Pc.KeyHead];
  Paste_Beep_Key(Pc.FormPaste, Pc.KeyPasted[Pc.KeyHead]);
  Pc.KeyHead = (Pc.KeyHead + 1) % KeyBufferSize;
  --Pc.KeyCount;
  return key;
}
