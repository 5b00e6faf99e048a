// The input a backend hands the emulated PC: each backend translates what
// its display sends (a terminal's decoded bytes, the Windows console's input
// records) into these events and pushes them; the one queue keeps them in
// the order they came until a pump hands them over, as PumpMode says, or
// refuses them while the form cannot be seen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "console/pc/console_backend.h"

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

// Into the queue, in the order it came; a Ctrl-Break is noted at once.
void Pc_Input_Push(const PcInputRec& event);
bool Pc_Input_Empty();
std::size_t Pc_Input_Waiting();                   // events not handed over yet
const PcInputRec& Pc_Input_Next(std::size_t at);  // the one `at` places behind the next
void Pc_Input_Reset();                            // the queue emptied, at power-on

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
// More of a paste waits with the backend (as last noted).
bool Pc_Input_Paste_Arriving();
