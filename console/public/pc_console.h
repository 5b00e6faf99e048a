// The emulated PC text console: video memory, the BIOS video and keyboard
// services, the colour adapter's status register, the mouse driver, the
// speaker and delay, the console layer (window, attributes, line output,
// mode switch, Ctrl-Break), an accounted heap, buffered text-file output and
// the one way out of the program.
//
// Everything above this layer talks to the PC through these functions only.
// What actually shows the screen and delivers keys is a backend
// (console_backend.h): the real terminal in the program, the headless
// console in tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// ---------------------------------------------------------------- video

constexpr std::uint16_t ColourSegment = 0xB800;  // text buffer in every mode but 7
constexpr std::uint16_t MonoSegment = 0xB000;    // text buffer in mode 7
constexpr int ScreenColumns = 80;
constexpr int RowBytes = 160;
constexpr int MaxConsoleRows = 50;  // the 8x8 font gives 43 or 50 rows
constexpr std::uint8_t MonoMode = 7;
constexpr std::uint8_t ColourTextMode = 3;
constexpr std::uint16_t Font8x8Flag = 0x100;  // mode value flag: 43/50 rows

// The adapter the emulation answers as. The terminal is always EGA class
// (nothing to wait for); the headless console can be a CGA whose status
// register cycles, so the retrace protocol can be seen working.
enum class AdapterKind : std::uint8_t { EgaClass, CgaClass };

// The text buffer for a segment: B800h or B000h both lead to the one buffer
// of the emulated display. Video_Buffer_Cells tells how many cells it has
// (80 x the current rows); no write may go past them.
std::uint8_t* Video_Buffer(std::uint16_t segment);
std::size_t Video_Buffer_Cells();

// INT 10h services, as far as the system uses them.
void Video_Read_Mode(std::uint8_t& mode, std::uint8_t& page);    // 0Fh
std::uint8_t Video_Probe_State_Buffer(std::uint16_t stateMask);  // 1Ch/00h -> AL
std::uint8_t Video_Probe_Access(std::uint8_t request);           // 12h/32h -> AL
void Video_Probe_Ega_Info(std::uint16_t& cx);                    // 12h/10h, CX
void Video_Read_Cursor(std::uint8_t page, std::uint8_t& start, std::uint8_t& end,
                       std::uint8_t& row0, std::uint8_t& col0);                           // 03h
void Video_Set_Cursor_Shape(std::uint8_t start, std::uint8_t end);                        // 01h
void Video_Set_Cursor_Position(std::uint8_t page, std::uint8_t row0, std::uint8_t col0);  // 02h
void Video_Set_Mode(std::uint16_t mode);                                                  // 00h
std::uint8_t Video_Read_Attribute(std::uint8_t page);  // 08h -> AH

// The colour adapter's status register (port 3DAh): bit 0 display disabled,
// bit 3 vertical retrace. Reads of other ports give FFh.
constexpr std::uint16_t StatusPort = 0x3DA;
std::uint8_t Port_In(std::uint16_t port);
void Disable_Interrupts();
void Enable_Interrupts();

// Tells the display that video memory holds a finished picture worth showing
// now (each step of a screen transition). The display also catches up on its
// own whenever the program waits for a key or for time.
void Display_Frame_Done();

// ---------------------------------------------------------------- keyboard

struct KeystrokeRec {
  std::uint8_t Char = 0;  // character byte; 0 for an extended keystroke
  std::uint8_t Scan = 0;  // scan code
};

bool Keyboard_Key_Waiting();       // INT 16h 01h: a keystroke is waiting (not taken)
KeystrokeRec Keyboard_Read_Key();  // INT 16h 00h: waits for and takes the next keystroke

// ---------------------------------------------------------------- mouse

std::uint16_t Mouse_Vector_Offset();  // the word at 0000:00CC; 0 = no driver
std::uint16_t Mouse_Reset();          // function 0: AX, non-zero when installed
void Mouse_Get_State(std::uint16_t& buttons, std::uint16_t& x, std::uint16_t& y);  // function 3
void Mouse_Set_Position(std::uint16_t x, std::uint16_t y);                         // function 4
std::uint16_t Mouse_Press_Count(std::uint16_t button);  // function 5: presses since last call

