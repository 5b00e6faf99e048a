// The Windows console as the console's backend: the emulated 80 x 25 screen
// in a screen buffer of its own (the user's buffer and its scroll-back come
// back untouched), key and mouse events fed to the PC's keyboard buffer and
// mouse driver, and the console's modes restored on every way out.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console/host/win32/host_console_win32.h"
#include "console/pc/console_backend.h"
#include "console/pc/pc_input.h"
#include "console/windows/windows_keys.h"
#include "console/windows/windows_screen.h"

namespace {

constexpr int ScreenRows = 25;
constexpr DWORD ReadChunk = 128;
// How long the handler of a closing window waits for the main thread to end.
constexpr DWORD CloseWaitMs = 3000;

struct WindowsConsoleRec {
  HANDLE In = INVALID_HANDLE_VALUE;
  HANDLE Original = INVALID_HANDLE_VALUE;  // the user's screen buffer
  HANDLE Screen = INVALID_HANDLE_VALUE;    // the program's own
  HANDLE Wake = nullptr;                   // set by the control handler
  DWORD SavedInMode = 0, SavedOutMode = 0;
  bool Taken = false;
  bool Mono = false;
  ConsoleCellRec Shown[ScreenRows][ScreenColumns];
  bool ShownValid = false;
  COORD ShownCursorAt{-1, -1};
  ConsoleCursorRec ShownCursor{};
  bool CursorShapeValid = false;
  bool TooSmall = false;
  int WindowCols = 0, WindowRows = 0;
  bool BreakSeen = false;
  KeyTypingRec Typing;  // what the key events so far tell about the next
};
WindowsConsoleRec Console;

// Set by the control handler's thread, acted on by the main loop.
volatile LONG PendingBreak = 0;
volatile LONG PendingEnd = 0;
volatile LONG RestoreDone = 0;

// ---------------------------------------------------------------- restore

// Puts the console back as it was found: the user's buffer shown again, the
// input's modes as they were. Safe to call twice and from any thread.
void Restore_Console() {
  if (InterlockedExchange(&RestoreDone, 1) != 0 || !Console.Taken) return;
  FlushConsoleInputBuffer(Console.In);  // keys not taken go nowhere, not to the shell
  SetConsoleMode(Console.In, Console.SavedInMode);
  SetConsoleActiveScreenBuffer(Console.Original);
  SetConsoleMode(Console.Original, Console.SavedOutMode);
}

// A crash: the console back first, then the crash goes on as it would.
LONG WINAPI On_Crash(EXCEPTION_POINTERS*) {
  Restore_Console();
  return EXCEPTION_CONTINUE_SEARCH;
}

BOOL WINAPI On_Control(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      InterlockedExchange(&PendingBreak, 1);
      SetEvent(Console.Wake);
      return TRUE;
    case CTRL_CLOSE_EVENT:
      InterlockedExchange(&PendingEnd, 129);  // the window went: as a hang-up
      break;
    default:  // log-off, shut-down
      InterlockedExchange(&PendingEnd, 143);
      break;
  }
  SetEvent(Console.Wake);
  // The main thread ends the process; should it not, the system does.
  Sleep(CloseWaitMs);
  Restore_Console();
  return TRUE;
}

// ---------------------------------------------------------------- output

bool Window_Size(HANDLE buffer, int& cols, int& rows) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(buffer, &info)) return false;
  cols = info.srWindow.Right - info.srWindow.Left + 1;
  rows = info.srWindow.Bottom - info.srWindow.Top + 1;
  return true;
}

void Clear_Buffer() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(Console.Screen, &info)) return;
  const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
  DWORD done = 0;
  FillConsoleOutputCharacterW(Console.Screen, L' ', cells, COORD{0, 0}, &done);
  FillConsoleOutputAttribute(Console.Screen, 0x07, cells, COORD{0, 0}, &done);
  Console.ShownValid = false;
  Console.ShownCursorAt = COORD{-1, -1};
}

void Write_Notice() {
  Clear_Buffer();
  const std::string text = "Please make the window at least 80 x 25 (it is " +
                           std::to_string(Console.WindowCols) + " x " +
                           std::to_string(Console.WindowRows) + ").";
  const std::wstring wide(text.begin(), text.end());
  DWORD done = 0;
  WriteConsoleOutputCharacterW(Console.Screen, wide.data(), static_cast<DWORD>(wide.size()),
                               COORD{0, 0}, &done);
  SetConsoleCursorPosition(Console.Screen, COORD{static_cast<SHORT>(wide.size()), 0});
}

