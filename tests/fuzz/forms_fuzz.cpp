// libFuzzer target for the form engine: a table built from the first bytes of
// the input, then run with Run_Table on the headless console, again and again,
// with the rest of the input as its keys. The run ends when the keys run out.
//
// Input layout (a byte read past the end is 0):
//   byte 0        bits 0-2: fields - 1; bits 4-6 all set: 40 fields (an
//                 eighth of the inputs: the most a table holds, but eight
//                 times the cost of a run); bit 7: a mouse
//   per field     picture, text, options, sets, position, links (see
//                 Read_Field), some with extra bytes
//   the rest      one byte per key: 1-127 that character, 128-142 a mouse
//                 event (see Script_Mouse), 143-255 the extended key whose
//                 scan code is the byte - 128 (so 196 is F10), 0 a keystroke
//                 with neither character nor scan code
//
// Each time the program waits for a key (between two key steps, or in the
// erase-all question) every field of the table must keep the editor's rules:
//   text length <= Width (or what it was loaded with) and <= 80,
//   1 <= CursorPos <= max(Width, 1), CursorPos <= length + 1,
//   CursorCol is the screen column of format position CursorPos;
// the current field is a field of the table and is shown on the screen with
// its text merged into its picture in the current-field colours, with the
// cursor on CursorCol; a variable changes only by taking its field's text.
// After each return of Run_Table the current field's variable holds its text.
// The program never ends on its own, and every tone is the refusal beep.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "console/headless/headless_console.h"
#include "console/pc/console_backend.h"
#include "console/public/pc_console.h"
#include "forms/field_binding.h"
#include "forms/field_editor.h"
#include "forms/input_loop.h"
#include "forms/tables_fields.h"
#include "keyboard/key_input.h"
#include "screen/screen_writer.h"
#include "screen/virtual_screens.h"

