// The headless console for tests: an in-memory screen, scripted keystrokes and
// mouse states, a virtual clock (delays and tones are recorded, never slept),
// an injectable heap size and file faults, and the program's end observed
// without the test process ending.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "console/pc/console_backend.h"

struct HeadlessOptions {
  std::uint16_t Mode = ColourTextMode;
  std::uint8_t Rows = 25;
  AdapterKind Adapter = AdapterKind::EgaClass;
  bool MouseInstalled = false;
  std::size_t HeapBudget = DefaultHeapBudget;
  std::uint8_t StartAttr = 0x07;  // attribute under the cursor at power-on
  std::uint8_t CursorStart = 6, CursorEnd = 7;
};

// Resets the emulated PC and installs the headless backend. The console
// layer's own start-up (Console_Start) is left to the program under test.
void Headless_Start(const HeadlessOptions& options = {});

// Script. Events are delivered in order, each when the program waits for
// input with nothing pending, or once the virtual clock has run `afterMs`
// past the delivery of the event before it. As on the terminal, the program
// sees them only through the calls that read input (the keyboard service and
// the mouse driver's state and press counts), never during a delay; the
// keyboard's calls take keystrokes only up to the next mouse report.
void Headless_Key(std::uint8_t ch, std::uint8_t scan, std::uint32_t afterMs = 0);
void Headless_Type(std::string_view text);  // ordinary keystrokes
// The text pasted: its keystrokes arrive together, marked as a paste.
void Headless_Paste(std::string_view text);
void Headless_Extended(std::uint8_t scan);  // character 0 and the scan code
void Headless_Mouse(std::uint16_t col, std::uint16_t row, std::uint16_t buttons,
                    std::uint32_t afterMs = 0);  // pointer at a cell (from 0)
// A report as a terminal sends it: the cell (from 0) the pointer is on in the
// terminal's window, which moves the PC's pointer by as much as it moved
// since the report before (the first report only tells where it is).
void Headless_Mouse_Report(std::uint16_t col, std::uint16_t row, std::uint16_t buttons,
                           std::uint32_t afterMs = 0);
void Headless_Break(std::uint32_t afterMs = 0);
// The event scripted last arrives together with the one before it, as two
// reports in one read of the terminal.
void Headless_Same_Read();
std::size_t Headless_Events_Left();

// Running: calls `program`; returns how it ended.
struct HeadlessEndRec {
  bool Ended = false;  // End_Program was reached
  int ExitCode = -1;
  bool ScriptExhausted = false;  // the program waited with no scripted input left
};
HeadlessEndRec Headless_Run(const std::function<void()>& program);

// Observation.
struct CellRec {
  std::uint8_t Char = 0;
  std::uint8_t Attr = 0;
  bool operator==(const CellRec&) const = default;
};
CellRec Headless_Cell(int col, int row);   // from 1
std::string Headless_Row_Text(int row);    // the 80 characters of a row
void Headless_Cursor(int& col, int& row);  // from 1
void Headless_Cursor_Shape(int& start, int& end);
std::uint64_t Headless_Clock_Ms();
struct ToneRec {
  std::uint16_t Hertz = 0;
  std::uint64_t StartMs = 0, EndMs = 0;
};
const std::vector<ToneRec>& Headless_Tones();
const std::vector<std::uint16_t>& Headless_Delays();
// Video memory (rows x 160 bytes) at each Display_Frame_Done.
const std::vector<std::vector<std::uint8_t>>& Headless_Frames();
const std::string& Headless_Stdout();  // what went to standard output
const std::string& Headless_Stderr();  // the line for standard error at the end

// Calls `watcher` each time the program waits for input, before the next
// scripted event is delivered: a look at what the user sees while asked.
void Headless_Watch_Waits(std::function<void()> watcher);

// Faults. The console's file calls to the host go through wrappers that let
// the chosen step fail with `error` (errno) the `occurrence`-th time it is
// reached; a Write with error 0 writes nothing, as on a full disk.
enum class FileStep : std::uint8_t {
  None,
  Link,       // looking at the name: lstat, readlink, and stat of a link's folder
  Access,     // may this user write the old file
  LockFile,   // opening (or making) the lock file and looking at it (fstat)
  Lock,       // taking the lock (flock)
  Leftovers,  // opening the folder to look for what earlier runs left
  Cleanup,    // removing a file: a leftover, the new file, the lock file
  Create,     // creating the new file
  Owner,      // giving it the old file's owner and group
  Mode,       // giving it its mode
  Write,
  Flush,  // flushing the file
  Close,
  Rename,
  FolderFlush,  // opening and flushing the folder
};
void Headless_Fail_File(FileStep step, int error, int occurrence = 1);
// The file steps reached so far, in order (every call, failed or not).
const std::vector<FileStep>& Headless_File_Steps();
// The writer's naps while it waits for its turn with the file: counted on
// the virtual clock, never slept; `watcher` is called at each, a moment
// where another run may act.
std::uint64_t Headless_Napped_Ms();
void Headless_Watch_Naps(std::function<void()> watcher);
