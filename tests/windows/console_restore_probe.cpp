// Runs vninstall.exe on this console and compares the console before and
// after: the screen buffer shown (its size, window, cursor and the text of
// its rows), the input and output modes and the cursor's shape. Writes one
// line per check into REPORT (the console is the program's) and exits 1 on
// a difference. With a third argument "break" it sends the console's
// Ctrl-Break event (where the system has none, its Ctrl-C event) once the
// program has run for WAIT_MS (the fourth).
// Usage: console_restore_probe PROGRAM REPORT [break WAIT_MS]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

struct ConsoleStateRec {
  DWORD InMode = 0, OutMode = 0;
  CONSOLE_SCREEN_BUFFER_INFO Buffer{};
  CONSOLE_CURSOR_INFO Cursor{};
  std::wstring Text;  // every cell of the buffer
};

ConsoleStateRec Look(HANDLE in, HANDLE out) {
  ConsoleStateRec state;
  GetConsoleMode(in, &state.InMode);
  GetConsoleMode(out, &state.OutMode);
  GetConsoleScreenBufferInfo(out, &state.Buffer);
  GetConsoleCursorInfo(out, &state.Cursor);
  const DWORD cells = static_cast<DWORD>(state.Buffer.dwSize.X) * state.Buffer.dwSize.Y;
  state.Text.assign(cells, L' ');
  DWORD read = 0;
  ReadConsoleOutputCharacterW(out, state.Text.data(), cells, COORD{0, 0}, &read);
  state.Text.resize(read);
  return state;
}

// Ctrl-C and Ctrl-Break are the program's: this one lives on to look.
BOOL WINAPI Ignore_Control(DWORD) { return TRUE; }

int failures = 0;
FILE* report = nullptr;
void Check(const char* what, bool held) {
  std::fprintf(report, "%s - %s\n", held ? "ok  " : "FAIL", what);
  if (!held) ++failures;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  report = _wfopen(argv[2], L"w");
  if (!report) return 2;
  SetConsoleCtrlHandler(Ignore_Control, TRUE);
  const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  // Something of the user's own in the buffer, and a cursor shape of its own.
  DWORD done = 0;
  const wchar_t marker[] = L"the user's own line\r\n";
  WriteConsoleW(out, marker, static_cast<DWORD>(wcslen(marker)), &done, nullptr);
  const CONSOLE_CURSOR_INFO shape{70, TRUE};
  SetConsoleCursorInfo(out, &shape);
  const ConsoleStateRec before = Look(in, out);

  std::wstring command;
  command += L'"';
  command += argv[1];
  command += L'"';
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &process)) {
    std::fprintf(report, "FAIL - cannot start the program (%lu)\n", GetLastError());
    return 1;
  }
  if (argc >= 5 && std::wstring(argv[3]) == L"break") {
    const DWORD waitMs = static_cast<DWORD>(std::wcstoul(argv[4], nullptr, 10));
    if (WaitForSingleObject(process.hProcess, waitMs) == WAIT_TIMEOUT) {
      // To every process of this console. Wine generates no Ctrl-Break
      // event; its Ctrl-C event comes through the same handler.
      if (!GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, 0)) {
        GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
        std::fprintf(report, "sent the Ctrl-C event\n");
      }
    }
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD exitCode = 0;
  GetExitCodeProcess(process.hProcess, &exitCode);

  // The program writes the last screen's lines below the user's, on a
  // normal end: what was there before must still be there, unchanged.
  const ConsoleStateRec after = Look(in, out);
  std::fprintf(report, "exit %lu\n", exitCode);
  Check("input modes as before", after.InMode == before.InMode);
  Check("output modes as before", after.OutMode == before.OutMode);
  Check("the cursor's shape as before", after.Cursor.dwSize == before.Cursor.dwSize &&
                                            after.Cursor.bVisible == before.Cursor.bVisible);
  Check("the same buffer, the same size", after.Buffer.dwSize.X == before.Buffer.dwSize.X &&
                                              after.Buffer.dwSize.Y == before.Buffer.dwSize.Y);
  const std::size_t kept = static_cast<std::size_t>(before.Buffer.dwCursorPosition.Y) *
                           static_cast<std::size_t>(before.Buffer.dwSize.X);
  Check("the user's text as it was", after.Text.compare(0, kept, before.Text, 0, kept) == 0 &&
                                         before.Text.find(L"the user's own line") == 0);
  // Below: as before, or on a normal end the closing lines and nothing of
  // the forms.
  const std::wstring below = after.Text.substr(std::min(kept, after.Text.size()));
  const bool closingOnly =
      below.find(L"A configuration file has successfully been created.") != std::wstring::npos &&
      below.find(L"VANTORI INSTALLATION") == std::wstring::npos &&
      below.find(L"Path to MOD files") == std::wstring::npos;
  const bool rowsAfterKept =
      exitCode == 0 ? closingOnly
                    : after.Text.compare(kept, std::wstring::npos, before.Text, kept) == 0;
  Check("below it nothing but the closing lines of a normal end", rowsAfterKept);
  std::fclose(report);
  return failures == 0 ? 0 : 1;
}
