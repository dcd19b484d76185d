// Diagnostics for developers: on Windows the debugger output always, and standard error where the
// program has one; standard error elsewhere. A sink set by the program replaces standard error;
// a sink installed on one thread takes that thread's lines instead, so each job running on its
// own thread keeps its own lines. Users never see these lines; they carry the context of a
// failure.
#pragma once

#include <functional>
#include <string_view>

namespace vantor::platform {

using DebugSink = std::function<void(std::string_view)>;

// Writes one diagnostic text (callers end it with a line feed).
void DebugOutput(std::string_view text);

// Replaces where diagnostics of every thread without a sink of its own go besides the debugger
// (tests capture them, a program may drop them); an empty function restores the default.
void SetDebugSink(DebugSink sink);

// Sends the calling thread's diagnostics to `sink` for the lifetime of this object (the sink
// before it comes back afterwards); an empty sink leaves the thread on the process-wide one.
// Create and destroy it on the same thread. The sink is called on the writing thread.
class ScopedDebugSink {
 public:
  explicit ScopedDebugSink(const DebugSink* sink);
  ~ScopedDebugSink();
  ScopedDebugSink(const ScopedDebugSink&) = delete;
  ScopedDebugSink& operator=(const ScopedDebugSink&) = delete;

 private:
  const DebugSink* previous_;
};

}  // namespace vantor::platform
