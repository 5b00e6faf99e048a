// The headless backend: the PC's screen stays in memory, input comes from a
// script, time is a virtual clock and the program's end unwinds to the test.
#include "console/headless/headless_console.h"

#if !defined(_WIN32)
#include <fcntl.h>
#endif

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#if defined(_WIN32)
#include "console/host/win32/host_files_win32.h"
#else
#include "console/host/posix/host_files.h"
#endif
#include "console/pc/pc_keys.h"

namespace {

// Unwinds from End_Program to Headless_Run.
struct HeadlessEndSignal {
  int ExitCode;
};
// Unwinds from a wait that no scripted input can ever satisfy.
struct HeadlessExhaustedSignal {};

// Mouse puts the pointer on a cell outright; MouseReport hands the cell to Pc_Mouse_Report_Cell,
// which works from the report before.
enum class EventKind : std::uint8_t { Key, Mouse, MouseReport, Break };

// Kind decides which fields count: Key and Pasted for a keystroke, Col, Row and Buttons for the
// two mouse kinds, none of these for a Break.
struct ScriptEventRec {
  EventKind Kind = EventKind::Key;
  KeystrokeRec Key;
  std::uint16_t Col = 0, Row = 0, Buttons = 0;
  // Counted from the delivery of the event before, not from the start of the run; 0 means that the
  // clock alone never makes the event due.
  std::uint32_t AfterMs = 0;
  bool WithPrevious = false;  // comes in the same read as the event before it
  bool Pasted = false;
};

// A program that has run for a virtual day without taking input is stuck;
// so is one that keeps asking for input without waiting while nothing changes.
constexpr std::uint64_t ClockLimitMs = 24ull * 60 * 60 * 1000;
// A million fruitless polls in a row still return; the next one ends the run.
constexpr std::uint32_t IdlePollLimit = 1000000;

struct HeadlessStateRec {
  std::vector<ScriptEventRec> Script;
  // Index of the first event not yet delivered; delivered events stay in Script, so Next never
  // passes its size.
  std::size_t Next = 0;
  bool NextReleased = false;  // a wait has let the next event through, whatever its time
  std::uint64_t ClockMs = 0;
  std::uint64_t LastDeliveryMs = 0;
  std::uint32_t IdlePolls = 0;  // polls without waiting since time or input last moved
  std::vector<ToneRec> Tones;
  std::vector<std::uint16_t> Delays;
  std::vector<std::vector<std::uint8_t>> Frames;
  std::string Stdout;
  std::string Stderr;
  std::function<void()> WaitWatcher;
  // File faults.
  FileStep FailStep = FileStep::None;
  // Also decides how a failing write looks: 0 makes it write nothing without an error.
  int FailError = 0;
  int FailOccurrence = 1;
  // One counter per step, indexed by the enum's value. The size rests on FolderFlush being the
  // last enumerator, so a step added behind it needs a new bound here.
  int Reached[static_cast<int>(FileStep::FolderFlush) + 1] = {};
  std::vector<FileStep> FileSteps;
  // Open descriptors that came from a folder open; fsync and close get a bare number and look here
  // to tell a folder from a file.
  std::vector<int> FolderFds;
  // Kept apart from ClockMs, so napping makes no scripted event due.
  std::uint64_t NappedMs = 0;
  std::function<void()> NapWatcher;
};
HeadlessStateRec Headless;

// Without a driver nobody takes mouse reports: they go by and hold up nothing.
bool Is_Mouse_Report(const ScriptEventRec& event) {
  return (event.Kind == EventKind::Mouse || event.Kind == EventKind::MouseReport) &&
         Pc.Mouse.Installed;
}

// Applies the event to the PC and moves the script on by one. A mouse event without a driver
// changes nothing on the PC but is still used up, so the script cannot get stuck on it.
void Deliver(const ScriptEventRec& event) {
  switch (event.Kind) {
    case EventKind::Key:
      Pc_Push_Key(event.Key, event.Pasted);
      break;
    case EventKind::Break:
      Pc_Note_Break();
      break;
    case EventKind::Mouse:
      if (!Pc.Mouse.Installed) break;
      // The pointer is kept in units of an eighth of a cell: column 10, row 5 becomes 80, 40.
      Pc_Mouse_Move_To(event.Col * 8, event.Row * 8);
      // Bit 0 is the first button and bit 1 the second, so Buttons 3 holds both down and 0
      // releases both.
      Pc_Mouse_Button(0, (event.Buttons & 1) != 0);
      Pc_Mouse_Button(1, (event.Buttons & 2) != 0);
      Pc_Note_Happening();  // a scripted report counts even where the pointer already was
      break;
    case EventKind::MouseReport:
      if (!Pc.Mouse.Installed) break;
      Pc_Mouse_Report_Cell(event.Col, event.Row);
      Pc_Mouse_Button(0, (event.Buttons & 1) != 0);
      Pc_Mouse_Button(1, (event.Buttons & 2) != 0);
      Pc_Note_Happening();
      break;
  }
  // The moment of delivery counts, not the moment the event fell due: if it was due at 100 but
  // read at 250, a following event with AfterMs 50 is due at 300.
  Headless.LastDeliveryMs = Headless.ClockMs;
  Headless.IdlePolls = 0;
  // A wait's release is good for one event; left set, it would let the rest of the script through
  // at once.
  Headless.NextReleased = false;
  ++Headless.Next;
}

// Decides for the event at Next alone, so a later event cannot overtake one that is still held
// back.
bool Next_Is_Due() {
  if (Headless.Next >= Headless.Script.size()) return false;
  if (Headless.NextReleased) return true;
  const ScriptEventRec& next = Headless.Script[Headless.Next];
  // The first event of a script has nothing before it to come with, so its mark is ignored.
  if (next.WithPrevious && Headless.Next > 0) return true;
  // An AfterMs of 0 is held until a wait releases it. Otherwise a single poll would find a whole
  // typed text due, though the program never waited for it.
  return next.AfterMs > 0 && Headless.ClockMs >= Headless.LastDeliveryMs + next.AfterMs;
}

// Hands over the due events in order, as a terminal's reads would.
bool Deliver_Due_Events(PumpMode mode) {
  HandOverRec turn{mode};
  while (Next_Is_Due()) {
    const ScriptEventRec& next = Headless.Script[Headless.Next];
    // A refusal leaves the event at Next, still due, for a later read to take.
    if (!Hand_Over_Next(turn, Is_Mouse_Report(next), next.Kind == EventKind::Key)) break;
    Deliver(next);
  }
  return turn.Any;
}

// The program waits: the virtual clock runs on to the next event, which is
// handed over with whatever of its kind is due with it.
void Wait_For_Next_Event() {
  if (Headless.WaitWatcher) Headless.WaitWatcher();
  // Events already due satisfy the wait without moving the clock.
  if (Deliver_Due_Events(PumpMode::Wait)) return;
  // Also guards the indexing below: past this line there is an event at Next.
  if (Headless.Next >= Headless.Script.size()) throw HeadlessExhaustedSignal{};
  const ScriptEventRec& next = Headless.Script[Headless.Next];
  const std::uint64_t due = Headless.LastDeliveryMs + next.AfterMs;
  // With the last delivery at 200 and AfterMs 50, a clock at 230 jumps to 250; a clock already at
  // 300 stays, since virtual time never runs backwards.
  if (due > Headless.ClockMs) Headless.ClockMs = due;  // the wait passes in no time
  // Needed for events with AfterMs 0, which the clock never makes due. After the released event,
  // only those marked WithPrevious can follow in the same turn, because LastDeliveryMs has just
  // caught up with the clock.
  Headless.NextReleased = true;
  Deliver_Due_Events(PumpMode::Wait);
}

struct HeadlessBackend final : ConsoleBackend {
  void Present(bool transition) override {
    // Ordinary presents leave no trace: the screen is read straight from Pc.Video, and only
    // transitions need a copy before the next one overwrites it.
    if (!transition) return;
    // 25 rows of 160 bytes make a frame of 4000 bytes, so the size of a frame tells the rows in
    // use at that moment.
    const std::size_t bytes = static_cast<std::size_t>(Pc.Rows) * RowBytes;
    Headless.Frames.emplace_back(Pc.Video, Pc.Video + bytes);
  }

