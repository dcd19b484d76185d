#include <io.h>

#include "platform/process/process.h"
#include "platform/windows/windows_api.h"
// After <windows.h>, which it needs.
#include <psapi.h>

namespace vantor::platform::process {

long long PeakMemoryKib() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return -1;
  return static_cast<long long>(counters.PeakWorkingSetSize / 1024);
}

bool PrepareConsoleOutput(std::FILE* out) {
  // Our texts are UTF-8; the console shows them as such only with this code page.
  SetConsoleOutputCP(CP_UTF8);
  const intptr_t os_handle = _get_osfhandle(_fileno(out));
  if (os_handle == -1) return false;
  const HANDLE handle = reinterpret_cast<HANDLE>(os_handle);
  DWORD mode = 0;
  // Not a console: a file or a pipe.
  if (!GetConsoleMode(handle, &mode)) return false;
  if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return true;
  // Consoles before Windows 10 refuse the mode; they get plain lines.
  return SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

int ConsoleColumns(std::FILE* out) {
  const intptr_t os_handle = _get_osfhandle(_fileno(out));
  if (os_handle == -1) return 0;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(reinterpret_cast<HANDLE>(os_handle), &info)) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

}  // namespace vantor::platform::process
