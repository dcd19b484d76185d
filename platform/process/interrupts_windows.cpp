// Windows: the console calls the control handler on a thread of its own.
#include <io.h>

#include <csignal>
#include <cstdlib>
#include <mutex>

#include "platform/process/interrupts.h"
#include "platform/windows/windows_api.h"

namespace vantor::platform::process {

void KeepRunningOnClosedPipe() {
  // Writing to a closed pipe fails with an error on Windows; nothing ends the process.
}

struct InterruptWatch::State {
  std::function<bool(int)> on_interrupt;
  bool taken = true;  // whether the program takes the next request itself
};

namespace {

std::mutex watch_mutex;
InterruptWatch::State* watching = nullptr;

BOOL WINAPI OnConsoleControl(DWORD type) {
  const int signal = (type == CTRL_C_EVENT) ? SIGINT : SIGTERM;
  // The console calls each handler on a new thread: one request at a time.
  static std::mutex calls;
  std::lock_guard one(calls);
  std::function<bool(int)> call;
  {
    std::lock_guard lock(watch_mutex);
    if (!watching) return FALSE;
    if (!watching->taken) std::_Exit(128 + signal);
    call = watching->on_interrupt;
  }
  const bool taken = call(signal);
  {
    std::lock_guard lock(watch_mutex);
    if (watching) watching->taken = taken;
  }
  // Closing the console ends the process once this returns; give the job its cancel first.
  return TRUE;
}

}  // namespace

InterruptWatch::InterruptWatch(std::function<bool(int)> on_interrupt)
    : state_(std::make_unique<State>()) {
  state_->on_interrupt = std::move(on_interrupt);
  {
    std::lock_guard lock(watch_mutex);
    watching = state_.get();
  }
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

InterruptWatch::~InterruptWatch() {
  SetConsoleCtrlHandler(OnConsoleControl, FALSE);
  std::lock_guard lock(watch_mutex);
  watching = nullptr;
}

}  // namespace vantor::platform::process