  void Pump_Input(PumpMode mode) override {
    if (mode == PumpMode::Wait) {
      Wait_For_Next_Event();
      return;
    }
    if (Deliver_Due_Events(mode)) return;
    // Only polls that handed over nothing count; a delivery or a delay sets the count back to 0,
    // so a program that animates while polling is not taken for stuck.
    if (++Headless.IdlePolls > IdlePollLimit) throw HeadlessExhaustedSignal{};
  }

  // Time passes; nothing is handed over until the program reads input.
  void Delay(std::uint16_t milliseconds) override {
    // Recorded before the limit is tested, so the delay that ends a stuck run is still in the
    // list.
    Headless.Delays.push_back(milliseconds);
    Headless.ClockMs += milliseconds;
    Headless.IdlePolls = 0;
    if (Headless.ClockMs > ClockLimitMs) throw HeadlessExhaustedSignal{};
  }

  // An EndMs of UINT64_MAX marks the tone still sounding. Any call closes it first, and 0 hertz
  // starts no new one: 440 at clock 100, then 0 at 350, leaves one record from 100 to 350.
  void Tone(std::uint16_t hertz) override {
    if (!Headless.Tones.empty() && Headless.Tones.back().EndMs == UINT64_MAX) {
      Headless.Tones.back().EndMs = Headless.ClockMs;
    }
    if (hertz != 0) Headless.Tones.push_back(ToneRec{hertz, Headless.ClockMs, UINT64_MAX});
  }