// The window decides: smaller than 80 x 25, the form gives way to a notice.
// Looked at before each frame too: the classic console sends no event when
// only the window (not its buffer) gets smaller.
void Check_Size() {
  int cols = 0, rows = 0;
  if (!Window_Size(Console.Screen, cols, rows)) return;
  const bool small = cols < ScreenColumns || rows < ScreenRows;
  const bool changed =
      small != Console.TooSmall || cols != Console.WindowCols || rows != Console.WindowRows;
  Console.WindowCols = cols;
  Console.WindowRows = rows;
  if (!changed) return;
  if (small) {
    Pc_Mouse_Let_Go_All();  // a button held when the form goes out of sight
    Write_Notice();
  } else if (Console.TooSmall) {
    Clear_Buffer();
  }
  Console.TooSmall = small;
}

// Each changed row goes out as one rectangle from its first to its last
// changed cell.
void Present_Rows() {
  for (int row = 0; row < ScreenRows; ++row) {
    CHAR_INFO cells[ScreenColumns];
    int first = -1, last = -1;
    for (int col = 0; col < ScreenColumns; ++col) {
      const std::uint8_t* cell = Pc_Cell(col, row);
      const ConsoleCellRec now = Console_Cell(cell[0], cell[1], Console.Mono);
      cells[col].Char.UnicodeChar = static_cast<WCHAR>(now.Char);
      cells[col].Attributes = now.Attributes;
      if (Console.ShownValid && Console.Shown[row][col] == now) continue;
      Console.Shown[row][col] = now;
      if (first < 0) first = col;
      last = col;
    }
    if (first < 0) continue;
    SMALL_RECT area{static_cast<SHORT>(first), static_cast<SHORT>(row), static_cast<SHORT>(last),
                    static_cast<SHORT>(row)};
    WriteConsoleOutputW(Console.Screen, cells, COORD{ScreenColumns, 1},
                        COORD{static_cast<SHORT>(first), 0}, &area);
  }
  Console.ShownValid = true;
}

void Present_Cursor() {
  const ConsoleCursorRec shape = Console_Cursor(Pc.CursorStart, Pc.CursorEnd, Console.Mono);
  if (!Console.CursorShapeValid || !(shape == Console.ShownCursor)) {
    const CONSOLE_CURSOR_INFO info{shape.SizePercent, shape.Visible ? TRUE : FALSE};
    SetConsoleCursorInfo(Console.Screen, &info);
    Console.ShownCursor = shape;
    Console.CursorShapeValid = true;
  }
  const COORD at{static_cast<SHORT>(Pc.CursorCol0), static_cast<SHORT>(Pc.CursorRow0)};
  if (at.X != Console.ShownCursorAt.X || at.Y != Console.ShownCursorAt.Y) {
    SetConsoleCursorPosition(Console.Screen, at);
    Console.ShownCursorAt = at;
  }
}

void Present_Screen() {
  if (RestoreDone) return;
  Check_Size();
  if (Console.TooSmall) return;
  Present_Rows();
  Present_Cursor();
}

void Beep_Once() {
  DWORD done = 0;
  WriteConsoleW(Console.Screen, L"\a", 1, &done, nullptr);  // the console's bell: never waits
  Console.ShownCursorAt = COORD{-1, -1};
}

// ---------------------------------------------------------------- input

void Note_Break() {
  Console.BreakSeen = true;
  PcInputRec ctrlBreak;
  ctrlBreak.Kind = PcInputKind::Break;
  Pc_Input_Push(ctrlBreak);
}

// Hands arrived input to the PC, as the mode says. True when the PC got
// something.
bool Hand_Over(PumpMode mode) {
  PcInputSceneRec scene;
  scene.Hidden = Console.TooSmall;
  scene.Beep = Beep_Once;
  return Pc_Hand_Over(mode, scene);
}

ConsoleKeyEventRec Key_Fields(const KEY_EVENT_RECORD& key) {
  ConsoleKeyEventRec event;
  event.Down = key.bKeyDown != FALSE;
  event.Repeat = key.wRepeatCount;
  event.VirtualKey = key.wVirtualKeyCode;
  event.Scan = key.wVirtualScanCode;
  event.Char = key.uChar.UnicodeChar;
  event.State = key.dwControlKeyState;
  return event;
}