namespace {

// Keys for each input: short runs make many more runs (deeper states come
// from the fields' own texts and pictures, which every input sets anew).
constexpr std::size_t MaxKeys = 16;
constexpr std::uint8_t DefaultFields = 8;
constexpr int ScreenRows = 25;
constexpr int Columns = 80;
constexpr char EmptyMark = '\xFA';

// ---------------------------------------------------------------- the input

struct ReaderRec {
  const std::uint8_t* Data = nullptr;
  std::size_t Size = 0;
  std::size_t At = 0;
};

std::uint8_t Next(ReaderRec& reader) {
  return reader.At < reader.Size ? reader.Data[reader.At++] : 0;
}

// Pictures to choose from; the last two have more format positions than an
// edit text holds, the longest as many as a picture can.
const Text255 Pictures[] = {
    "!",
    "!!!!!",
    std::string_view("!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!"),  // the installer's path fields
    "##/##",
    "!!-!!",
    "@@@@@@@@",
    "********",
    "#.##",
    "(###) ###-####",
    "",
    "---",
    "ab*cd*",
    Text255(std::string(91, '*')),
    Text255(std::string(255, '!')),
};
constexpr std::size_t PictureCount = sizeof Pictures / sizeof Pictures[0];

// One field as the input describes it; fixed texts, so that reading an input
// allocates nothing.
struct FieldPlanRec {
  Text255 Picture;
  Text255 Text;
  std::uint16_t Flags = 0;
  CharSet Allowed = OpenSet;
  CharSet Forbidden = OpenSet;
  std::uint8_t Col = 1, Row = 1;
  std::uint8_t Up = 0, Down = 0, Prev = 0, Next = 0;
};

void Read_Picture(ReaderRec& reader, Text255& picture) {
  const std::uint8_t choice = Next(reader);
  if (choice < 0xE0) {
    picture = Pictures[choice % PictureCount];
    return;
  }
  static constexpr char alphabet[] = "!#*@-/. (";
  picture.Clear();
  const std::size_t length = Next(reader);
  for (std::size_t i = 0; i < length; ++i)
    picture.Append(alphabet[Next(reader) % (sizeof alphabet - 1)]);
}

std::size_t Format_Count(std::string_view picture) {
  std::size_t count = 0;
  for (const char ch : picture) count += ch == '!' || ch == '#' || ch == '*' || ch == '@';
  return count;
}

// Mostly a text that fits the field; from 0xF0 on, one that may not.
void Read_Text(ReaderRec& reader, std::size_t capacity, Text255& text) {
  const std::uint8_t choice = Next(reader);
  const std::size_t length = choice >= 0xF0 ? (choice & 0x0F) * 17 : choice % (capacity + 1);
  text.Clear();
  for (std::size_t i = 0; i < length; ++i) text.Append(static_cast<char>(Next(reader)));
}

CharSet Read_Set_Bits(ReaderRec& reader) {
  CharSet set;
  for (std::uint8_t& bits : set.Bits) bits = Next(reader);
  return set;
}

CharSet Allowed_Choice(ReaderRec& reader, std::uint8_t choice) {
  switch (choice) {
    case 3:
      return Set_Of_Chars("NWnw\t\r");  // the installer's choice fields
    case 4: {
      CharSet set = Set_Of_Chars("0123456789\t\r\b");
      for (const std::uint8_t key : {KeyLeft, KeyRight, KeyHome, KeyEnd, KeyDel, KeyUp, KeyDown}) {
        Include_Code(set, key);
      }
      return set;
    }
    case 5:
      return Read_Set_Bits(reader);
    case 6:
      return Set_Of({0, 'a', KeyTab});  // code 0 with others restricts
    case 7: {
      CharSet set;
      Include_Range(set, 32, 126);  // no key that leaves the field
      return set;
    }
    default:
      return OpenSet;
  }
}

CharSet Forbidden_Choice(ReaderRec& reader, std::uint8_t choice) {
  switch (choice) {
    case 4:
      return Set_Of_Chars(" ");  // the installer's path fields
    case 5:
      return Read_Set_Bits(reader);
    case 6: {
      CharSet set;
      Include_Range(set, 'a', 'z');
      return set;
    }
    case 7:
      return Set_Of_Chars(
          std::string_view("\0"
                           "0123456789",
                           11));
    default:
      return OpenSet;
  }
}

void Read_Field(ReaderRec& reader, std::uint8_t id, std::uint8_t count, FieldPlanRec& plan) {
  Read_Picture(reader, plan.Picture);  // every member is read afresh
  const std::size_t capacity = std::min<std::size_t>(Format_Count(plan.Picture), 80);
  Read_Text(reader, capacity, plan.Text);
  plan.Flags = Next(reader);  // bit value 8: erase on type; the other bits mean nothing
  const std::uint8_t sets = Next(reader);
  plan.Allowed = Allowed_Choice(reader, sets & 7);
  plan.Forbidden = Forbidden_Choice(reader, (sets >> 3) & 7);
  if (Next(reader) < 0xC0) {
    plan.Col = 10;
    plan.Row = static_cast<std::uint8_t>(2 + (id - 1) % 23);
  } else {
    plan.Col = static_cast<std::uint8_t>(1 + Next(reader) % Columns);
    plan.Row = static_cast<std::uint8_t>(1 + Next(reader) % ScreenRows);
  }
  if (Next(reader) < 0xC0) {  // a ring: the next field on, the one before back
    plan.Next = plan.Down = static_cast<std::uint8_t>(id % count + 1);
    plan.Prev = plan.Up = static_cast<std::uint8_t>((id + count - 2) % count + 1);
  } else {  // anything, also 0 and one more than the fields there are
    const auto link = [&] { return static_cast<std::uint8_t>(Next(reader) % (count + 2)); };
    plan.Up = link();
    plan.Down = link();
    plan.Prev = link();
    plan.Next = link();
  }
}

// Bytes 128-142 stand for the mouse; the key reader puts the pointer at cell
// (39, 12) before each read, and a pressed button is let go again.
void Script_Mouse(std::uint8_t event) {
  switch (event) {
    case 0:
      Headless_Mouse(39, 9, 0);  // up
      return;
    case 1:
      Headless_Mouse(39, 16, 0);  // down
      return;
    case 2:
      Headless_Mouse(35, 12, 0);  // left
      return;
    case 3:
      Headless_Mouse(44, 12, 0);  // right
      return;
    case 4:
    case 5:
    case 6: {
      Headless_Mouse(39, 12, static_cast<std::uint16_t>(event == 4 ? 2 : event == 5 ? 1 : 3));
      Headless_Mouse(39, 12, 0, 100);
      return;
    }
    case 7:
      Headless_Mouse(39, 12, 1);  // held through a few repeats
      Headless_Mouse(39, 12, 0, 700);
      return;
    case 8:
      Headless_Mouse(0, 0, 0);
      return;
    case 9:
      Headless_Mouse(79, 24, 0);
      return;
    default:
      Headless_Mouse(40, 12, 0);  // too small a move to count
      return;
  }
}

void Script_Keys(ReaderRec& reader) {
  const std::size_t end = std::min(reader.Size, reader.At + MaxKeys);
  for (; reader.At < end; ++reader.At) {
    const std::uint8_t b = reader.Data[reader.At];
    if (b < 0x80) {
      Headless_Key(b, 0);
    } else if (b < 0x8F) {
      Script_Mouse(b - 0x80);
    } else {
      Headless_Extended(static_cast<std::uint8_t>(b - 0x80));
    }
  }
}

// ---------------------------------------------------------------- checking

struct FuzzStateRec {
  bool Running = false;  // the table is set up and Run_Table may be waiting
  std::uint8_t FieldCount = 0;
  Text255 Vars[MaxInputFields + 1];
  Text255 LastVars[MaxInputFields + 1];
  std::size_t LongestLoaded[MaxInputFields + 1] = {};
  std::size_t FormatCount[MaxInputFields + 1] = {};  // of the picture each field was bound to
  unsigned Waits = 0;
  std::uint8_t LastCurrent = 1;  // the current field at the wait before
};
FuzzStateRec Fuzz;

// The editor's rules are checked for every field at every eighth wait and at
// the last; in between for the current field and the one current at the wait
// before, the only ones a key step can have changed but for the erase-all
// command and a held button (which the full checks see). Variables are
// checked for every field at every wait: a held button moves on every 200 ms
// without the program waiting for a key, so between two waits any field may
// have been left and its text taken, and a field's remembered variable must
// follow every such change, or a text changed later (erase-all) would look
// like a variable changed without it.
constexpr unsigned FullCheckEvery = 8;

[[noreturn]] void Fail(const char* what, int field = 0) {
  std::fprintf(stderr, "forms fuzz: %s (field %d)\n", what, field);
  if (const TableRec* table = Active_Table()) {
    std::fprintf(stderr, "current field %d of %d, insert %d\n", table->CurrentField,
                 table->FieldCount, table->InsertMode);
    for (std::uint8_t n = 1; n <= table->FieldCount && table->Fields[n]; ++n) {
      const FieldRec& f = *table->Fields[n];
      std::fprintf(stderr,
                   "field %d: col %d row %d width %d pos %d cursor col %d text %zu \"%.*s\" "
                   "picture \"%.*s\"\n",
                   n, f.Col, f.Row, f.Width, f.CursorPos, f.CursorCol, f.EditText.Size(),
                   static_cast<int>(f.EditText.Size()), f.EditText.Chars,
                   static_cast<int>(f.Picture.Size()), f.Picture.Chars);
    }
  }
  int col = 0, row = 0;
  Headless_Cursor(col, row);
  std::fprintf(stderr, "screen cursor %d,%d\n", col, row);
  std::abort();
}

// The screen column of format position k, counted here from the picture;
// a picture without it puts the cursor on the field's first column, and a
// column past the 8 bits that hold it is held as 255.
int Expected_Column(const FieldRec& field, std::size_t k) {
  std::size_t seen = 0;
  for (std::size_t place = 1; place <= field.Picture.Size(); ++place) {
    const char ch = field.Picture.At(place);
    if (ch != '!' && ch != '#' && ch != '*' && ch != '@') continue;
    if (++seen == k) return std::min<int>(field.Col - 1 + static_cast<int>(place), 255);
  }
  return field.Col;
}

void Check_Field(const FieldRec& field, std::uint8_t n) {
  const std::size_t length = field.EditText.Size();
  const std::size_t width = Fuzz.FormatCount[n];
  if (field.Width != std::min<std::size_t>(width, 255)) Fail("Width is not the picture's", n);
  if (length > 80) Fail("text longer than 80", n);
  if (length > std::max(std::min<std::size_t>(width, 80), Fuzz.LongestLoaded[n])) {
    Fail("text longer than Width", n);
  }
  if (field.CursorPos < 1 || field.CursorPos > std::max<std::size_t>(width, 1)) {
    Fail("CursorPos outside 1..Width", n);
  }
  if (field.CursorPos > length + 1) Fail("CursorPos beyond the text", n);
  if (field.CursorCol != Expected_Column(field, field.CursorPos)) {
    Fail("CursorCol is not the column of CursorPos", n);
  }
  if (field.Kind != 1 || field.Target != &Fuzz.Vars[n]) Fail("binding lost", n);
}

// Since the last wait the variable is as it was, or it took the field's text
// (and the text has not changed since: only moves come between two waits
// after the one key the wait let through).
void Check_Variable(const FieldRec& field, std::uint8_t n) {
  const Text255& var = Fuzz.Vars[n];
  if (var.View() == Fuzz.LastVars[n].View()) return;
  if (var.View() != field.EditText.View()) {
    Fail("variable changed without taking the field's text", n);
  }
  Fuzz.LastVars[n] = var;
}

// The erase-all question: row PromptRow in the prompt colours with the
// question centred (20 blanks before it).
bool Question_Showing(const TableRec& table) {
  static const std::string line = std::string(20, ' ') + EraseAllQuestion + std::string(21, ' ');
  const std::uint8_t attr = Make_Attr(table.PromptFg, table.PromptBg);
  for (int col = 1; col <= Columns; ++col) {
    const CellRec cell = Headless_Cell(col, table.PromptRow);
    if (cell.Char != static_cast<std::uint8_t>(line[col - 1]) || cell.Attr != attr) return false;
  }
  return true;
}

// The current field is drawn last in every step, so it is on top of any field
// it overlaps; its display (at most 80 characters) runs on into the next row.
void Check_Current_Shown(const TableRec& table, const FieldRec& field) {
  char shownChars[80];
  std::size_t length = 0;
  std::size_t k = 0;
  for (const char ch : field.Picture.View()) {
    if (length == sizeof shownChars) break;  // only the first 80 are written
    if (ch == '!' || ch == '#' || ch == '*' || ch == '@') {
      ++k;
      shownChars[length++] = k <= field.EditText.Size() ? field.EditText.At(k) : EmptyMark;
    } else {
      shownChars[length++] = ch;
    }
  }
  const std::string_view shown(shownChars, length);
  int question = -1;  // whether the erase-all question shows, once it matters
  const std::uint8_t attr = Make_Attr(table.ActiveFg, table.ActiveBg);
  const int first = (field.Row - 1) * Columns + (field.Col - 1);
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const int index = first + static_cast<int>(i);
    if (index >= ScreenRows * Columns) break;
    const int col = index % Columns + 1;
    const int row = index / Columns + 1;
    if (row == table.PromptRow) {
      if (question < 0) question = Question_Showing(table) ? 1 : 0;
      if (question == 1) continue;
    }
    const CellRec cell = Headless_Cell(col, row);
    if (cell.Char != static_cast<std::uint8_t>(shown[i]) || cell.Attr != attr) {
      Fail("the current field is not shown as it stands", table.CurrentField);
    }
  }
  if (field.CursorCol >= 1 && field.CursorCol <= Columns) {
    int col = 0, row = 0;
    Headless_Cursor(col, row);
    if (col != field.CursorCol || row != field.Row) {
      Fail("the cursor is not on the current field's cursor", table.CurrentField);
    }
  }
}

