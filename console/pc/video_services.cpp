// The video memory and the BIOS video services of the emulated PC, and the
// colour adapter's status register.
#include "console/pc/console_backend.h"
#include "console/public/pc_console.h"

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
  if (!Pc_Is_Text_Mode(mode)) mode = ColourTextMode;
  const bool mono = (mode & 0xFF) == MonoMode;
  Pc.Mode = mode;
  Pc.Rows = (mode & Font8x8Flag) ? MaxConsoleRows : 25;
  Pc_Fill_Rows(0, Pc.Rows - 1, 0x07);
  Pc.CursorCol0 = Pc.CursorRow0 = 0;
  Pc.CursorStart = mono ? 12 : 6;
  Pc.CursorEnd = mono ? 13 : 7;
}

std::uint8_t Video_Read_Attribute(std::uint8_t) { return Pc_Cell(Pc.CursorCol0, Pc.CursorRow0)[1]; }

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
  if (Console_Backend()) Console_Backend()->Present(true);
}
