/*
 * Simulates time without waiting: a delay or sleep adds its length to a counter, is logged and
 * returns at once. Both go through Record, while Advance moves the counter with no log entry or
 * hook call. One mutex guards the counter, the log and the hook.
 */
#include "platform/time/virtual_clock.h"

namespace vantor::platform {

std::uint64_t VirtualClock::NowNs() {
  std::lock_guard lock(mutex_);
  return now_ns_;
}

bool VirtualClock::DelayMs(std::uint32_t ms, const std::atomic<bool>* abort) {
  if (abort && abort->load()) return false;
  Record(Kind::kDelay, ms);
  return true;
}

void VirtualClock::SleepMs(std::uint32_t ms) {
  Record(Kind::kSleep, ms);
}

void VirtualClock::Advance(std::uint64_t ns) {
  std::lock_guard lock(mutex_);
  now_ns_ += ns;
}

void VirtualClock::Record(Kind kind, std::uint32_t ms) {
  std::function<void(const Pause&)> hook;
  {
    std::lock_guard lock(mutex_);
    now_ns_ += std::uint64_t{ms} * 1'000'000u;
    pauses_.push_back({kind, ms});
    // Copied so that the call below runs unlocked: a hook calling NowNs or Advance would otherwise
    // lock mutex_ twice on one thread.
    hook = hook_;
  }
  if (hook) hook({kind, ms});
}

std::vector<VirtualClock::Pause> VirtualClock::Pauses() const {
  std::lock_guard lock(mutex_);
  return pauses_;
}

std::vector<std::uint32_t> VirtualClock::Delays() const {
  std::lock_guard lock(mutex_);
  std::vector<std::uint32_t> out;
  for (const Pause& p : pauses_)
    if (p.kind == Kind::kDelay) out.push_back(p.ms);
  return out;
}

void VirtualClock::OnPause(std::function<void(const Pause&)> hook) {
  std::lock_guard lock(mutex_);
  hook_ = std::move(hook);
}

}  // namespace vantor::platform
