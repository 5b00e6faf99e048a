// The emulated PC: the services the system relies on, kept in one record
// (Pc) and shown or fed by the installed backend.
#include "console/pc_console.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/console_backend.h"
#include "console/host_files.h"

PcRec Pc;

namespace {

// Every heap block carries this header so that all blocks can be given back
// when the PC is powered on afresh (tests) and a release can be checked.
struct HeapBlockHeader {
  HeapBlockHeader* Prev;
  HeapBlockHeader* Next;
  std::size_t Size;
};

struct ConsoleStateRec {
  ConsoleBackend* Backend = nullptr;
  HeapBlockHeader* HeapFirst = nullptr;
};
ConsoleStateRec Console;

bool Is_Text_Mode(std::uint16_t mode) {
  const std::uint8_t base = mode & 0xFF;
  return base <= 3 || base == MonoMode;
}

std::uint8_t* Cell_At(int col0, int row0) { return &Pc.Video[row0 * RowBytes + col0 * 2]; }

// Blanks in `attr`: the first row cell by cell, the others copied from it.
void Fill_Rows(int firstRow0, int lastRow0, std::uint8_t attr) {
  if (firstRow0 > lastRow0) return;
  std::uint8_t* first = Cell_At(0, firstRow0);
  for (int col = 0; col < ScreenColumns; ++col) {
    first[col * 2] = ' ';
    first[col * 2 + 1] = attr;
  }
  for (int row = firstRow0 + 1; row <= lastRow0; ++row)
    std::memcpy(Cell_At(0, row), first, RowBytes);
}

// Line feed inside the window: down one row, or scroll the window up.
void Console_Line_Feed() {
  const int bottom0 = Pc.WindowBottom - 1;
  if (Pc.CursorRow0 < bottom0) {
    ++Pc.CursorRow0;
    return;
  }
  std::memmove(Pc.Video, Pc.Video + RowBytes, static_cast<std::size_t>(bottom0) * RowBytes);
  Fill_Rows(bottom0, bottom0, Pc.TextAttr);
}

void Present_Frame() {
  if (Console.Backend) Console.Backend->Present(false);
}

}  // namespace

// ---------------------------------------------------------------- backend

void Console_Use_Backend(ConsoleBackend* backend) { Console.Backend = backend; }
ConsoleBackend* Console_Backend() { return Console.Backend; }

void Pc_Reset(std::uint16_t mode, std::uint8_t rows) {
  while (Console.HeapFirst) {
    HeapBlockHeader* block = Console.HeapFirst;
    Console.HeapFirst = block->Next;
    std::free(block);
  }
  Text_File_Reset();
  Pc = PcRec{};
  Pc.Mode = mode;
  Pc.Rows = rows < 1 ? 1 : (rows > MaxConsoleRows ? MaxConsoleRows : rows);
  Pc.WindowBottom = Pc.Rows;
  Fill_Rows(0, Pc.Rows - 1, 0x07);
}

void Pc_Push_Key(KeystrokeRec key, bool pasted) {
  if (Pc.KeyCount >= KeyBufferSize) return;  // the buffer is full: the key is lost
  const std::size_t slot = (Pc.KeyHead + Pc.KeyCount) % KeyBufferSize;
  Pc.Keys[slot] = key;
  Pc.KeyPasted[slot] = pasted;
  ++Pc.KeyCount;
  Pc_Note_Happening();
}

void Pc_Note_Happening() { ++Pc.Happenings; }

void Pc_Note_Break() {
  Pc.BreakNoted = true;
  Pc_Push_Key(KeystrokeRec{3, 0});  // the all-zero break entry, handed over as character 3
}

void Pc_Mouse_Move_To(std::int32_t x, std::int32_t y) {
  const std::int32_t maxX = ScreenColumns * 8 - 1;
  const std::int32_t maxY = Pc.Rows * 8 - 1;
  x = x < 0 ? 0 : (x > maxX ? maxX : x);
  y = y < 0 ? 0 : (y > maxY ? maxY : y);
  if (x == Pc.Mouse.X && y == Pc.Mouse.Y) return;
  Pc.Mouse.X = x;
  Pc.Mouse.Y = y;
  Pc_Note_Happening();
}

