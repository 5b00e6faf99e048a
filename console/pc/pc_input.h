// The input a backend hands the emulated PC: each backend translates what
// its display sends (a terminal's decoded bytes, the Windows console's input
// records) into these events and pushes them; the one queue keeps them in
// the order they came until a pump hands them over, as PumpMode says, or
// refuses them while the form cannot be seen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "console/public/pc_console.h"

// A paste is one action and sounds one refusal beep, however many of its
// keys are refused: the first refusal says that the paste did not all go
// in, the others would only hold the program up. A key that came with no
// paste is an action of its own, and so is the next paste once a paste has
// ended. The form's refusals (the speaker's tone) and the refusals while
// the form is hidden (input_queue.cpp) each keep one.
struct PasteBeepRec {
  bool Pasting = false;  // the key taken or refused last came with a paste
  bool Beeped = false;   // the paste has had its beep
};
void Paste_Beep_Key(PasteBeepRec& paste, bool pasted);  // a key is taken or refused
bool Paste_Beep_Claim(PasteBeepRec& paste);             // true when this refusal beeps
void Paste_Beep_End(PasteBeepRec& paste);               // the paste has no more keys

// How much of what has arrived a backend hands to the PC, in the order it
// arrived. A mouse report counts from the moment the program reads the
// mouse, so the keyboard's questions take keystrokes only up to the next
// report: a key typed after a movement can never overtake it.
enum class PumpMode : std::uint8_t {
  TakeKeys,  // no waiting: keystrokes up to the first mouse report
  TakeAll,   // no waiting: everything (the mouse driver looks)
  Wait,      // waits until something is handed over: one run of keystrokes or of reports
};

// The order in which every backend hands arrived input over, one event at
// a time: with TakeKeys keystrokes up to the first mouse report, with Wait
// one run of keystrokes or of reports, and keystrokes only while the
// keyboard buffer has room (the rest waits with the backend, so none is lost).
struct HandOverRec {
  PumpMode Mode;
  bool Any = false;  // something was handed over in this pump
  bool RunIsMouse = false;
};
// Whether the next event may be handed over now (and notes it when it may).
// `needsRoom`: it goes into the keyboard buffer.
bool Hand_Over_Next(HandOverRec& turn, bool mouse, bool needsRoom);

enum class PcInputKind : std::uint8_t {
  Keystroke,
  Break,  // Ctrl-Break: noted at once, never queued
  Mouse,
};

// What a mouse report does to one of the PC's two buttons.
enum class PcButtonChange : std::uint8_t { Same, Down, Up };

struct PcInputRec {
  PcInputKind Kind = PcInputKind::Keystroke;
  KeystrokeRec Key;         // Keystroke only
  bool Pasted = false;      // Keystroke only: it came with a paste
  bool LetGoFirst = false;  // Keystroke only: every held button is let go of before it
  // Mouse only: the cell reported, from 0 (none: a report of nothing the PC
  // has, the wheel), what it did to the left and the right button, and
  // whether it was a press (refused while the form is hidden, it beeps).
  bool HasCell = false;
  std::int32_t Col = 0, Row = 0;
  PcButtonChange Buttons[2] = {PcButtonChange::Same, PcButtonChange::Same};
  bool Press = false;
};

// Many keystrokes in one read are no typing but a paste, bracketed or not.
constexpr std::size_t PasteBurst = 16;
void Pc_Mark_Burst_As_Paste(std::vector<PcInputRec>& read);

// The queue, in the PC's record (Pc.Input), changed by input_queue.cpp only.
struct InputQueueRec {
  std::vector<PcInputRec> Events;
  std::size_t Next = 0;
  bool PasteArriving = false;  // more of a paste waits here or with the backend, as last noted
  // The refusals while the form is hidden: their paste and its beep, and,
  // for pieces of a paste that nothing marks as one, whether the last
  // pasted key refused may have more behind it, and when it came.
  PasteBeepRec HiddenPaste;
  bool HiddenPasteOpen = false;
  std::int64_t HiddenPasteMs = 0;
};

// Into the queue, in the order it came; a Ctrl-Break is noted at once.
void Pc_Input_Push(const PcInputRec& event);
bool Pc_Input_Empty();
std::size_t Pc_Input_Waiting();                   // events not handed over yet
const PcInputRec& Pc_Input_Next(std::size_t at);  // the one `at` places behind the next

// What the backend knows at a hand-over that the queue does not.
struct PcInputSceneRec {
  bool Hidden = false;         // the form cannot be seen: input is refused
  bool PasteInFlight = false;  // more of a paste is on its way, not pushed yet
  // The backend's clock, for a display whose paste may come in pieces that
  // nothing marks as one (a terminal's, unbracketed): the last pasted key
  // refused may be followed by more of it. None where a paste comes whole.
  std::int64_t (*PieceClockMs)() = nullptr;
  void (*Beep)() = nullptr;  // the refusal beep, which never waits
};

// Hands queued input to the PC, as the mode says, in order (keys refused
// while the form is hidden need no room). True when the PC got something.
bool Pc_Hand_Over(PumpMode mode, const PcInputSceneRec& scene);
// The backend read input outside a hand-over: whether more of the paste
// the program is taking is on its way now.
void Pc_Input_Note_Paste(bool pasteInFlight);