// Everything the console has now, into the PC's queue; Ctrl-C is noted at
// once. Many keystrokes in one read are a paste.
void Read_Console() {
  DWORD waiting = 0;
  if (!GetNumberOfConsoleInputEvents(Console.In, &waiting) || waiting == 0) return;
  INPUT_RECORD records[ReadChunk];
  DWORD got = 0;
  if (!ReadConsoleInputW(Console.In, records, ReadChunk, &got)) return;
  std::vector<PcInputRec> read;
  bool resized = false;
  for (DWORD i = 0; i < got; ++i) {
    const INPUT_RECORD& record = records[i];
    if (record.EventType == KEY_EVENT) {
      const ConsoleKeyEventRec event = Key_Fields(record.Event.KeyEvent);
      const KeyTranslationRec key = Translate_Key_Event(event, Console.Typing);
      if (key.Kind == KeyOutcome::Break) {
        Note_Break();
      } else if (key.Kind == KeyOutcome::Keystroke) {
        const int times =
            event.Repeat < 1 ? 1 : (event.Repeat > KeyBufferSize ? KeyBufferSize : event.Repeat);
        PcInputRec keystroke;
        keystroke.Key = key.Key;
        for (int n = 0; n < times; ++n) read.push_back(keystroke);
      }
    } else if (record.EventType == MOUSE_EVENT) {
      const MOUSE_EVENT_RECORD& mouse = record.Event.MouseEvent;
      ConsoleMouseEventRec event;
      event.Col = mouse.dwMousePosition.X;
      event.Row = mouse.dwMousePosition.Y;
      event.Buttons = mouse.dwButtonState;
      event.Flags = mouse.dwEventFlags;
      read.push_back(Translate_Mouse_Event(event));
    } else if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) {
      resized = true;
    }
  }
  Pc_Mark_Burst_As_Paste(read);
  for (const PcInputRec& event : read) Pc_Input_Push(event);
  if (resized) {
    Check_Size();
    Present_Screen();
  }
}

void Handle_Pending() {
  if (PendingEnd != 0) Console_Backend()->End(PendingEnd, "");
  if (InterlockedExchange(&PendingBreak, 0) != 0) Note_Break();
}

// One wait for input or the control handler, at most `timeoutMs`; what
// came is read.
void Wait_Once(DWORD timeoutMs) {
  const HANDLE handles[2] = {Console.In, Console.Wake};
  const DWORD woke = WaitForMultipleObjects(2, handles, FALSE, timeoutMs);
  Handle_Pending();
  if (woke == WAIT_OBJECT_0) Read_Console();
}

// The last screen's lines, as text in the user's own buffer: the closing
// message stays in sight once the program's buffer is gone.
void Write_Last_Screen() {
  int firstRow = -1, lastRow = -1;
  std::wstring rows[ScreenRows];
  for (int row = 0; row < ScreenRows; ++row) {
    for (int col = 0; col < ScreenColumns; ++col) {
      rows[row] += static_cast<wchar_t>(Console_Cell(Pc_Cell(col, row)[0], 0x07, false).Char);
    }
    const std::size_t end = rows[row].find_last_not_of(L' ');
    rows[row].erase(end == std::wstring::npos ? 0 : end + 1);
    if (rows[row].empty()) continue;
    if (firstRow < 0) firstRow = row;
    lastRow = row;
  }
  if (firstRow < 0) return;
  std::wstring text;
  for (int row = firstRow; row <= lastRow; ++row) text += rows[row] + L"\r\n";
  DWORD done = 0;
  WriteConsoleW(Console.Original, text.data(), static_cast<DWORD>(text.size()), &done, nullptr);
}

void Write_Error_Line(std::string_view message) {
  std::string line(message);
  line += '\n';
  Write_Text_To(GetStdHandle(STD_ERROR_HANDLE), line);
}

// ---------------------------------------------------------------- the backend

struct WindowsBackend final : ConsoleBackend {
  void Present(bool) override { Present_Screen(); }

  void Pump_Input(PumpMode mode) override {
    if (mode != PumpMode::Wait) {
      Handle_Pending();
      if (Pc_Input_Empty()) Read_Console();
      Hand_Over(mode);
      return;
    }
    const std::uint32_t before = Pc.Happenings;
    while (!Hand_Over(PumpMode::Wait) && Pc.Happenings == before) {
      if (Pc_Input_Empty()) Wait_Once(INFINITE);
    }
  }

  // Input that comes meanwhile is kept for later.
  void Delay(std::uint16_t milliseconds) override {
    const ULONGLONG deadline = GetTickCount64() + milliseconds;
    while (true) {
      const ULONGLONG now = GetTickCount64();
      if (now >= deadline) return;
      Wait_Once(static_cast<DWORD>(deadline - now));
    }
  }