void Check_Waiting() {
  const TableRec* table = Active_Table();
  if (table == nullptr) Fail("no active table");
  if (table->FieldCount != Fuzz.FieldCount) Fail("FieldCount changed");
  if (table->CurrentField < 1 || table->CurrentField > table->FieldCount) {
    Fail("CurrentField outside the table", table->CurrentField);
  }
  const bool every = ++Fuzz.Waits % FullCheckEvery == 1 || Headless_Events_Left() == 0;
  for (std::uint8_t n = 1; n <= table->FieldCount; ++n) {
    if (!table->Fields[n]) Fail("field record missing", n);
    Check_Variable(*table->Fields[n], n);
    if (every || n == table->CurrentField || n == Fuzz.LastCurrent)
      Check_Field(*table->Fields[n], n);
  }
  Fuzz.LastCurrent = table->CurrentField;
  Check_Current_Shown(*table, *table->Fields[table->CurrentField]);
}

void Check_After_Run() {
  const TableRec* table = Active_Table();
  if (!InputLoop.Finished) Fail("Run_Table returned unfinished");
  const FieldRec& field = *table->Fields[table->CurrentField];
  if (Fuzz.Vars[table->CurrentField].View() != field.EditText.View()) {
    Fail("the end key did not store the current field", table->CurrentField);
  }
  Check_Waiting();
}