  void Standard_Output(std::string_view text) override { Headless.Stdout += text; }

  // Throwing keeps the promise not to return and runs the destructors of the program's locals on
  // the way to Headless_Run. Code in between that catches everything would swallow the end.
  [[noreturn]] void End(int exitCode, std::string_view message) override {
    Headless.Stderr = std::string(message);
    throw HeadlessEndSignal{exitCode};
  }
};
HeadlessBackend Backend;

// ---------------------------------------------------------------- file faults

// Notes the step; true when it is the one that fails now (errno is set).
bool Step_Fails(FileStep step) {
  // Noted before the verdict, so a step made to fail appears in the list too.
  Headless.FileSteps.push_back(step);
  const int reached = ++Headless.Reached[static_cast<int>(step)];
  // The count must match exactly, so a fault strikes once: with occurrence 2 the first and third
  // calls go through to the host. With no fault chosen the step is None, which no wrapper passes.
  if (step != Headless.FailStep || reached != Headless.FailOccurrence) return false;
  errno = Headless.FailError;
  return true;
}

#if defined(_WIN32)
// The faults speak the errno of the POSIX calls; the Windows calls fail
// with the Windows error that stands for it.
DWORD Windows_Error(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return ERROR_ACCESS_DENIED;
    case ENOENT:
      return ERROR_PATH_NOT_FOUND;
    case EMFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case ENOSPC:
      return ERROR_DISK_FULL;
    case EROFS:
      return ERROR_WRITE_PROTECT;
    case ENXIO:
      return ERROR_NOT_READY;
    default:
      return ERROR_GEN_FAILURE;
  }
}

// Same counting as Step_Fails, but the error is also left where GetLastError finds it.
bool Win_Step_Fails(FileStep step) {
  if (!Step_Fails(step)) return false;
  SetLastError(Windows_Error(Headless.FailError));
  return true;
}

HANDLE Faulty_Create_New(const wchar_t* path) {
  if (Win_Step_Fails(FileStep::Create)) return INVALID_HANDLE_VALUE;
  return Real_Host_Win_Files().Create_New(path);
}