  void Tone(std::uint16_t hertz) override {
    if (hertz != 0) Beep_Once();
  }

  [[noreturn]] void End(int exitCode, std::string_view message) override {
    if (!Console.BreakSeen && PendingEnd == 0) Present_Screen();
    const bool seen = PendingEnd == 0 && exitCode != 255;
    Restore_Console();
    if (seen) Write_Last_Screen();
    if (!message.empty()) Write_Error_Line(message);
    if (PendingEnd == 0) Hold_Own_Console(exitCode);
    std::_Exit(Pc_End_Code(exitCode));
  }
};
WindowsBackend Backend;

[[noreturn]] void Refuse(const std::string& why) {
  Write_Error_Line("vninstall: " + why);
  Hold_Own_Console(1);
  std::_Exit(1);
}

// The program's buffer as large as the window (at least 80 x 25), the
// window at its top-left.
void Take_Console(int cols, int rows) {
  const SHORT width = static_cast<SHORT>(cols > ScreenColumns ? cols : ScreenColumns);
  const SHORT height = static_cast<SHORT>(rows > ScreenRows ? rows : ScreenRows);
  SetConsoleScreenBufferSize(Console.Screen, COORD{width, height});
  const SMALL_RECT window{0, 0, static_cast<SHORT>(cols - 1), static_cast<SHORT>(rows - 1)};
  SetConsoleWindowInfo(Console.Screen, TRUE, &window);
  Console.Taken = true;
  SetUnhandledExceptionFilter(On_Crash);
  SetConsoleCtrlHandler(On_Control, TRUE);
  // Keys as events (Ctrl-C among them), the mouse and the window's size;
  // without quick edit the mouse is the program's, not the selection's.
  SetConsoleMode(Console.In, ENABLE_WINDOW_INPUT | ENABLE_MOUSE_INPUT | ENABLE_EXTENDED_FLAGS);
  SetConsoleActiveScreenBuffer(Console.Screen);
  Clear_Buffer();
  Check_Size();
}

}  // namespace

bool Power_On_Console() {
  const char* term = std::getenv("TERM");
  if (term && std::strcmp(term, "dumb") == 0) return false;  // lines only: nothing touched
  Console.In = GetStdHandle(STD_INPUT_HANDLE);
  Console.Original = GetStdHandle(STD_OUTPUT_HANDLE);
  if (!GetConsoleMode(Console.In, &Console.SavedInMode)) Refuse("standard input is not a console");
  if (!GetConsoleMode(Console.Original, &Console.SavedOutMode)) {
    Refuse("standard output is not a console");
  }
  // A handle of the user's buffer itself: wine's standard output stands for
  // whichever buffer is shown, so switching back through it would keep the
  // program's. CONOUT$ opened now is the buffer shown now, on Windows too.
  const HANDLE own =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (own != INVALID_HANDLE_VALUE) Console.Original = own;
  int cols = 0, rows = 0;
  if (!Window_Size(Console.Original, cols, rows)) Refuse("cannot read the console's size");
  if (cols < ScreenColumns || rows < ScreenRows) {
    Refuse("the console window must be at least 80 x 25; it is " + std::to_string(cols) + " x " +
           std::to_string(rows));
  }
  Console.Screen =
      CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
  if (Console.Screen == INVALID_HANDLE_VALUE) Refuse("cannot make a screen buffer");
  Console.Wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);

  const char* noColor = std::getenv("NO_COLOR");
  Console.Mono = noColor && *noColor;
  Pc_Power_On(Console.Mono, ScreenRows);
  Console_Use_Backend(&Backend);
  Take_Console(cols, rows);
  return true;
}

// What a bug report about the console needs: there is no terminal to ask
// here, only the console's own facts.
std::string Terminal_Info_Text() {
  std::string text = "console: the Windows console (no terminal questions are asked)\n";
  DWORD mode = 0;
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (!GetConsoleMode(out, &mode)) return text + "size: unknown (not a console)\n";
  int cols = 0, rows = 0;
  if (Window_Size(out, cols, rows)) {
    text += "size: " + std::to_string(cols) + " x " + std::to_string(rows) + "\n";
  }
  text += "output code page: " + std::to_string(GetConsoleOutputCP()) + "\n";
  const char* noColor = std::getenv("NO_COLOR");
  text +=
      std::string("colour model: ") + (noColor && *noColor ? "monochrome" : "16 colours") + "\n";
  return text;
}
