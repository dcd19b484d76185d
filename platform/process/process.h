// Facts about the running process, and its console.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

namespace vantor::platform::process {

// The most memory the process has held in RAM so far (peak resident set, peak working set), in
// KiB; -1 when the system cannot tell.
long long PeakMemoryKib();
// The processor time the process has used so far, its threads' user and system time together,
// in seconds; -1 when the system cannot tell.
double CpuSeconds();

// Readies `out` (stdout or stderr) for the program's text: UTF-8 everywhere, and on a terminal
// the control sequences a progress bar redraws itself with (carriage return, ESC [ K). True when
// `out` is such a terminal; false when it goes to a file or a pipe, the console cannot
// interpret the sequences, or TERM says the terminal is dumb: then write plain lines.
bool PrepareConsoleOutput(std::FILE* out);

// Whether `out` (stdout or stderr) is a terminal someone reads: false for a file, a pipe, and
// for a program started from a desktop icon or menu (on Windows a window program has no
// console at all).
bool IsTerminal(std::FILE* out);

// The width of the terminal `out` shows in, in columns; 0 when it is not a terminal or the
// system cannot tell.
int ConsoleColumns(std::FILE* out);
// The height of that terminal in rows; 0 when it is not a terminal or the system cannot tell.
int ConsoleRows(std::FILE* out);

// Keeps a console that the system opened for this process alone (a console program started
// from Explorer) open when the process ends, until the user presses a key, so its last lines
// can be read. Call once, early. Does nothing in a console shared with a shell, with input or
// output redirected, and on systems where a terminal outlives its programs.
void HoldOwnConsoleAtExit();

// Opens the file at `path` (UTF-8) as std::fopen does with `mode`, on Windows through the
// wide-character name, so a folder name beyond ASCII (a user's %LOCALAPPDATA%) opens too.
std::FILE* OpenFile(const std::string& path, const char* mode);

// Opens the file at `path` for appending in binary, making it when nothing is there; null with
// the reason in `error` otherwise. A pipe (a FIFO) or a socket is refused at once, without
// waiting for a reader: either could hold the writer for ever. (A device such as /dev/null is
// taken: it never waits.)
std::FILE* OpenForAppending(const std::string& path, std::string* error);

// Opens the file at `path` for binary writing from its start, making it when nothing is there;
// null with the reason in `error` otherwise. What is there is written over only when it is the
// user's own file: a symbolic link at `path`, another user's file, a pipe or a socket is refused,
// and nothing is cut short before that is known. (A device such as /dev/null is taken.)
std::FILE* OpenToWrite(const std::string& path, std::string* error);

// Makes a new file at `path` and opens it for binary writing; null, with errno set (EEXIST when
// something is there), when the file cannot be made. Never opens what is there already: not a
// file, and not what a symbolic link at `path` points to. `owner_only`: only the user may read
// it (mode 0600; on Windows the user's folders already are the user's own).
std::FILE* CreateNewFile(const std::string& path, bool owner_only = false);

// Makes what was written to `file` reach the disk (flush, then fsync or its equivalent), so a
// line stays whole whatever happens to the process or the machine afterwards.
bool FlushToDisk(std::FILE* file);

// A file that lines are appended to, each reaching the disk before Append returns, so that a
// process that is killed leaves every line it wrote whole (the station's log).
class LineFile {
 public:
  LineFile() = default;
  ~LineFile();
  LineFile(const LineFile&) = delete;
  LineFile& operator=(const LineFile&) = delete;

  // Opens `path` for appending (the lines there stay). False with the system's reason.
  bool Open(const std::string& path, std::string* error);
  bool IsOpen() const { return file_ != nullptr; }
  // Appends `line` and a line end. False with the system's reason.
  bool Append(const std::string& line, std::string* error);
  // Closes the file. False with the reason when what was written could not be completed.
  bool Close(std::string* error);

 private:
  std::FILE* file_ = nullptr;
};

// "2026-12-15T12:30:22.123Z" for milliseconds since 1970 (UTC).
std::string IsoTimeUtc(std::int64_t unix_ms);

// "2026-12-15T12:30:22.123Z" for a broken-down UTC time and its milliseconds.
std::string FormatIsoTime(const std::tm& tm, int ms);

// Milliseconds since 1970 (UTC) now.
std::int64_t UnixMsNow();

// The path of `name` in the folder `folder`, with the system's separator between them, not
// doubled when `folder` ends in one ('/' on Windows too).
std::string PathInFolder(std::string_view folder, std::string_view name);

// This machine's name as the network knows it; "" when the system cannot tell.
std::string HostName();

// The folder where `app` keeps the user's state (logs, history), not made here:
// `$XDG_STATE_HOME/app`, else `$HOME/.local/state/app` on Linux; `%LOCALAPPDATA%\app` on
// Windows. "" when the system names no such folder (an environment without those variables).
std::string UserStateDir(std::string_view app);

}  // namespace vantor::platform::process