BOOL Faulty_Write(HANDLE file, const void* data, DWORD size, DWORD* wrote) {
  if (Win_Step_Fails(FileStep::Write)) {
    *wrote = 0;
    // Error 0 reports success with no bytes written; any other error reports failure.
    return Headless.FailError == 0;  // nothing written, as on a full disk
  }
  return Real_Host_Win_Files().Write(file, data, size, wrote);
}

BOOL Faulty_Flush(HANDLE file) {
  if (Win_Step_Fails(FileStep::Flush)) return FALSE;
  return Real_Host_Win_Files().Flush(file);
}

BOOL Faulty_Close(HANDLE file) {
  if (Win_Step_Fails(FileStep::Close)) {
    Real_Host_Win_Files().Close(file);  // a failed close still gives the handle up
    // Set again because the real close may have changed the last error.
    SetLastError(Windows_Error(Headless.FailError));
    return FALSE;
  }
  return Real_Host_Win_Files().Close(file);
}

BOOL Faulty_Replace(const wchar_t* from, const wchar_t* to) {
  if (Win_Step_Fails(FileStep::Rename)) return FALSE;
  return Real_Host_Win_Files().Replace(from, to);
}

BOOL Faulty_Remove(const wchar_t* path) {
  if (Win_Step_Fails(FileStep::Cleanup)) return FALSE;
  return Real_Host_Win_Files().Remove(path);
}

DWORD Faulty_Attributes(const wchar_t* path) {
  if (Win_Step_Fails(FileStep::Access)) return INVALID_FILE_ATTRIBUTES;
  return Real_Host_Win_Files().Attributes(path);
}

HANDLE Faulty_Open_Lock(const wchar_t* path) {
  if (Win_Step_Fails(FileStep::LockFile)) return INVALID_HANDLE_VALUE;
  return Real_Host_Win_Files().Open_Lock(path);
}

HANDLE Faulty_Open_To_Remove(const wchar_t* path) {
  if (Win_Step_Fails(FileStep::Cleanup)) return INVALID_HANDLE_VALUE;
  return Real_Host_Win_Files().Open_To_Remove(path);
}

void Faulty_Nap(DWORD milliseconds) {
  Headless.NappedMs += milliseconds;
  if (Headless.NapWatcher) Headless.NapWatcher();
}

// Filled by position, so the order here must follow the members of HostWinFilesRec.
constexpr HostWinFilesRec FaultyHostWinFiles = {
    Faulty_Create_New, Faulty_Write,      Faulty_Flush,     Faulty_Close,          Faulty_Replace,
    Faulty_Remove,     Faulty_Attributes, Faulty_Open_Lock, Faulty_Open_To_Remove, Faulty_Nap,
};
#else
bool Is_Folder_Fd(int fd) {
  for (const int folder : Headless.FolderFds) {
    if (folder == fd) return true;
  }
  return false;
}

// The writer opens a folder only to flush it, a file for reading only as
// its lock, and for writing only as its new file.
FileStep Open_Step(int flags) {
  // Tested first, because a folder opened for reading would otherwise pass for the lock file.
  if ((flags & O_DIRECTORY) != 0) return FileStep::FolderFlush;
  // The access mode is a masked value, not a single bit: O_RDONLY is commonly 0 and cannot be
  // tested with a plain and.
  return (flags & O_ACCMODE) == O_RDONLY ? FileStep::LockFile : FileStep::Create;
}

int Faulty_Open(const char* path, int flags, mode_t mode) {
  const bool folder = (flags & O_DIRECTORY) != 0;
  if (Step_Fails(Open_Step(flags))) return -1;
  const int fd = Real_Host_Files().Open(path, flags, mode);
  // Only descriptors really opened are noted; a failed open has nothing to close later.
  if (folder && fd >= 0) Headless.FolderFds.push_back(fd);
  return fd;
}

ssize_t Faulty_Write(int fd, const void* data, std::size_t size) {
  // Error 0 gives a write of 0 bytes instead of -1.
  if (Step_Fails(FileStep::Write)) return Headless.FailError == 0 ? 0 : -1;
  return Real_Host_Files().Write(fd, data, size);
}

