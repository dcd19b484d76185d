// A clock for tests: time moves only when someone waits, and every wait is recorded.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/time/clock.h"

namespace vantor::platform {

class VirtualClock final : public Clock {
 public:
  enum class Kind { kDelay, kSleep };
  struct Pause {
    Kind kind;
    std::uint32_t ms;
  };

  std::uint64_t NowNs() override;
  bool DelayMs(std::uint32_t ms, const std::atomic<bool>* abort) override;
  void SleepMs(std::uint32_t ms) override;

  // Every pause taken so far, in order.
  std::vector<Pause> Pauses() const;
  // Only the busy-wait pauses, in milliseconds.
  std::vector<std::uint32_t> Delays() const;
  void Advance(std::uint64_t ns);
  // Called (outside the lock) after each pause; lets a test act at a given moment.
  void OnPause(std::function<void(const Pause&)> hook);

 private:
  void Record(Kind kind, std::uint32_t ms);

  mutable std::mutex mutex_;
  std::uint64_t now_ns_ = 0;
  std::vector<Pause> pauses_;
  std::function<void(const Pause&)> hook_;
};

}  // namespace vantor::platform
