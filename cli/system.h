// The few services of the operating system that vantor-flash uses beyond the standard library:
// a closed output pipe, and Ctrl-C. One implementation file
// per system (system_posix.cpp, system_windows.cpp).
#pragma once

#include <cstdio>
#include <functional>
#include <memory>

namespace vantor::cli {

// Writing to a closed pipe fails with an error instead of ending the process.
void KeepRunningOnClosedPipe();

// Delivers Ctrl-C (SIGINT) and termination requests (SIGTERM; on Windows Ctrl-Break and closing
// the console) to `on_interrupt` on a thread of its own, with the signal number. A second
// request ends the process at once with 128 + the signal number. Construct it before any other
// thread starts, so that no other thread is interrupted by the signal.
class InterruptWatch {
 public:
  explicit InterruptWatch(std::function<void(int signal)> on_interrupt);
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace vantor::cli