int Faulty_Fsync(int fd) {
  // Opening a folder has already counted once as FolderFlush, so for the first folder occurrence 1
  // fails the open and occurrence 2 the flush.
  if (Step_Fails(Is_Folder_Fd(fd) ? FileStep::FolderFlush : FileStep::Flush)) return -1;
  return Real_Host_Files().Fsync(fd);
}

int Faulty_Close(int fd) {
  // Closing a folder is neither listed nor made to fail; the Close step means files alone.
  if (Is_Folder_Fd(fd)) {
    // The system hands descriptor numbers out again: left in the list, this one could make a later
    // file's flush count as a folder's.
    std::erase(Headless.FolderFds, fd);
    return Real_Host_Files().Close(fd);
  }
  if (Step_Fails(FileStep::Close)) {
    Real_Host_Files().Close(fd);  // a failed close still gives the descriptor up
    // The real close may have overwritten errno, so the chosen error is put back.
    errno = Headless.FailError;
    return -1;
  }
  return Real_Host_Files().Close(fd);
}

int Faulty_Rename(const char* from, const char* to) {
  if (Step_Fails(FileStep::Rename)) return -1;
  return Real_Host_Files().Rename(from, to);
}

int Faulty_Unlink(const char* path) {
  if (Step_Fails(FileStep::Cleanup)) return -1;
  return Real_Host_Files().Unlink(path);
}

int Faulty_May_Write(const char* path) {
  if (Step_Fails(FileStep::Access)) return -1;
  return Real_Host_Files().May_Write(path);
}

// Lstat, Readlink and Stat share the Link counter, so an occurrence counts calls across all three
// in the order they are made.
int Faulty_Lstat(const char* path, struct stat* status) {
  if (Step_Fails(FileStep::Link)) return -1;
  return Real_Host_Files().Lstat(path, status);
}

ssize_t Faulty_Readlink(const char* path, char* buffer, std::size_t size) {
  if (Step_Fails(FileStep::Link)) return -1;
  return Real_Host_Files().Readlink(path, buffer, size);
}

int Faulty_Fchmod(int fd, mode_t mode) {
  if (Step_Fails(FileStep::Mode)) return -1;
  return Real_Host_Files().Fchmod(fd, mode);
}

int Faulty_Fchown(int fd, uid_t owner, gid_t group) {
  if (Step_Fails(FileStep::Owner)) return -1;
  return Real_Host_Files().Fchown(fd, owner, group);
}

int Faulty_Stat(const char* path, struct stat* status) {
  if (Step_Fails(FileStep::Link)) return -1;
  return Real_Host_Files().Stat(path, status);
}

// Shares its counter with opening the lock file: after one such open, occurrence 2 strikes here.
int Faulty_Fstat(int fd, struct stat* status) {
  if (Step_Fails(FileStep::LockFile)) return -1;
  return Real_Host_Files().Fstat(fd, status);
}

int Faulty_Flock(int fd, int operation) {
  if (Step_Fails(FileStep::Lock)) return -1;
  return Real_Host_Files().Flock(fd, operation);
}

DIR* Faulty_Open_Folder(const char* path) {
  if (Step_Fails(FileStep::Leftovers)) return nullptr;
  return Real_Host_Files().Open_Folder(path);
}

// Reading and closing a folder go straight to the host and are not listed as steps.
dirent* Watched_Read_Folder(DIR* folder) { return Real_Host_Files().Read_Folder(folder); }
int Watched_Close_Folder(DIR* folder) { return Real_Host_Files().Close_Folder(folder); }

void Faulty_Nap(unsigned milliseconds) {
  Headless.NappedMs += milliseconds;
  // Called instead of sleeping, so whatever the watcher changes is in place when the napping code
  // looks again.
  if (Headless.NapWatcher) Headless.NapWatcher();
}

