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
std::mutex g_sink_mutex;
std::function<void(std::string_view)> g_sink;
}  // namespace

void DebugOutput(std::string_view text) {
  std::lock_guard lock(g_sink_mutex);
#ifdef _WIN32
  // The debugger gets every line, whoever else takes them.
  OutputDebugStringW(windows::WideFromUtf8Lenient(text).c_str());
#endif
  if (g_sink) {
    g_sink(text);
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

void SetDebugSink(std::function<void(std::string_view)> sink) {
  std::lock_guard lock(g_sink_mutex);
  g_sink = std::move(sink);
}

}  // namespace vantor::platform