void Check_Tones() {
  for (const ToneRec& tone : Headless_Tones()) {
    const bool ended = tone.EndMs != UINT64_MAX;
    if (tone.Hertz != 750 || (ended && tone.EndMs - tone.StartMs != 150)) {
      Fail("a tone other than the refusal beep");
    }
  }
}

// ---------------------------------------------------------------- the program

// The table an input describes; kept from input to input (it is read afresh
// each time) so that reading one allocates nothing.
struct TablePlanRec {
  FieldPlanRec Fields[MaxInputFields];
  std::uint8_t Count = 0;
};
TablePlanRec Plan;

void Set_Up_Table() {
  Create_Tables(1);
  Activate_Table(1);
  Create_Fields(Plan.Count);
  for (std::uint8_t id = 1; id <= Plan.Count; ++id) {
    const FieldPlanRec& plan = Plan.Fields[id - 1];
    Fuzz.Vars[id] = plan.Text;
    Fuzz.LastVars[id] = plan.Text;
    Fuzz.LongestLoaded[id] = std::min<std::size_t>(Fuzz.Vars[id].Size(), 80);
    Fuzz.FormatCount[id] = Format_Count(plan.Picture);
    Add_Field(id, plan.Up, plan.Down, plan.Prev, plan.Next, plan.Col, plan.Row);
    Bind_Text_Field(id, Fuzz.Vars[id], plan.Picture);
    Set_Field_Options(id, plan.Flags, plan.Allowed, plan.Forbidden);
  }
}

