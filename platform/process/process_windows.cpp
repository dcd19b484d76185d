#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <optional>
#include <string_view>

#include "platform/process/process.h"
#include "platform/windows/text.h"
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

double CpuSeconds() {
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return -1;
  // 100 ns units.
  auto seconds = [](const FILETIME& t) {
    return static_cast<double>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) |
                               t.dwLowDateTime) /
           1e7;
  };
  return seconds(kernel) + seconds(user);
}

void HoldOwnConsoleAtExit() {
  std::atexit([] {
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE), out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (!GetConsoleMode(in, &mode) || !GetConsoleMode(out, &mode)) return;
    // A shell (cmd.exe, PowerShell) shares its console: then two processes or more are on it.
    DWORD ids[2];
    if (GetConsoleProcessList(ids, 2) != 1) return;
    std::fflush(stdout);
    std::fflush(stderr);
    static const wchar_t kPrompt[] = L"\r\nPress any key to close this window.";
    DWORD written = 0;
    WriteConsoleW(out, kPrompt, static_cast<DWORD>(std::size(kPrompt) - 1), &written, nullptr);
    FlushConsoleInputBuffer(in);
    INPUT_RECORD record;
    DWORD read = 0;
    while (ReadConsoleInputW(in, &record, 1, &read) && read == 1) {
      if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) break;
    }
  });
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
  // A terminal that says it cannot take control sequences (TERM=dumb, as under an editor).
  const char* term = std::getenv("TERM");
  if (term && std::string_view(term) == "dumb") return false;
  if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return true;
  // Consoles before Windows 10 refuse the mode; they get plain lines.
  return SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

bool IsTerminal(std::FILE* out) {
  // A window program started without a console has no standard handles at all (the C library
  // gives its streams no descriptor): ask the system for those, the C library for the others.
  HANDLE handle = nullptr;
  if (out == stdout || out == stderr) {
    handle = GetStdHandle(out == stdout ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  } else if (const int fd = _fileno(out); fd >= 0) {
    handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  }
  if (!handle || handle == INVALID_HANDLE_VALUE) return false;
  DWORD mode = 0;
  return GetConsoleMode(handle, &mode) != 0;
}

int ConsoleColumns(std::FILE* out) {
  const intptr_t os_handle = _get_osfhandle(_fileno(out));
  if (os_handle == -1) return 0;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(reinterpret_cast<HANDLE>(os_handle), &info)) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

int ConsoleRows(std::FILE* out) {
  const intptr_t os_handle = _get_osfhandle(_fileno(out));
  if (os_handle == -1) return 0;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(reinterpret_cast<HANDLE>(os_handle), &info)) return 0;
  return info.srWindow.Bottom - info.srWindow.Top + 1;
}

std::FILE* OpenFile(const std::string& path, const char* mode) {
  const std::optional<std::wstring> wide = windows::WideFromUtf8(path);
  if (!wide) {
    errno = EINVAL;
    return nullptr;
  }
  return _wfopen(wide->c_str(), windows::WideFromUtf8Lenient(mode).c_str());
}

namespace {

// OpenFile with `mode`, refusing a named pipe, which opens as well and would hold the writer at
// any line; null with the reason in `error`.
std::FILE* OpenRefusingPipes(const std::string& path, const char* mode, std::string* error) {
  errno = 0;
  std::FILE* file = OpenFile(path, mode);
  if (!file) {
    *error = std::strerror(errno ? errno : EINVAL);
    return nullptr;
  }
  if (GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)))) == FILE_TYPE_PIPE) {
    std::fclose(file);
    *error = "a pipe or a socket, not a file";
    return nullptr;
  }
  return file;
}

}  // namespace

std::FILE* OpenForAppending(const std::string& path, std::string* error) {
  return OpenRefusingPipes(path, "ab", error);
}

std::FILE* OpenToWrite(const std::string& path, std::string* error) {
  return OpenRefusingPipes(path, "wb", error);
}

std::FILE* CreateNewFile(const std::string& path, bool /*owner_only*/) {
  const std::optional<std::wstring> wide = windows::WideFromUtf8(path);
  if (!wide) {
    errno = EINVAL;
    return nullptr;
  }
  int fd = -1;
  // _O_EXCL with _O_CREAT: CREATE_NEW, which fails on anything at the path.
  if (_wsopen_s(&fd, wide->c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _SH_DENYWR,
                _S_IREAD | _S_IWRITE) != 0)
    return nullptr;
  std::FILE* file = _fdopen(fd, "wb");
  if (!file) _close(fd);
  return file;
}

bool FlushToDisk(std::FILE* file) {
  return std::fflush(file) == 0 && _commit(_fileno(file)) == 0;
}

std::string IsoTimeUtc(std::int64_t unix_ms) {
  const std::time_t seconds = static_cast<std::time_t>(unix_ms / 1000);
  std::tm tm{};
  gmtime_s(&tm, &seconds);
  return FormatIsoTime(tm, static_cast<int>(unix_ms % 1000));
}

std::string HostName() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  if (!GetComputerNameW(name, &size)) return {};
  return windows::Utf8FromWide(std::wstring_view(name, size));
}

std::string PathInFolder(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '\\';
  return path.append(name);
}

std::string UserStateDir(std::string_view app) {
  const DWORD size = GetEnvironmentVariableW(L"LOCALAPPDATA", nullptr, 0);
  if (size == 0) return {};
  std::wstring value(size, L'\0');
  const DWORD n = GetEnvironmentVariableW(L"LOCALAPPDATA", value.data(), size);
  if (n == 0 || n >= size) return {};
  value.resize(n);
  return windows::Utf8FromWide(value) + "\\" + std::string(app);
}

}  // namespace vantor::platform::process
