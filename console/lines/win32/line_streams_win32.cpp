// The plain lines on the process's own streams under Windows: standard
// input (or a named file), standard output and standard error, and the
// program's end without a screen. On a console the input is read as text
// (UTF-16, whatever the console's code page) and ends with Ctrl-Z at the
// start of a line (Ctrl-Z Enter), as the console's own programs take it.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "console/host/win32/host_console_win32.h"
#include "console/lines/line_backend.h"
#include "console/pc/console_backend.h"
#include "console/public/line_console.h"

namespace {

constexpr wchar_t EndOfFile = 0x1A;  // Ctrl-Z
// Wide characters in one read of the console: as UTF-8 (3 bytes each at
// most, 4 for a pair) they fit the buffer.
constexpr DWORD ConsoleChunk = 1000;
// A read that Ctrl-C broke off: the control handler ends the program
// meanwhile; the read is tried again this many times, a pause apart.
constexpr int AbortedReadTries = 100;
constexpr DWORD AbortedReadPauseMs = 20;

bool Is_High_Surrogate(wchar_t ch) { return ch >= 0xD800 && ch <= 0xDBFF; }

const char* Reason_Of(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return "No such file or directory";
    case ERROR_ACCESS_DENIED:
      return "Permission denied";
    case ERROR_SHARING_VIOLATION:
      return "The file is in use";
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
      return "The name is not a valid file name";
    case ERROR_FILENAME_EXCED_RANGE:
      return "File name too long";
    default:
      return "Input/output error";
  }
}

struct StreamLines final : LineBackend {
  HANDLE Handle = GetStdHandle(STD_INPUT_HANDLE);
  bool Owned = false;
  char Buffer[4096];
  std::size_t Filled = 0, Taken = 0;
  int Ended = 0;  // 0 while bytes may come, else LineInputEnded or LineInputFailed
  DWORD Failure = 0;
  bool LineStart = true;
  wchar_t Pending = 0;  // the first half of a pair whose second is still to come

  const char* Open_Source(std::string_view name) override {
    if (name == "-") {
      Use(GetStdHandle(STD_INPUT_HANDLE), false);
      return nullptr;
    }
    const std::wstring wide = Wide_Text(name);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      return "Is a directory";
    }
    const HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return Reason_Of(GetLastError());
    Use(file, true);
    return nullptr;
  }

  void Use(HANDLE handle, bool owned) {
    if (Owned) CloseHandle(Handle);
    Handle = handle;
    Owned = owned;
    Filled = Taken = 0;
    Ended = 0;
    Failure = 0;
    LineStart = true;
    Pending = 0;
  }

  bool Is_Console() const {
    DWORD mode = 0;
    return GetConsoleMode(Handle, &mode) != 0;
  }

  // A console gives a line at a time, as text; a pipe at its end, or one
  // whose writer went, reads nothing or says the pipe is broken: both end
  // the input. Any other failure is no end: the input cannot be read.
  void Fill() {
    if (Is_Console()) {
      Fill_From_Console();
      return;
    }
    DWORD got = 0;
    if (!ReadFile(Handle, Buffer, sizeof Buffer, &got, nullptr)) {
      const DWORD error = GetLastError();
      if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) {
        Ended = LineInputEnded;
      } else {
        Fail(error);
      }
    } else if (got == 0) {
      Ended = LineInputEnded;
    } else {
      Filled = got;
      Taken = 0;
    }
  }

  void Fail(DWORD error) {
    Failure = error;
    Ended = LineInputFailed;
  }

  // The console's line in UTF-16, into the buffer as UTF-8. Ctrl-Z first on
  // a line is the end: nothing of that line is taken.
  void Fill_From_Console() {
    static_assert(sizeof Buffer >= 3 * (ConsoleChunk + 1), "a read's UTF-8 fits the buffer");
    wchar_t wide[ConsoleChunk + 1];
    DWORD got = 0;
    for (int tries = 0;; ++tries) {
      if (ReadConsoleW(Handle, wide + 1, ConsoleChunk, &got, nullptr) && got > 0) break;
      const DWORD error = GetLastError();
      if (error == ERROR_OPERATION_ABORTED && tries < AbortedReadTries) {
        Sleep(AbortedReadPauseMs);
        continue;
      }
      if (error == ERROR_OPERATION_ABORTED || got == 0) {
        Ended = LineInputEnded;
      } else {
        Fail(error);
      }
      return;
    }
    if (LineStart && Pending == 0 && wide[1] == EndOfFile) {
      Ended = LineInputEnded;
      return;
    }
    std::size_t first = 1;
    if (Pending != 0) wide[first = 0] = Pending;
    std::size_t end = got + 1;
    Pending = Is_High_Surrogate(wide[end - 1]) ? wide[--end] : 0;
    const std::string bytes = Utf8_Text(std::wstring_view(wide + first, end - first));
    std::memcpy(Buffer, bytes.data(), bytes.size());
    Filled = bytes.size();
    Taken = 0;
  }

  int Read_Byte() override {
    while (Taken == Filled && Ended == 0) Fill();
    if (Taken == Filled) return Ended;
    const char byte = Buffer[Taken++];
    LineStart = byte == '\n';
    return static_cast<unsigned char>(byte);
  }

  const char* Read_Failure() const override { return Reason_Of(Failure); }

  const char* Write_Output(std::string_view text) override {
    if (Write_Text_To(GetStdHandle(STD_OUTPUT_HANDLE), text)) return nullptr;
    return Reason_Of(GetLastError());
  }
  void Write_Error(std::string_view text) override {
    Write_Text_To(GetStdHandle(STD_ERROR_HANDLE), text);
  }
  void Ending(int exitCode) override { Hold_Own_Console(exitCode); }
};
StreamLines Lines;

// Ctrl-C or Ctrl-Break at a question: the line is left, and the program ends
// as Ctrl-C ends it with a screen. Nothing has been written then, as the
// file comes last. A closing window ends it as a hang-up does.
BOOL WINAPI On_Control(DWORD event) {
  const bool interrupt = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
  if (interrupt) Write_Text_To(GetStdHandle(STD_OUTPUT_HANDLE), "\n");
  ExitProcess(interrupt ? 255 : event == CTRL_CLOSE_EVENT ? 129 : 143);
}

}  // namespace

void Power_On_Lines() {
  Lines_Use_Backend(&Lines);
  Console_Use_Backend(Line_Services(&Lines));
  SetConsoleCtrlHandler(On_Control, TRUE);
}