void Run_Forever() {
  Console_Start();
  Init_Writer();
  Init_Keyboard();
  Init_Screens();
  Init_Forms();
  Set_Up_Table();
  Fuzz.FieldCount = Plan.Count;
  Fuzz.Running = true;
  for (unsigned run = 0;; ++run) {
    Run_Table(static_cast<std::uint8_t>(1 + run % Plan.Count));
    Check_After_Run();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ReaderRec reader{data, size, 0};
  const std::uint8_t shape = Next(reader);
  const std::uint8_t count = (shape & 0x70) == 0x70
                                 ? MaxInputFields
                                 : static_cast<std::uint8_t>(1 + (shape & 7) % DefaultFields);
  Plan.Count = count;
  for (std::uint8_t id = 1; id <= count; ++id) Read_Field(reader, id, count, Plan.Fields[id - 1]);

  HeadlessOptions options;
  options.MouseInstalled = (shape & 0x80) != 0;
  Headless_Start(options);
  Headless_Watch_Waits([] {
    if (Fuzz.Running) Check_Waiting();
  });
  Script_Keys(reader);

  Fuzz.Waits = 0;  // the texts are set for the fields there are
  Fuzz.LastCurrent = 1;
  const HeadlessEndRec end = Headless_Run(Run_Forever);
  Fuzz.Running = false;
  if (end.Ended) {
    std::fprintf(stderr, "exit %d: %s\n", end.ExitCode, Headless_Row_Text(12).c_str());
    Fail("the program ended");
  }
  Check_Tones();
  return 0;
}
