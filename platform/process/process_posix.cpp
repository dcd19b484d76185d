#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

#include "platform/process/process.h"

namespace vantor::platform::process {

long long PeakMemoryKib() {
  rusage ru{};
  if (getrusage(RUSAGE_SELF, &ru) != 0) return -1;
  return ru.ru_maxrss;  // KiB on Linux
}

double CpuSeconds() {
  rusage ru{};
  if (getrusage(RUSAGE_SELF, &ru) != 0) return -1;
  auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(ru.ru_utime) + seconds(ru.ru_stime);
}

bool PrepareConsoleOutput(std::FILE* out) {
  // Terminals here take UTF-8 and the control sequences as they are, except a dumb one.
  const char* term = std::getenv("TERM");
  if (term && std::string_view(term) == "dumb") return false;
  return isatty(fileno(out)) != 0;
}

bool IsTerminal(std::FILE* out) {
  return isatty(fileno(out)) != 0;
}

int ConsoleColumns(std::FILE* out) {
  winsize size{};
  if (ioctl(fileno(out), TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

int ConsoleRows(std::FILE* out) {
  winsize size{};
  if (ioctl(fileno(out), TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_row;
}

// A terminal window stays open when its program ends.
void HoldOwnConsoleAtExit() {}

std::FILE* OpenFile(const std::string& path, const char* mode) {
  return std::fopen(path.c_str(), mode);
}

std::FILE* OpenForAppending(const std::string& path, std::string* error) {
  // A FIFO or a socket would hold the station at its start (opening a FIFO for writing waits for
  // a reader) or at any line. Looked at before opening, and opened without waiting in case one
  // appears in between.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) {
    *error = "a pipe or a socket, not a file";
    return nullptr;
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) {
    *error = errno == ENXIO ? "a pipe or a socket, not a file" : std::strerror(errno);
    return nullptr;
  }
  if (::fstat(fd, &st) != 0 || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) ||
      S_ISDIR(st.st_mode)) {
    *error = S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "a pipe or a socket, not a file";
    ::close(fd);
    return nullptr;
  }
  ::fcntl(fd, F_SETFL, O_APPEND);  // writes wait as usual from here on
  std::FILE* file = ::fdopen(fd, "ab");
  if (!file) {
    *error = std::strerror(errno);
    ::close(fd);
  }
  return file;
}

std::FILE* OpenToWrite(const std::string& path, std::string* error) {
  // O_NOFOLLOW: a link at the name is refused, not followed; no O_TRUNC before the file is known.
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) {
    *error = errno == ELOOP   ? "a symbolic link; name the file itself"
             : errno == ENXIO ? "a pipe or a socket, not a file"
                              : std::strerror(errno);
    return nullptr;
  }
  struct stat st {};
  std::string refused;
  if (::fstat(fd, &st) != 0)
    refused = std::strerror(errno);
  else if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))
    refused = "a pipe or a socket, not a file";
  else if (S_ISREG(st.st_mode) && st.st_uid != ::geteuid())
    refused = "another user's file";
  else if (S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0)
    refused = std::strerror(errno);
  if (!refused.empty()) {
    *error = refused;
    ::close(fd);
    return nullptr;
  }
  ::fcntl(fd, F_SETFL, 0);  // writes wait as usual from here on
  std::FILE* file = ::fdopen(fd, "wb");
  if (!file) {
    *error = std::strerror(errno);
    ::close(fd);
  }
  return file;
}

std::FILE* CreateNewFile(const std::string& path, bool owner_only) {
  // O_EXCL with O_CREAT fails on anything at the path, a symbolic link included.
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, owner_only ? 0600 : 0644);
  if (fd < 0) return nullptr;
  std::FILE* file = ::fdopen(fd, "wb");
  if (!file) ::close(fd);
  return file;
}

bool FlushToDisk(std::FILE* file) {
  return std::fflush(file) == 0 && ::fsync(::fileno(file)) == 0;
}

std::string IsoTimeUtc(std::int64_t unix_ms) {
  const std::time_t seconds = static_cast<std::time_t>(unix_ms / 1000);
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  return FormatIsoTime(tm, static_cast<int>(unix_ms % 1000));
}

std::string HostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

std::string PathInFolder(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (!path.empty() && path.back() != '/') path += '/';
  return path.append(name);
}

std::string UserStateDir(std::string_view app) {
  // Relative values are to be ignored, as the XDG base directory rules say.
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state && state[0] == '/') return std::string(state) + "/" + std::string(app);
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/.local/state/" + std::string(app);
  return {};
}

}  // namespace vantor::platform::process
