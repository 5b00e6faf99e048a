// A host of a pseudo console, as Windows Terminal, VS Code's terminal and
// OpenSSH's server are: it makes a pseudo console of 80 x 25
// (CreatePseudoConsole), starts a program in it and carries what the
// pseudo console sends (VT sequences) to its own standard output, and its
// own standard input to the pseudo console, in messages:
//   'k' n0 n1 BYTES   n = n0 + 256 * n1 bytes typed, as a terminal sends them
//   'r' c0 c1 r0 r1   the terminal resized to c columns, r rows (ResizePseudoConsole)
// It ends with the program's exit status, once the program's output is all
// out. Usage: pseudo_console_host COMMAND-LINE. Exit 120 where no pseudo
// console can be made, 121 where the program cannot be started.
//
// Wine gives a program started in a pseudo console no standard handles
// (GetStdHandle gives 0; Windows gives the console's): the program is
// started through this host itself in the pseudo console ("--inside"),
// which hands it the console's input and output as its standard handles.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct HostRec {
  HANDLE ToConsole = INVALID_HANDLE_VALUE;    // what is typed, to the pseudo console
  HANDLE FromConsole = INVALID_HANDLE_VALUE;  // what it sends back
  HPCON Console = nullptr;
  HANDLE In = INVALID_HANDLE_VALUE;  // this host's standard input and output
  HANDLE Out = INVALID_HANDLE_VALUE;
};
HostRec Host;

bool Read_Exactly(HANDLE from, unsigned char* data, DWORD size) {
  DWORD done = 0;
  while (done < size) {
    DWORD got = 0;
    if (!ReadFile(from, data + done, size - done, &got, nullptr) || got == 0) return false;
    done += got;
  }
  return true;
}

void Write_All(HANDLE to, const unsigned char* data, DWORD size) {
  DWORD done = 0;
  while (done < size) {
    DWORD wrote = 0;
    if (!WriteFile(to, data + done, size - done, &wrote, nullptr) || wrote == 0) return;
    done += wrote;
  }
}

// The pseudo console's output to standard output, as it comes, to its end.
DWORD WINAPI Carry_Output(void*) {
  const HANDLE out = Host.Out;
  unsigned char buffer[4096];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(Host.FromConsole, buffer, sizeof buffer, &got, nullptr) || got == 0) return 0;
    Write_All(out, buffer, got);
  }
}

// Standard input's messages to the pseudo console, until it ends.
DWORD WINAPI Carry_Input(void*) {
  const HANDLE in = Host.In;
  for (;;) {
    unsigned char head[3];
    if (!Read_Exactly(in, head, 3)) return 0;
    if (head[0] == 'k') {
      std::vector<unsigned char> bytes(head[1] + 256u * head[2]);
      if (!Read_Exactly(in, bytes.data(), static_cast<DWORD>(bytes.size()))) return 0;
      Write_All(Host.ToConsole, bytes.data(), static_cast<DWORD>(bytes.size()));
    } else if (head[0] == 'r') {
      unsigned char rows[2];
      if (!Read_Exactly(in, rows, 2)) return 0;
      const COORD size{static_cast<SHORT>(head[1] + 256 * head[2]),
                       static_cast<SHORT>(rows[0] + 256 * rows[1])};
      ResizePseudoConsole(Host.Console, size);
    } else {
      return 0;
    }
  }
}

HANDLE Open_Inheritable(const wchar_t* name) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     &inherit, OPEN_EXISTING, 0, nullptr);
}

// Ctrl-C and Ctrl-Break are the program's: this host waits on.
BOOL WINAPI Ignore_Break(DWORD event) { return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT; }

// In the pseudo console: the program with the console as its standard
// handles.
int Run_Inside(const wchar_t* commandLine) {
  SetConsoleCtrlHandler(Ignore_Break, TRUE);  // a handler: no ignoring that the program inherits
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = Open_Inheritable(L"CONIN$");
  startup.hStdOutput = Open_Inheritable(L"CONOUT$");
  startup.hStdError = startup.hStdOutput;
  std::wstring command = commandLine;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return 121;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  return static_cast<int>(status);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 3 && std::wstring(argv[1]) == L"--inside") return Run_Inside(argv[2]);
  if (argc != 2) return 2;
  // Wine sends the pseudo console's Ctrl-C to its maker too.
  SetConsoleCtrlHandler(Ignore_Break, TRUE);
  HANDLE consoleIn = INVALID_HANDLE_VALUE, consoleOut = INVALID_HANDLE_VALUE;
  if (!CreatePipe(&consoleIn, &Host.ToConsole, nullptr, 0) ||
      !CreatePipe(&Host.FromConsole, &consoleOut, nullptr, 0)) {
    return 120;
  }
  if (FAILED(CreatePseudoConsole(COORD{80, 25}, consoleIn, consoleOut, 0, &Host.Console))) {
    std::fprintf(stderr, "pseudo_console_host: CreatePseudoConsole failed\n");
    return 120;
  }
  CloseHandle(consoleIn);  // the pseudo console has its own
  CloseHandle(consoleOut);

  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<unsigned char> attributes(size);
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.lpAttributeList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
  if (!InitializeProcThreadAttributeList(startup.lpAttributeList, 1, 0, &size) ||
      !UpdateProcThreadAttribute(startup.lpAttributeList, 0, PROC_THREAD_ATTRIBUTE_PSEUDOCONSOLE,
                                 Host.Console, sizeof Host.Console, nullptr, nullptr)) {
    return 120;
  }
  // The program's standard handles are the pseudo console's, not this
  // host's pipes: it is started with none of them.
  Host.In = GetStdHandle(STD_INPUT_HANDLE);
  Host.Out = GetStdHandle(STD_OUTPUT_HANDLE);
  SetStdHandle(STD_INPUT_HANDLE, nullptr);
  SetStdHandle(STD_OUTPUT_HANDLE, nullptr);
  SetStdHandle(STD_ERROR_HANDLE, nullptr);
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring command = std::wstring(L"\"") + self + L"\" --inside \"" + argv[1] + L"\"";
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE,
                      EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr, &startup.StartupInfo,
                      &process)) {
    std::fprintf(stderr, "pseudo_console_host: cannot start the program (%lu)\n",
                 static_cast<unsigned long>(GetLastError()));
    return 121;
  }
  const HANDLE output = CreateThread(nullptr, 0, Carry_Output, nullptr, 0, nullptr);
  CreateThread(nullptr, 0, Carry_Input, nullptr, 0, nullptr);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  // What the program wrote last comes out before the pseudo console goes.
  Sleep(300);
  ClosePseudoConsole(Host.Console);
  WaitForSingleObject(output, 2000);
  return static_cast<int>(status);
}