void Pc_Mouse_Button(int button, bool down) {
  if (button < 0 || button > 1) return;
  const std::uint16_t bit = static_cast<std::uint16_t>(1u << button);
  const bool wasDown = (Pc.Mouse.Buttons & bit) != 0;
  if (down == wasDown) return;
  if (down) {
    Pc.Mouse.Buttons |= bit;
    Pc.Mouse.Unseen |= bit;
    ++Pc.Mouse.Presses[button];
  } else {
    Pc.Mouse.Buttons &= static_cast<std::uint16_t>(~bit);
  }
  Pc_Note_Happening();
}

// ---------------------------------------------------------------- video

std::uint8_t* Video_Buffer(std::uint16_t) { return Pc.Video; }
std::size_t Video_Buffer_Cells() { return static_cast<std::size_t>(Pc.Rows) * ScreenColumns; }

void Video_Read_Mode(std::uint8_t& mode, std::uint8_t& page) {
  mode = static_cast<std::uint8_t>(Pc.Mode & 0xFF);
  page = 0;
}

// An EGA-class adapter answers the three probes; a CGA leaves the registers alone.
std::uint8_t Video_Probe_State_Buffer(std::uint16_t) {
  return Pc.Adapter == AdapterKind::EgaClass ? 0x1C : 0x00;
}

std::uint8_t Video_Probe_Access(std::uint8_t request) {
  return Pc.Adapter == AdapterKind::EgaClass ? 0x12 : request;
}

void Video_Probe_Ega_Info(std::uint16_t& cx) {
  if (Pc.Adapter == AdapterKind::EgaClass) cx = 0x0009;  // feature bits 0, switches 9
}

void Video_Read_Cursor(std::uint8_t, std::uint8_t& start, std::uint8_t& end, std::uint8_t& row0,
                       std::uint8_t& col0) {
  start = Pc.CursorStart;
  end = Pc.CursorEnd;
  row0 = Pc.CursorRow0;
  col0 = Pc.CursorCol0;
}

void Video_Set_Cursor_Shape(std::uint8_t start, std::uint8_t end) {
  Pc.CursorStart = start;
  Pc.CursorEnd = end;
}

void Video_Set_Cursor_Position(std::uint8_t, std::uint8_t row0, std::uint8_t col0) {
  if (row0 >= Pc.Rows || col0 >= ScreenColumns) return;  // nothing there to point at
  Pc.CursorRow0 = row0;
  Pc.CursorCol0 = col0;
}

void Video_Set_Mode(std::uint16_t mode) {
  if (!Is_Text_Mode(mode)) mode = ColourTextMode;
  const bool mono = (mode & 0xFF) == MonoMode;
  Pc.Mode = mode;
  Pc.Rows = (mode & Font8x8Flag) ? MaxConsoleRows : 25;
  Fill_Rows(0, Pc.Rows - 1, 0x07);
  Pc.CursorCol0 = Pc.CursorRow0 = 0;
  Pc.CursorStart = mono ? 12 : 6;
  Pc.CursorEnd = mono ? 13 : 7;
}

std::uint8_t Video_Read_Attribute(std::uint8_t) { return Cell_At(Pc.CursorCol0, Pc.CursorRow0)[1]; }

// The emulated CGA's status register runs through display time, horizontal
// retraces and now and then a vertical retrace, one step per read.
std::uint8_t Port_In(std::uint16_t port) {
  if (port != StatusPort) return 0xFF;
  const std::uint32_t n = Pc.StatusReads++;
  std::uint8_t status = 0;
  if (n % 256 >= 240) {
    status = 0x09;  // vertical retrace: display disabled too
  } else if (n % 8 >= 5) {
    status = 0x01;  // horizontal retrace
  }
  Pc.LastStatus = status;
  return status;
}

void Disable_Interrupts() {
  Pc.InterruptsOff = true;
  Pc.LastStatus = 0;
}

void Enable_Interrupts() {
  if (!Pc.InterruptsOff) return;
  Pc.InterruptsOff = false;
  ++Pc.GuardedAccesses;
  if (Pc.LastStatus & 0x09) ++Pc.AccessesInRetrace;
}

void Display_Frame_Done() {
  if (Console.Backend) Console.Backend->Present(true);
}

// ---------------------------------------------------------------- keyboard

// The keyboard is asked in a loop that also reads the mouse. Asking twice
// with nothing delivered and no time passed in between means the program
// has seen everything there is: the second question waits for input, so a
// program that only polls never spins.
bool Keyboard_Key_Waiting() {
  if (!Console.Backend) return Pc.KeyCount > 0;
  Console.Backend->Pump_Input(PumpMode::TakeKeys);
  if (Pc.KeyCount > 0) return true;
  if (Pc.Happenings != Pc.HappeningsAtLastAsk) {
    Pc.HappeningsAtLastAsk = Pc.Happenings;
    return false;
  }
  Present_Frame();
  Console.Backend->Pump_Input(PumpMode::Wait);
  return Pc.KeyCount > 0;
}

