// The one queue of the input that backends hand the emulated PC: keys and
// mouse reports wait here in the order they came until a pump hands them to
// the keyboard buffer and the mouse driver, or refuses them while the form
// cannot be seen; and a paste's one refusal beep.
#include <vector>

#include "console/pc/console_backend.h"
#include "console/pc/pc_input.h"
#include "console/public/pc_console.h"

namespace {

// How far apart the pieces of one paste come at most: a terminal hands a
// paste it does not bracket on in pieces a few milliseconds apart, and
// nobody pastes twice within this.
constexpr std::int64_t PastePieceGapMs = 100;

const PcInputRec* Next_Event() {
  return Pc_Input_Empty() ? nullptr : &Pc.Input.Events[Pc.Input.Next];
}

bool Paste_Goes_On(bool pasteInFlight) {
  const PcInputRec* next = Next_Event();
  return pasteInFlight || (next && next->Pasted);
}

// The pointer moves as much as the display's did since its report before.
void Deliver_Mouse(const PcInputRec& event) {
  if (event.HasCell) Pc_Mouse_Report_Cell(event.Col, event.Row);
  for (int button = 0; button < 2; ++button) {
    if (event.Buttons[button] != PcButtonChange::Same) {
      Pc_Mouse_Button(button, event.Buttons[button] == PcButtonChange::Down);
    }
  }
}

// A paste that comes in pieces nobody marks: the last key refused of a
// paste not known to go on (by what has come, or what the backend holds)
// leaves it open; a key pasted soon after goes on with it, one pasted later
// is a paste of its own and has its own beep. True when this key is known
// to have more of its paste behind it, or may have.
bool Note_Paste_Piece(bool key, bool pasted, bool known, const PcInputSceneRec& scene) {
  if (!scene.PieceClockMs) return known;
  const std::int64_t now = scene.PieceClockMs();
  if (pasted && Pc.Input.HiddenPasteOpen && now - Pc.Input.HiddenPasteMs > PastePieceGapMs) {
    Paste_Beep_End(Pc.Input.HiddenPaste);
  }
  if (key) Pc.Input.HiddenPasteOpen = pasted && !known;
  if (pasted) Pc.Input.HiddenPasteMs = now;
  return known || (pasted && Pc_Input_Empty());
}

// While the form cannot be seen nothing may edit it. Where the pointer went
// meanwhile counts for nothing once the form is back.
void Refuse_Hidden(const PcInputRec& event, const PcInputSceneRec& scene) {
  const bool mouse = event.Kind == PcInputKind::Mouse;
  if (mouse) Pc_Mouse_Lose_Track();
  const bool key = event.Kind == PcInputKind::Keystroke;
  const bool pasted = key && event.Pasted;
  const bool goesOn = Note_Paste_Piece(key, pasted, Paste_Goes_On(scene.PasteInFlight), scene);
  if (Pc_Hidden_Refusal_Beeps(key, pasted, goesOn, mouse && event.Press) && scene.Beep) {
    scene.Beep();
  }
}

void Hand_To_Pc(const PcInputRec& event, const PcInputSceneRec& scene) {
  if (event.Kind == PcInputKind::Keystroke && event.LetGoFirst) Pc_Mouse_Let_Go_All();
  if (scene.Hidden) {
    Refuse_Hidden(event, scene);
  } else if (event.Kind == PcInputKind::Keystroke) {
    Pc_Push_Key(event.Key, event.Pasted);
  } else if (event.Kind == PcInputKind::Mouse) {
    Deliver_Mouse(event);
  }
}

}  // namespace

bool Pc_Hidden_Refusal_Beeps(bool key, bool pasted, bool pasteGoesOn, bool press) {
  if (!key) return press;
  Paste_Beep_Key(Pc.Input.HiddenPaste, pasted);
  const bool beeps = Paste_Beep_Claim(Pc.Input.HiddenPaste);
  if (!pasteGoesOn) Paste_Beep_End(Pc.Input.HiddenPaste);
  return beeps;
}

void Pc_Mark_Burst_As_Paste(std::vector<PcInputRec>& read) {
  std::size_t keystrokes = 0;
  for (const PcInputRec& event : read) keystrokes += event.Kind == PcInputKind::Keystroke;
  if (keystrokes < PasteBurst) return;
  for (PcInputRec& event : read) event.Pasted = event.Kind == PcInputKind::Keystroke;
}

void Pc_Input_Push(const PcInputRec& event) {
  if (event.Kind == PcInputKind::Break) {
    Pc_Note_Break();
  } else {
    Pc.Input.Events.push_back(event);
  }
}

bool Pc_Input_Empty() { return Pc.Input.Next >= Pc.Input.Events.size(); }

std::size_t Pc_Input_Waiting() { return Pc.Input.Events.size() - Pc.Input.Next; }

const PcInputRec& Pc_Input_Next(std::size_t at) { return Pc.Input.Events.at(Pc.Input.Next + at); }

bool Pc_Hand_Over(PumpMode mode, const PcInputSceneRec& scene) {
  const std::uint32_t before = Pc.Happenings;
  HandOverRec turn{mode};
  while (const PcInputRec* next = Next_Event()) {
    const PcInputRec event = *next;
    const bool mouse = event.Kind == PcInputKind::Mouse;
    if (!Hand_Over_Next(turn, mouse, !mouse && !scene.Hidden)) break;
    ++Pc.Input.Next;
    Hand_To_Pc(event, scene);
  }
  if (Pc_Input_Empty()) {
    Pc.Input.Events.clear();
    Pc.Input.Next = 0;
  }
  Pc_Input_Note_Paste(scene.PasteInFlight);
  return Pc.Happenings != before;
}

void Pc_Input_Note_Paste(bool pasteInFlight) {
  Pc.Input.PasteArriving = Paste_Goes_On(pasteInFlight);
}
