#include "platform/time/debug_output.h"

#include <cstdio>
#include <mutex>
#include <string>

#ifdef _WIN32
#include "platform/windows/text.h"
#include "platform/windows/windows_api.h"
#endif

namespace vantor::platform {
namespace {
std::mutex process_sink_mutex;
DebugSink process_sink;
// The sink of the calling thread, if one is installed. Only its own thread touches it.
thread_local const DebugSink* t_sink = nullptr;
}  // namespace

void DebugOutput(std::string_view text) {
#ifdef _WIN32
  // The debugger gets every line, whoever else takes them.
  OutputDebugStringW(windows::WideFromUtf8Lenient(text).c_str());
#endif
  if (t_sink) {
    (*t_sink)(text);
    return;
  }
  std::lock_guard lock(process_sink_mutex);
  if (process_sink) {
    process_sink(text);
    return;
  }
#ifdef _WIN32
  // A console program (or one started with its standard error redirected) has a standard error
  // handle: the lines go there as well. A program started from the desktop has none.
  const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  if (err == nullptr || err == INVALID_HANDLE_VALUE) return;
#endif
  std::fwrite(text.data(), 1, text.size(), stderr);
}

void SetDebugSink(DebugSink sink) {
  std::lock_guard lock(process_sink_mutex);
  process_sink = std::move(sink);
}

ScopedDebugSink::ScopedDebugSink(const DebugSink* sink) : previous_(t_sink) {
  if (sink && *sink) t_sink = sink;
}

ScopedDebugSink::~ScopedDebugSink() {
  t_sink = previous_;
}

}  // namespace vantor::platform
