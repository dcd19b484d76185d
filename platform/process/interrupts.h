// What a terminal program needs of the operating system about ending: a closed output pipe that
// must not end the process, and Ctrl-C and termination requests delivered as calls. One
// implementation file per system (interrupts_posix.cpp, interrupts_windows.cpp).
#pragma once

#include <cstdio>
#include <functional>
#include <memory>

namespace vantor::platform::process {

// Writing to a closed pipe fails with an error instead of ending the process.
void KeepRunningOnClosedPipe();

// Delivers Ctrl-C (SIGINT) and termination requests (SIGTERM; on Windows Ctrl-Break and closing
// the console) to `on_interrupt` on a thread of its own, with the signal number. It returns
// whether the program still takes the next request itself (a station whose first Ctrl-C only
// stops taking controllers cancels its jobs at the second). Once it returned false, the next
// request ends the process at once with 128 + the signal number: a user who insists gets the
// terminal back even from a job that does not stop. Construct it before any other thread
// starts, so that no other thread is interrupted by the signal.
class InterruptWatch {
 public:
  explicit InterruptWatch(std::function<bool(int signal)> on_interrupt);
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace vantor::platform::process
