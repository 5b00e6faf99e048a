// The plain lines on the process's own streams under Windows: standard
// input (or a named file), standard output and standard error, and the
// program's end without a screen. On a console the input ends with Ctrl-Z
// at the start of a line (Ctrl-Z Enter), as the console's own programs take it.
#include <windows.h>

#include <cstdlib>
#include <string>

#include "console/lines/line_backend.h"
#include "console/lines/line_console.h"
#include "console/pc/console_backend.h"

namespace {

constexpr char EndOfFile = 0x1A;  // Ctrl-Z

// False when not all of `text` went out: nobody reads any more, or the
// output failed.
bool Write_All(HANDLE handle, std::string_view text) {
  while (!text.empty()) {
    DWORD wrote = 0;
    if (!WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &wrote, nullptr) ||
        wrote == 0) {
      return false;
    }
    text.remove_prefix(wrote);
  }
  return true;
}

const char* Reason_Of(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return "No such file or directory";
    case ERROR_ACCESS_DENIED:
      return "Permission denied";
    case ERROR_SHARING_VIOLATION:
      return "The file is in use";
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

  const char* Open_Source(std::string_view name) override {
    if (name == "-") {
      Use(GetStdHandle(STD_INPUT_HANDLE), false);
      return nullptr;
    }
    const std::string path(name);
    const int length = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 1), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide.data(), length);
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
  }

  bool Is_Console() const {
    DWORD mode = 0;
    return GetConsoleMode(Handle, &mode) != 0;
  }

  // A console gives a line at a time; a pipe at its end, or one whose writer
  // went, reads nothing or says the pipe is broken: both end the input. Any
  // other failure is no end: the input cannot be read.
  void Fill() {
    DWORD got = 0;
    if (!ReadFile(Handle, Buffer, sizeof Buffer, &got, nullptr)) {
      const DWORD error = GetLastError();
      if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) {
        Ended = LineInputEnded;
      } else {
        Failure = error;
        Ended = LineInputFailed;
      }
    } else if (got == 0) {
      Ended = LineInputEnded;
    } else {
      Filled = got;
      Taken = 0;
      if (Is_Console() && Buffer[0] == EndOfFile && LineStart) Ended = LineInputEnded;
    }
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
    if (Write_All(GetStdHandle(STD_OUTPUT_HANDLE), text)) return nullptr;
    return Reason_Of(GetLastError());
  }
  void Write_Error(std::string_view text) override {
    Write_All(GetStdHandle(STD_ERROR_HANDLE), text);
  }
};
StreamLines Lines;

// Ctrl-C or Ctrl-Break at a question: the line is left, and the program ends
// as Ctrl-C ends it with a screen. Nothing has been written then, as the
// file comes last. A closing window ends it as a hang-up does.
BOOL WINAPI On_Control(DWORD event) {
  const bool interrupt = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
  if (interrupt) Write_All(GetStdHandle(STD_OUTPUT_HANDLE), "\n");
  ExitProcess(interrupt ? 255 : event == CTRL_CLOSE_EVENT ? 129 : 143);
}

}  // namespace

void Power_On_Lines() {
  Lines_Use_Backend(&Lines);
  Console_Use_Backend(Line_Services(&Lines));
  SetConsoleCtrlHandler(On_Control, TRUE);
}