KeystrokeRec Keyboard_Read_Key() {
  while (Pc.KeyCount == 0) {
    if (!Console.Backend) End_Program(1);  // nothing could ever arrive
    Present_Frame();
    Console.Backend->Pump_Input(PumpMode::Wait);
  }
  if (Pc.BreakNoted) {
    Pc.KeyCount = 0;
    Pc.BreakNoted = false;
    Console_Write_Text("^C\r\n");
    End_Program(255);
  }
  const KeystrokeRec key = Pc.Keys[Pc.KeyHead];
  Pc.TakingPaste = Pc.KeyPasted[Pc.KeyHead];
  if (!Pc.TakingPaste) Pc.PasteToneSounded = false;
  Pc.KeyHead = (Pc.KeyHead + 1) % KeyBufferSize;
  --Pc.KeyCount;
  return key;
}

// ---------------------------------------------------------------- mouse

std::uint16_t Mouse_Vector_Offset() { return Pc.Mouse.Installed ? 0x0330 : 0; }

std::uint16_t Mouse_Reset() {
  if (!Pc.Mouse.Installed) return 0;
  Pc.Mouse.X = ScreenColumns * 8 / 2;
  Pc.Mouse.Y = Pc.Rows * 8 / 2;
  Pc.Mouse.Presses[0] = Pc.Mouse.Presses[1] = 0;
  return 0xFFFF;
}

namespace {
// The driver sees every report as it arrives; here that is when the program
// asks it.
void Take_Mouse_Reports() {
  if (Pc.Mouse.Installed && Console.Backend) Console.Backend->Pump_Input(PumpMode::TakeAll);
}
}  // namespace

void Mouse_Get_State(std::uint16_t& buttons, std::uint16_t& x, std::uint16_t& y) {
  Take_Mouse_Reports();
  // A press and its release between two queries still read as a press once,
  // as the program's tight polling loop on the PC would have caught it.
  buttons = Pc.Mouse.Buttons | Pc.Mouse.Unseen;
  Pc.Mouse.Unseen = 0;
  x = static_cast<std::uint16_t>(Pc.Mouse.X);
  y = static_cast<std::uint16_t>(Pc.Mouse.Y);
}

// The program's own move is no event.
void Mouse_Set_Position(std::uint16_t x, std::uint16_t y) {
  const std::int32_t maxX = ScreenColumns * 8 - 1;
  const std::int32_t maxY = Pc.Rows * 8 - 1;
  Pc.Mouse.X = x > maxX ? maxX : x;
  Pc.Mouse.Y = y > maxY ? maxY : y;
  Pc.Mouse.Placed = true;
}

std::uint16_t Mouse_Press_Count(std::uint16_t button) {
  if (button > 1) return 0;
  Take_Mouse_Reports();
  const std::uint16_t count = Pc.Mouse.Presses[button];
  Pc.Mouse.Presses[button] = 0;
  return count;
}

// ---------------------------------------------------------------- speaker and time

namespace {
// The rest of a paste is still waiting to be taken.
bool Paste_Goes_On() {
  return Pc.TakingPaste && ((Pc.KeyCount > 0 && Pc.KeyPasted[Pc.KeyHead]) || Pc.PasteArriving);
}
}  // namespace

// Within a paste the tone sounds once: the first refusal says that the
// paste did not all go in, the others would only hold the program up.
void Speaker_On(std::uint16_t hertz) {
  if (Pc.TakingPaste) {
    if (Pc.PasteToneSounded) return;
    Pc.PasteToneSounded = true;
  }
  if (Console.Backend) Console.Backend->Tone(hertz == 0 ? 1 : hertz);
}

void Speaker_Off() {
  if (Console.Backend) Console.Backend->Tone(0);
}

void Delay_Ms(std::uint16_t milliseconds) {
  Pc_Note_Happening();  // time has passed: a held button may repeat
  if (!Console.Backend || Paste_Goes_On()) return;
  Present_Frame();
  Console.Backend->Delay(milliseconds);
}

// ---------------------------------------------------------------- console layer

void Console_Start() {
  if (!Is_Text_Mode(Pc.Mode)) Video_Set_Mode(ColourTextMode);
  Pc.WindowBottom = Pc.Rows;
  Pc.NormalAttr = Video_Read_Attribute(0) & 0x7F;
  Pc.TextAttr = Pc.NormalAttr;
  Pc.BreakNoted = false;
}

