// The parts of process.h that are the same on every system.
#include "platform/process/process.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace vantor::platform::process {

std::string FormatIsoTime(const std::tm& tm, int ms) {
  // Seven ints of up to 11 characters, seven separators and the terminator make 85, which fits. tm
  // counts years from 1900 and months from 0, so 126 and 11 print as 2026-12.
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
  return text;
}

std::int64_t UnixMsNow() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

LineFile::~LineFile() {
  if (file_) std::fclose(file_);
}

bool LineFile::Open(const std::string& path, std::string* error) {
  // Appended, in binary: lines end in \n on every system, earlier lines stay.
  std::string why;
  file_ = OpenForAppending(path, &why);
  // The reason goes through a local string, so callers may pass a null `error`.
  if (!file_ && error) *error = why;
  return file_ != nullptr;
}

bool LineFile::Append(const std::string& line, std::string* error) {
  if (!file_) return false;
  const std::string whole = line + "\n";
  // Cleared first, so that an older error is not reported as this one's; if it is still 0 after a
  // failure, the text is "write error".
  errno = 0;
  const bool ok =
      std::fwrite(whole.data(), 1, whole.size(), file_) == whole.size() && FlushToDisk(file_);
  if (ok) return true;
  // Saved before clearerr and strerror can change it.
  const int err = errno;
  std::clearerr(file_);
  if (error) *error = err ? std::strerror(err) : "write error";
  return false;
}

bool LineFile::Close(std::string* error) {
  if (!file_) return true;
  errno = 0;
  const bool ok = std::fclose(file_) == 0;
  // Dropped even when fclose fails, because the stream is gone either way and the destructor must
  // not close it again.
  file_ = nullptr;
  if (!ok && error) *error = errno ? std::strerror(errno) : "write error";
  return ok;
}

}  // namespace vantor::platform::process
