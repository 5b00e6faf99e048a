// The inside of the emulated PC, shared by the console layer and its
// backends (the real terminal, the headless test console, the Windows
// console). Nothing above console/ includes this file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/pc/pc_input.h"
#include "console/public/pc_console.h"

struct MouseDriverRec {
  bool Installed = false;
  std::uint16_t Buttons = 0;      // bit 0 left, bit 1 right
  std::uint16_t Unseen = 0;       // pressed since the last state query: a quick click still shows
  std::int32_t X = 0, Y = 0;      // pointer in pixels, 8 x 8 to a cell
  std::uint16_t Presses[2] = {};  // presses since the last count query
  // The cell of the report before, for a backend whose reports give the
  // pointer's cell on its own screen (Pc_Mouse_Report_Cell).
  bool HaveReport = false;
  std::int32_t ReportCol = 0, ReportRow = 0;
};

constexpr std::size_t KeyBufferSize = 64;

struct PcRec {
  std::uint8_t Video[MaxConsoleRows * RowBytes] = {};
  std::uint16_t Mode = ColourTextMode;  // with Font8x8Flag for 43/50 rows
  std::uint8_t Rows = 25;
  std::uint8_t CursorCol0 = 0, CursorRow0 = 0;
  std::uint8_t CursorStart = 6, CursorEnd = 7;

  AdapterKind Adapter = AdapterKind::EgaClass;
  std::uint32_t StatusReads = 0;  // drives the emulated CGA's status bits
  std::uint8_t LastStatus = 0;
  bool InterruptsOff = false;
  std::uint32_t GuardedAccesses = 0;    // interrupt-off sections seen
  std::uint32_t AccessesInRetrace = 0;  // ... of which the last status read showed retrace

  KeystrokeRec Keys[KeyBufferSize] = {};
  bool KeyPasted[KeyBufferSize] = {};  // the keystroke came with a paste
  std::size_t KeyHead = 0, KeyCount = 0;
  bool BreakNoted = false;
  // A paste is one action: while its keystrokes are being taken, the form's
  // refusal beeps once and the program waits for no beep to end.
  PasteBeepRec FormPaste;
  InputQueueRec Input;  // what the backend pushed and the PC has not taken yet

  // Counts every input delivered and every delay: a program that asks for a
  // key twice with the count unchanged in between would only ask again and
  // again, so the second question waits for input.
  std::uint32_t Happenings = 0;
  std::uint32_t HappeningsAtLastAsk = 0;

  MouseDriverRec Mouse;

  std::uint8_t NormalAttr = 0x07, TextAttr = 0x07;
  std::uint8_t WindowBottom = 25;

  std::size_t HeapBudget = DefaultHeapBudget;
  std::size_t HeapInUse = 0;

  bool FileWritten = false;  // the file's new content is in place
};
extern PcRec Pc;

// Events that a backend delivers into the emulated PC. Each one that changes
// something counts in Pc.Happenings.
// A full buffer drops the key, as the BIOS does. `pasted`: it came with a
// paste (bracketed, or one of many characters in one read).
void Pc_Push_Key(KeystrokeRec key, bool pasted = false);
// A paste is one action: the keyboard says which beeps and delays belong to
// it. True when the program's refusal beep (a tone of the speaker) may
// sound: the first of an action (noted as sounded).
bool Pc_Claim_Beep();
// True while more of the action the program is acting on waits to be taken:
// a delay would only hold it up.
bool Pc_Action_Goes_On();
// Input refused while the form cannot be seen (the window is too small): a
// key, or a button's press, beeps, a paste once for all its keys, as the
// form refuses what does not fit. True when this one beeps; `pasteGoesOn`:
// more of its paste is still waiting.
bool Pc_Hidden_Refusal_Beeps(bool key, bool pasted, bool pasteGoesOn, bool press);
void Pc_Note_Break();  // Ctrl-Break: noted, and the break entry queued
// A break noted ends the program: the waiting keystrokes are discarded and
// "^C" written. Nothing happens when none is noted.
void Pc_Act_On_Break();
void Pc_Mouse_Move_To(std::int32_t x, std::int32_t y);  // pixels, clamped to the screen
void Pc_Mouse_Button(int button, bool down);
// Every held button let go: the form went out of sight, or the display will
// never report the release.
void Pc_Mouse_Let_Go_All();
// A report of the cell the pointer is on in the backend's own window (a
// terminal's): the pointer moves by the difference from the report before,
// kept from one report to the next whatever the program's set-position did
// meanwhile. The first report, and the first after Pc_Mouse_Lose_Track, only
// tells where the pointer is.
void Pc_Mouse_Report_Cell(std::int32_t col, std::int32_t row);
void Pc_Mouse_Lose_Track();  // the pointer may have gone anywhere unseen
void Pc_Note_Happening();    // something the program should look at, though nothing changed
// Powers the PC on afresh: video cleared, mode and rows as given, empty queues.
void Pc_Reset(std::uint16_t mode, std::uint8_t rows);
// A real backend's power-on: the PC reset in colour text (or mono) mode of
// `rows`, its mouse driver installed, the cursor of that mode, and the heap
// that VNINSTALL_HEAP_BYTES asks for.
void Pc_Power_On(bool mono, std::uint8_t rows);

struct ConsoleBackend {
  virtual ~ConsoleBackend() = default;
  // Shows video memory and the cursor. `transition` marks one step of a wipe.
  virtual void Present(bool transition) = 0;
  // Hands over input that has arrived, as the mode says. Input reaches the
  // PC through this call only; a delay never delivers anything.
  virtual void Pump_Input(PumpMode mode) = 0;
  virtual void Delay(std::uint16_t milliseconds) = 0;
  virtual void Tone(std::uint16_t hertz) = 0;  // 0 switches it off
  virtual void Standard_Output(std::string_view text) { (void)text; }
  // Restores what the backend changed and stops; the headless backend
  // unwinds to the test instead. `message` goes to standard error afterwards.
  [[noreturn]] virtual void End(int exitCode, std::string_view message) = 0;
};

void Console_Use_Backend(ConsoleBackend* backend);
ConsoleBackend* Console_Backend();

// Shared by the parts of the emulated PC.
void Pc_Present();  // the backend shows video memory now
bool Pc_Is_Text_Mode(std::uint16_t mode);
std::uint8_t* Pc_Cell(int col0, int row0);
void Pc_Fill_Rows(int firstRow0, int lastRow0, std::uint8_t attr);  // blanks in `attr`
void Heap_Reset();                                                  // every block given back
