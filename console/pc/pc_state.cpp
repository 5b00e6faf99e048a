// The emulated PC's one record (Pc), the backend that shows and feeds it,
// and its power-on.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "console/pc/console_backend.h"
#include "console/pc/pc_files.h"
#include "console/public/pc_console.h"

PcRec Pc;

namespace {
struct PcStateRec {
  ConsoleBackend* Backend = nullptr;
};
PcStateRec PcState;

// VNINSTALL_HEAP_BYTES makes the heap smaller than its usual 640 KiB, to see
// the installer's memory check at work; other values are ignored.
void Take_Heap_Setting() {
  const char* setting = std::getenv("VNINSTALL_HEAP_BYTES");
  if (!setting || !*setting) return;
  char* end = nullptr;
  const unsigned long long bytes = std::strtoull(setting, &end, 10);
  if (*end == '\0' && bytes <= DefaultHeapBudget) Heap_Set_Budget(static_cast<std::size_t>(bytes));
}
}  // namespace

void Console_Use_Backend(ConsoleBackend* backend) { PcState.Backend = backend; }
ConsoleBackend* Console_Backend() { return PcState.Backend; }

void Pc_Present() {
  if (PcState.Backend) PcState.Backend->Present(false);
}

void Pc_Note_Happening() { ++Pc.Happenings; }

bool Pc_Is_Text_Mode(std::uint16_t mode) {
  const std::uint8_t base = mode & 0xFF;
  return base <= 3 || base == MonoMode;
}

std::uint8_t* Pc_Cell(int col0, int row0) { return &Pc.Video[row0 * RowBytes + col0 * 2]; }

// Blanks in `attr`: the first row cell by cell, the others copied from it.
void Pc_Fill_Rows(int firstRow0, int lastRow0, std::uint8_t attr) {
  if (firstRow0 > lastRow0) return;
  std::uint8_t* first = Pc_Cell(0, firstRow0);
  for (int col = 0; col < ScreenColumns; ++col) {
    first[col * 2] = ' ';
    first[col * 2 + 1] = attr;
  }
  // The rows filled so far are copied on at once: a whole screen takes five copies.
  const int rows = lastRow0 - firstRow0 + 1;
  for (int done = 1; done < rows;) {
    const int more = std::min(done, rows - done);
    std::memcpy(first + done * RowBytes, first, static_cast<std::size_t>(more) * RowBytes);
    done += more;
  }
}

void Pc_Reset(std::uint16_t mode, std::uint8_t rows) {
  Heap_Reset();
  Text_File_Reset();
  Pc = PcRec{};
  Pc.Mode = mode;
  Pc.Rows = rows < 1 ? 1 : (rows > MaxConsoleRows ? MaxConsoleRows : rows);
  Pc.WindowBottom = Pc.Rows;
  Pc_Fill_Rows(0, Pc.Rows - 1, 0x07);
}

void Pc_Power_On(bool mono, std::uint8_t rows) {
  Pc_Reset(mono ? MonoMode : ColourTextMode, rows);
  Pc.Mouse.Installed = true;
  Take_Heap_Setting();
  Pc.CursorStart = mono ? 12 : 6;
  Pc.CursorEnd = mono ? 13 : 7;
}
