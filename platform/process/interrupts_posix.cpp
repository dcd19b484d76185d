// POSIX: signals are blocked in every thread and taken by one thread with sigwait, so no other
// thread's system call is ever interrupted and the handler may do anything.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "platform/process/interrupts.h"

namespace vantor::platform::process {

void KeepRunningOnClosedPipe() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}

struct InterruptWatch::State {
  sigset_t set{};
  sigset_t old_mask{};
  std::atomic<bool> stopping{false};
  std::thread thread;
};

InterruptWatch::InterruptWatch(std::function<bool(int)> on_interrupt)
    : state_(std::make_unique<State>()) {
  sigemptyset(&state_->set);
  sigaddset(&state_->set, SIGINT);
  sigaddset(&state_->set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &state_->set, &state_->old_mask);
  State* s = state_.get();
  s->thread = std::thread([s, on_interrupt = std::move(on_interrupt)] {
    bool taken = true;  // whether the program takes the next request itself
    for (;;) {
      int signal = 0;
      if (sigwait(&s->set, &signal) != 0) continue;
      if (s->stopping.load()) return;
      if (!taken) std::_Exit(128 + signal);
      taken = on_interrupt(signal);
    }
  });
}

InterruptWatch::~InterruptWatch() {
  state_->stopping = true;
  pthread_kill(state_->thread.native_handle(), SIGINT);
  state_->thread.join();
  // A request that came in meanwhile stays pending while the signals are blocked: the process
  // is ending its job anyway.
}

}  // namespace vantor::platform::process
