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
  std::function<void(int)> on_interrupt;
  int requests = 0;
};

namespace {

std::mutex g_mutex;
InterruptWatch::State* g_state = nullptr;

BOOL WINAPI OnConsoleControl(DWORD type) {
  const int signal = (type == CTRL_C_EVENT) ? SIGINT : SIGTERM;
  std::function<void(int)> call;
  {
    std::lock_guard lock(g_mutex);
    if (!g_state) return FALSE;
    if (++g_state->requests > 1) std::_Exit(128 + signal);
    call = g_state->on_interrupt;
  }
  call(signal);
  // Closing the console ends the process once this returns; give the job its cancel first.
  return TRUE;
}

}  // namespace

InterruptWatch::InterruptWatch(std::function<void(int)> on_interrupt)
    : state_(std::make_unique<State>()) {
  state_->on_interrupt = std::move(on_interrupt);
  {
    std::lock_guard lock(g_mutex);
    g_state = state_.get();
  }
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

InterruptWatch::~InterruptWatch() {
  SetConsoleCtrlHandler(OnConsoleControl, FALSE);
  std::lock_guard lock(g_mutex);
  g_state = nullptr;
}

}  // namespace vantor::platform::process
