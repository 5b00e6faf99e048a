#include "console/host/win32/host_console_win32.h"

namespace {

constexpr int InterruptExit = 255;
constexpr int HangUpExit = 129;
constexpr int TerminatedExit = 143;
constexpr DWORD WriteChunk = 4096;  // wide characters in one console write

bool Is_Console(HANDLE handle) {
  DWORD mode = 0;
  return GetConsoleMode(handle, &mode) != 0;
}

bool Write_Bytes(HANDLE handle, std::string_view text) {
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

bool Write_Console(HANDLE handle, std::wstring_view text) {
  while (!text.empty()) {
    const DWORD size = text.size() > WriteChunk ? WriteChunk : static_cast<DWORD>(text.size());
    DWORD wrote = 0;
    if (!WriteConsoleW(handle, text.data(), size, &wrote, nullptr) || wrote == 0) return false;
    text.remove_prefix(wrote);
  }
  return true;
}

// Only this process is on the console, and the console has a window in
// sight: a console made for the program. Wine's console in a Unix terminal
// has one process too, but its window is never shown: the terminal stays.
bool Console_Is_Own() {
  DWORD processes[2] = {};
  if (GetConsoleProcessList(processes, 2) != 1) return false;
  const HWND window = GetConsoleWindow();
  return window != nullptr && IsWindowVisible(window);
}

bool Is_Modifier(WORD virtualKey) {
  return virtualKey == VK_SHIFT || virtualKey == VK_CONTROL || virtualKey == VK_MENU ||
         virtualKey == VK_CAPITAL || virtualKey == VK_NUMLOCK || virtualKey == VK_SCROLL ||
         virtualKey == VK_LWIN || virtualKey == VK_RWIN;
}

// Keys pressed before the question do not answer it; a key going up (the
// last F10's) is no press.
void Wait_For_Key(HANDLE in) {
  FlushConsoleInputBuffer(in);
  SetConsoleMode(in, ENABLE_EXTENDED_FLAGS);  // Ctrl-C a key like the others
  for (;;) {
    INPUT_RECORD record{};
    DWORD got = 0;
    if (!ReadConsoleInputW(in, &record, 1, &got)) return;
    if (got == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
        !Is_Modifier(record.Event.KeyEvent.wVirtualKeyCode)) {
      return;
    }
  }
}

}  // namespace

std::wstring Wide_Text(std::string_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
  return wide;
}

std::string Utf8_Text(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return {};
  std::string bytes(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), size, bytes.data(), length, nullptr, nullptr);
  return bytes;
}

bool Write_Text_To(HANDLE handle, std::string_view text) {
  return Is_Console(handle) ? Write_Console(handle, Wide_Text(text)) : Write_Bytes(handle, text);
}

void Hold_Own_Console(int exitCode) {
  if (exitCode == InterruptExit || exitCode == HangUpExit || exitCode == TerminatedExit) return;
  if (!Console_Is_Own()) return;
  const HANDLE in =
      CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  const HANDLE out =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (in == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE) return;
  Write_Console(out, L"\r\nPress any key to close this window.");
  Wait_For_Key(in);
}