// ---------------------------------------------------------------- speaker and time

void Speaker_On(std::uint16_t hertz);
void Speaker_Off();
void Delay_Ms(std::uint16_t milliseconds);

// ---------------------------------------------------------------- console layer

// Start-up of the console layer: a mode other than 0-3 and 7 becomes mode 3,
// the window is the whole screen, the attribute under the cursor (blink bit
// cleared) becomes the normal and current attribute, Ctrl-Break checking on.
void Console_Start();

std::uint16_t Console_Text_Mode();     // the current text-mode value
std::uint8_t Console_Window_Bottom();  // bottom row of the text window, from 1
std::uint8_t Console_Normal_Attr();
std::uint8_t Console_Text_Attr();

// The window filled with blanks in the current attribute; cursor to its top-left.
void Clear_Console();
// An empty line on standard output: cursor to column 1 of the next row,
// scrolling the window up first on its last row.
void Console_Write_Line_End();
// Text on standard output at the cursor in the current attribute.
void Console_Write_Text(std::string_view text);
// Cursor to a column and row of the window, from 1; outside the window ignored.
void Console_Goto(std::uint8_t col, std::uint8_t row);
// Mode switch: 0-3 or 7 (with the 43/50-row flag), anything else gives mode 3;
// screen cleared, cursor homed, window whole screen, current attr = normal.
void Console_Set_Text_Mode(std::uint16_t mode);

// ---------------------------------------------------------------- heap

// An accounted heap: a fixed budget of bytes, of which the free part counts
// as one block.
constexpr std::size_t DefaultHeapBudget = 640 * 1024;
std::size_t Heap_Max_Available();
void* Heap_Allocate(std::size_t size);  // nullptr when it does not fit
void Heap_Release(void* block, std::size_t size);
std::size_t Heap_Bytes_In_Use();
void Heap_Set_Budget(std::size_t bytes);

// ---------------------------------------------------------------- files

// Text output to one file through a buffer of 128 bytes. An existing file is
// replaced only once the new content is complete: written to a file of the
// run's own beside it, flushed and renamed over it, with its owner, group and
// mode, runs writing it at once taking turns; a symbolic link is followed to
// the file it names as the system would follow it. A file this user could
// not open for writing, and anything but a regular file, gives error 5 and
// stays as it is. Every failure ends the program with the run-time error
// report and leaves the old file byte for byte.
constexpr std::size_t FileBufferSize = 128;
void File_Create_Text(std::string_view name);
void File_Write_Text(std::string_view text);
void File_Write_Line_End();
void File_Close();
// The exit code an end gives for `code`. From the moment File_Close has put
// the file's new content in place the program has done its work: every end
// gives 0, whatever becomes of the display afterwards (a hang-up, a signal,
// a read error).
int Pc_End_Code(int code);

// ---------------------------------------------------------------- power on

// Starts the PC console on the user's display: checks that it can show the
// 80 x 25 screen and takes it over, or writes one line to standard error
// naming what is missing and ends with exit code 1, touching nothing. A
// display that takes plain lines only (TERM=dumb) gives false, touching
// nothing: the program can go on with plain lines (line_console.h).
bool Power_On_Console();

// What the console finds out about the user's terminal, as lines for a bug
// report: TERM, the locale, the colour model, colour erase, the terminfo
// entry, the size and, when standard input and output are a terminal, its
// replies to the questions the full-screen start asks (asked here, with
// the terminal's own modes kept). Takes nothing over and changes nothing.
std::string Terminal_Info_Text();

// ---------------------------------------------------------------- program end

// The one way out of the program. The backend restores what it must (the
// real terminal) or records the end (the headless console) before the
// program stops.
[[noreturn]] void End_Program(int exitCode);

// The run-time error report: "Runtime error NNN at WHERE." on standard
// output, then the end with the error number as exit code. `reason` is shown
// to the user on standard error once the terminal is restored.
[[noreturn]] void Runtime_Error(int number, std::string_view where, std::string_view reason);