std::uint16_t Console_Text_Mode() { return Pc.Mode; }
std::uint8_t Console_Window_Bottom() { return Pc.WindowBottom; }
std::uint8_t Console_Normal_Attr() { return Pc.NormalAttr; }
std::uint8_t Console_Text_Attr() { return Pc.TextAttr; }

void Clear_Console() {
  Fill_Rows(0, Pc.WindowBottom - 1, Pc.TextAttr);
  Pc.CursorCol0 = Pc.CursorRow0 = 0;
}

void Console_Write_Line_End() { Console_Write_Text("\r\n"); }

void Console_Write_Text(std::string_view text) {
  for (const char ch : text) {
    if (ch == '\r') {
      Pc.CursorCol0 = 0;
    } else if (ch == '\n') {
      Console_Line_Feed();
    } else {
      std::uint8_t* cell = Cell_At(Pc.CursorCol0, Pc.CursorRow0);
      cell[0] = static_cast<std::uint8_t>(ch);
      cell[1] = Pc.TextAttr;
      if (++Pc.CursorCol0 == ScreenColumns) {
        Pc.CursorCol0 = 0;
        Console_Line_Feed();
      }
    }
  }
  if (Console.Backend) Console.Backend->Standard_Output(text);
}

void Console_Goto(std::uint8_t col, std::uint8_t row) {
  if (col < 1 || col > ScreenColumns || row < 1 || row > Pc.WindowBottom) return;
  Video_Set_Cursor_Position(0, static_cast<std::uint8_t>(row - 1),
                            static_cast<std::uint8_t>(col - 1));
}

void Console_Set_Text_Mode(std::uint16_t mode) {
  Video_Set_Mode(Is_Text_Mode(mode) ? mode : ColourTextMode);
  Pc.WindowBottom = Pc.Rows;
  Pc.TextAttr = Pc.NormalAttr;
}

// ---------------------------------------------------------------- heap

std::size_t Heap_Max_Available() {
  return Pc.HeapBudget > Pc.HeapInUse ? Pc.HeapBudget - Pc.HeapInUse : 0;
}

void* Heap_Allocate(std::size_t size) {
  if (size > Heap_Max_Available()) return nullptr;
  auto* block = static_cast<HeapBlockHeader*>(std::calloc(1, sizeof(HeapBlockHeader) + size));
  if (!block) return nullptr;
  block->Prev = nullptr;
  block->Next = Console.HeapFirst;
  block->Size = size;
  if (Console.HeapFirst) Console.HeapFirst->Prev = block;
  Console.HeapFirst = block;
  Pc.HeapInUse += size;
  return block + 1;
}

namespace {
// The live block that `memory` is the start of, found among the blocks given
// out rather than read from in front of it, so that a pointer the heap never
// gave, or gave and took back, is never read nor freed.
HeapBlockHeader* Live_Block(const void* memory) {
  for (HeapBlockHeader* block = Console.HeapFirst; block; block = block->Next) {
    if (block + 1 == memory) return block;
  }
  return nullptr;
}
}  // namespace

// Releases a block; the size recorded at allocation is what goes back, and a
// pointer that is not a live block is ignored rather than freed.
void Heap_Release(void* memory, std::size_t) {
  HeapBlockHeader* block = Live_Block(memory);
  if (block == nullptr) return;
  if (block->Prev) block->Prev->Next = block->Next;
  if (block->Next) block->Next->Prev = block->Prev;
  if (Console.HeapFirst == block) Console.HeapFirst = block->Next;
  Pc.HeapInUse -= block->Size;
  std::free(block);
}

std::size_t Heap_Bytes_In_Use() { return Pc.HeapInUse; }
void Heap_Set_Budget(std::size_t bytes) { Pc.HeapBudget = bytes; }

// ---------------------------------------------------------------- program end

void End_Program(int exitCode) {
  if (Console.Backend) Console.Backend->End(exitCode, "");
  std::_Exit(exitCode);
}

void Runtime_Error(int number, std::string_view where, std::string_view reason) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%03d", number % 1000);
  std::string report = "Runtime error ";
  report += digits;
  report += " at ";
  report += where;
  report += ".";
  Console_Write_Text(report);
  Console_Write_Line_End();
  const std::string message = "vninstall: " + std::string(reason);
  if (Console.Backend) Console.Backend->End(number, message);
  std::_Exit(number);
}