// Filled by position: the order must follow the members of HostFilesRec.
constexpr HostFilesRec FaultyHostFiles = {
    Faulty_Open,         Faulty_Write,         Faulty_Fsync,  Faulty_Close, Faulty_Rename,
    Faulty_Unlink,       Faulty_May_Write,     Faulty_Lstat,  Faulty_Stat,  Faulty_Fstat,
    Faulty_Readlink,     Faulty_Fchmod,        Faulty_Fchown, Faulty_Flock, Faulty_Open_Folder,
    Watched_Read_Folder, Watched_Close_Folder, Faulty_Nap,
};
#endif

// A new start forgets everything but the room of the buffers most used, so
// that runs started one after the other (a fuzzer's) allocate little.
void Start_Afresh_Keeping_Room() {
  // Moved out first, since assigning a fresh state would free these buffers; clear() then empties
  // them but keeps their capacity.
  std::vector<ScriptEventRec> script = std::move(Headless.Script);
  std::vector<ToneRec> tones = std::move(Headless.Tones);
  std::vector<std::uint16_t> delays = std::move(Headless.Delays);
  Headless = HeadlessStateRec{};
  script.clear();
  tones.clear();
  delays.clear();
  script.reserve(64);  // most scripts: no growing while they are written
  Headless.Script = std::move(script);
  Headless.Tones = std::move(tones);
  Headless.Delays = std::move(delays);
}
}  // namespace

// Must come before any scripting, watcher or fault: it replaces the whole state and would wipe
// them.
void Headless_Start(const HeadlessOptions& options) {
  // Comes first because the settings below override what it leaves, and the loop needs Pc.Rows.
  Pc_Reset(options.Mode, options.Rows);
  Pc.Adapter = options.Adapter;
  Pc.Mouse.Installed = options.MouseInstalled;
  Pc.HeapBudget = options.HeapBudget;
  Pc.CursorStart = options.CursorStart;
  Pc.CursorEnd = options.CursorEnd;
  if (options.StartAttr != 0x07) {  // Pc_Reset leaves light grey on black
    // Cells are pairs of character and attribute, so the attributes are the odd bytes: cell 81 has
    // its own at 163.
    for (int i = 0; i < Pc.Rows * ScreenColumns; ++i) Pc.Video[i * 2 + 1] = options.StartAttr;
  }
  Start_Afresh_Keeping_Room();
#if defined(_WIN32)
  Host_Win_Files() = FaultyHostWinFiles;  // without a fault chosen they only watch
#else
  Host_Files() = FaultyHostFiles;  // without a fault chosen they only watch
#endif
  Console_Use_Backend(&Backend);
}

void Headless_Key(std::uint8_t ch, std::uint8_t scan, std::uint32_t afterMs) {
  ScriptEventRec event;
  event.Kind = EventKind::Key;
  event.Key = KeystrokeRec{ch, scan};
  event.AfterMs = afterMs;
  Headless.Script.push_back(event);
}

void Headless_Type(std::string_view text) {
  // The keys carry no AfterMs, so each is let through by a wait of its own, unlike a pasted text.
  for (const char ch : text)
    Headless_Key(static_cast<std::uint8_t>(ch), Scan_Of_Character(static_cast<std::uint8_t>(ch)));
}

void Headless_Paste(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    Headless_Key(static_cast<std::uint8_t>(text[i]),
                 Scan_Of_Character(static_cast<std::uint8_t>(text[i])));
    Headless.Script.back().Pasted = true;
    // The first character waits its turn like any key; the others come with it. Of "abc", a wait
    // releases a, and b and c are then due in the same turn.
    Headless.Script.back().WithPrevious = i > 0;
  }
}

void Headless_Extended(std::uint8_t scan) { Headless_Key(0, scan); }

namespace {
void Script_Mouse(EventKind kind, std::uint16_t col, std::uint16_t row, std::uint16_t buttons,
                  std::uint32_t afterMs) {
  ScriptEventRec event;
  event.Kind = kind;
  event.Col = col;
  event.Row = row;
  event.Buttons = buttons;
  event.AfterMs = afterMs;
  Headless.Script.push_back(event);
}
}  // namespace

