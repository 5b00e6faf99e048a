// Shared set-up for the form engine's tests: the start-up steps on the
// headless console, the scan codes of the keys the engine reacts to, and
// small observers of the screen and the speaker.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "console/headless/headless_console.h"
#include "console/public/pc_console.h"
#include "forms/field_binding.h"
#include "forms/field_display.h"
#include "forms/field_editor.h"
#include "forms/input_loop.h"
#include "forms/key_acceptance.h"
#include "forms/pictures.h"
#include "forms/tables_fields.h"
#include "keyboard/key_input.h"
#include "screen/cursor_prompt.h"
#include "screen/screen_writer.h"
#include "screen/virtual_screens.h"

namespace forms_test {

inline void Start_Engine(const HeadlessOptions& options = {}) {
  Headless_Start(options);
  Console_Start();
  Init_Writer();
  Init_Keyboard();
  Init_Screens();
  Init_Forms();
}

inline HeadlessOptions With_Mouse() {
  HeadlessOptions options;
  options.MouseInstalled = true;
  return options;
}

// PC scan codes of the extended keystrokes (character byte 0).
namespace scan {
constexpr std::uint8_t ShiftTab = 15;
constexpr std::uint8_t AltE = 18;
constexpr std::uint8_t AltD = 32;
constexpr std::uint8_t F1 = 59;
constexpr std::uint8_t F10 = 68;
constexpr std::uint8_t Home = 71;
constexpr std::uint8_t Up = 72;
constexpr std::uint8_t PgUp = 73;
constexpr std::uint8_t Left = 75;
constexpr std::uint8_t Right = 77;
constexpr std::uint8_t End = 79;
constexpr std::uint8_t Down = 80;
constexpr std::uint8_t Ins = 82;
constexpr std::uint8_t Del = 83;
constexpr std::uint8_t CtrlLeft = 115;
constexpr std::uint8_t CtrlRight = 116;
}  // namespace scan

// One scripted input: a keystroke (character byte and scan code) or a mouse
// report with the pointer at a cell (from 0) and the buttons held.
struct InputRec {
  bool Mouse = false;
  std::uint8_t Char = 0, Scan = 0;
  std::uint16_t Col = 0, Row = 0, Buttons = 0;
};

inline InputRec Ext(std::uint8_t scanCode) { return InputRec{false, 0, scanCode}; }
inline InputRec Chr(char ch) { return InputRec{false, static_cast<std::uint8_t>(ch), 0}; }
// The key reader puts the pointer at cell (39, 12) before each read.
inline InputRec Mouse_At(std::uint16_t col, std::uint16_t row, std::uint16_t buttons = 0) {
  return InputRec{true, 0, 0, col, row, buttons};
}

inline void Script(const std::vector<InputRec>& inputs) {
  for (const InputRec& input : inputs) {
    if (!input.Mouse) {
      Headless_Key(input.Char, input.Scan);
      continue;
    }
    Headless_Mouse(input.Col, input.Row, input.Buttons);
    // A pressed button is let go again during the key reader's 200 ms wait.
    if (input.Buttons != 0) Headless_Mouse(39, 12, 0, 100);
  }
}

inline void Script_Text(std::string_view text) {
  for (const char ch : text) Headless_Key(static_cast<std::uint8_t>(ch), 0);
}

// Tones of the refusal beep: 750 Hz for 150 ms.
inline int Beep_Count() {
  int beeps = 0;
  for (const ToneRec& tone : Headless_Tones()) {
    if (tone.Hertz == 750 && tone.EndMs - tone.StartMs == 150) ++beeps;
  }
  return beeps;
}

inline int Tone_Count() { return static_cast<int>(Headless_Tones().size()); }

inline std::string Screen_Text(int col, int row, int length) {
  return Headless_Row_Text(row).substr(static_cast<std::size_t>(col - 1),
                                       static_cast<std::size_t>(length));
}

inline std::uint8_t Attr_At(int col, int row) { return Headless_Cell(col, row).Attr; }

// True when every cell of the run has the attribute.
inline bool Run_Has_Attr(int col, int row, int length, std::uint8_t attr) {
  for (int i = 0; i < length; ++i) {
    if (Attr_At(col + i, row) != attr) return false;
  }
  return true;
}

inline std::vector<CellRec> Row_Cells(int row) {
  std::vector<CellRec> cells;
  for (int col = 1; col <= 80; ++col) cells.push_back(Headless_Cell(col, row));
  return cells;
}

// A row filled with a pattern of characters and attributes that nothing of
// the engine would draw, so that any change to it shows.
inline void Fill_Row_With_Pattern(std::uint8_t row) {
  for (std::uint8_t col = 1; col <= 80; ++col) {
    const char ch = static_cast<char>('A' + col % 26);
    Put_Text(col, row, static_cast<std::uint8_t>(col % 16), static_cast<std::uint8_t>(col % 8),
             std::string(1, ch));
  }
}

// Field `id` of the active table placed at (col, row), linked on all four
// links to `link`, bound to `var` with `picture`, then given its options.
inline void Place_Field(std::uint8_t id, std::uint8_t link, std::uint8_t col, std::uint8_t row,
                        Text255& var, std::string_view picture, std::uint16_t flags = 0,
                        const CharSet& allowed = OpenSet, const CharSet& forbidden = OpenSet) {
  Add_Field(id, link, link, link, link, col, row);
  Bind_Text_Field(id, var, picture);
  Set_Field_Options(id, flags, allowed, forbidden);
}

// A table of one field at (10, 5), linked to itself.
inline void One_Field_Table(Text255& var, std::string_view picture, std::uint16_t flags = 0,
                            const CharSet& allowed = OpenSet, const CharSet& forbidden = OpenSet) {
  Create_Tables(1);
  Create_Fields(1);
  Place_Field(1, 1, 10, 5, var, picture, flags, allowed, forbidden);
}

inline TableRec& Table() { return *Active_Table(); }
inline FieldRec& Field(std::uint8_t n) { return *Active_Field(n); }

// The attributes the default colours give.
constexpr std::uint8_t CurrentFieldAttr = 0x1F;  // white on blue
constexpr std::uint8_t OtherFieldAttr = 0x71;    // blue on light grey

}  // namespace forms_test