void Headless_Mouse(std::uint16_t col, std::uint16_t row, std::uint16_t buttons,
                    std::uint32_t afterMs) {
  Script_Mouse(EventKind::Mouse, col, row, buttons, afterMs);
}

void Headless_Mouse_Report(std::uint16_t col, std::uint16_t row, std::uint16_t buttons,
                           std::uint32_t afterMs) {
  Script_Mouse(EventKind::MouseReport, col, row, buttons, afterMs);
}

void Headless_Break(std::uint32_t afterMs) {
  ScriptEventRec event;
  event.Kind = EventKind::Break;
  event.AfterMs = afterMs;
  Headless.Script.push_back(event);
}

// Marks the event added last, so it must be called right after scripting that event; on an empty
// script it does nothing.
void Headless_Same_Read() {
  if (!Headless.Script.empty()) Headless.Script.back().WithPrevious = true;
}

std::size_t Headless_Events_Left() { return Headless.Script.size() - Headless.Next; }

// A program that simply returns leaves both flags false and ExitCode at -1. Other exceptions pass
// through to the caller. The screen and the records stay as they were, to be looked at afterwards.
HeadlessEndRec Headless_Run(const std::function<void()>& program) {
  HeadlessEndRec result;
  try {
    program();
  } catch (const HeadlessEndSignal& end) {
    result.Ended = true;
    result.ExitCode = end.ExitCode;
  } catch (const HeadlessExhaustedSignal&) {
    result.ScriptExhausted = true;
  }
  return result;
}

CellRec Headless_Cell(int col, int row) {
  // Outside the screen the answer is a cell of two zeros, so Headless_Row_Text of a row that does
  // not exist gives 80 NUL characters.
  if (col < 1 || col > ScreenColumns || row < 1 || row > Pc.Rows) return CellRec{};
  // Column 3 of row 2 lies at 160 + 4 = 164, its attribute at 165.
  const std::uint8_t* cell = &Pc.Video[(row - 1) * RowBytes + (col - 1) * 2];
  return CellRec{cell[0], cell[1]};
}

std::string Headless_Row_Text(int row) {
  std::string text;
  for (int col = 1; col <= ScreenColumns; ++col) {
    text += static_cast<char>(Headless_Cell(col, row).Char);
  }
  return text;
}

void Headless_Cursor(int& col, int& row) {
  col = Pc.CursorCol0 + 1;
  row = Pc.CursorRow0 + 1;
}

void Headless_Cursor_Shape(int& start, int& end) {
  start = Pc.CursorStart;
  end = Pc.CursorEnd;
}

std::uint64_t Headless_Clock_Ms() { return Headless.ClockMs; }
// These references show the live records: they grow as the program runs on, and the next
// Headless_Start empties them.
const std::vector<ToneRec>& Headless_Tones() { return Headless.Tones; }
const std::vector<std::uint16_t>& Headless_Delays() { return Headless.Delays; }
const std::vector<std::vector<std::uint8_t>>& Headless_Frames() { return Headless.Frames; }
const std::string& Headless_Stdout() { return Headless.Stdout; }
const std::string& Headless_Stderr() { return Headless.Stderr; }

// An empty function ends the watching.
void Headless_Watch_Waits(std::function<void()> watcher) {
  Headless.WaitWatcher = std::move(watcher);
}

void Headless_Fail_File(FileStep step, int error, int occurrence) {
  Headless.FailStep = step;
  Headless.FailError = error;
  Headless.FailOccurrence = occurrence;
  // Occurrences count from this call, not from the start, so steps already made do not use them
  // up; the list of steps is kept.
  for (int& reached : Headless.Reached) reached = 0;
}

const std::vector<FileStep>& Headless_File_Steps() { return Headless.FileSteps; }

std::uint64_t Headless_Napped_Ms() { return Headless.NappedMs; }

void Headless_Watch_Naps(std::function<void()> watcher) {
  Headless.NapWatcher = std::move(watcher);
}
