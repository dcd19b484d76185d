/*
 * Puts a time limit on each blocking read of a wrapped handle. Read() posts a deadline and a read
 * number under the mutex, then blocks in the inner handle with the mutex free, while Watch() waits
 * on its own thread for the read to end or the deadline to pass. On a timeout Watch() sets the
 * flag shared with the backend and cancels the inner handle.
 */
#include "platform/hid/read_limit.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace vantor::platform::hid {
namespace {

// Each handle has a watchdog thread, started with its first read. A read arms it with a
// deadline; the watchdog cancels the inner handle if the same read is still blocked then.
class ReadLimitHandle final : public ForwardingHandle {
 public:
  ReadLimitHandle(std::unique_ptr<Handle> inner, std::chrono::milliseconds limit,
                  std::shared_ptr<std::atomic<bool>> expired)
      : ForwardingHandle(std::move(inner)), limit_(limit), expired_(std::move(expired)) {}

  ~ReadLimitHandle() override {
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
    }
    cv_.notify_all();
    // Joined in this body because the watchdog uses inner(), which belongs to the base class and
    // is destroyed after it.
    if (watchdog_.joinable()) watchdog_.join();
  }

  bool Read(std::span<std::uint8_t> buf) override {
    {
      std::lock_guard lock(mutex_);
      if (!watchdog_.joinable()) watchdog_ = std::thread([this] { Watch(); });
      ++read_;
      deadline_ = std::chrono::steady_clock::now() + limit_;
      reading_ = true;
    }
    cv_.notify_all();
    const bool ok = inner().Read(buf);
    {
      std::lock_guard lock(mutex_);
      reading_ = false;
    }
    cv_.notify_all();
    return ok;
  }

 private:
  void Watch() {
    std::unique_lock lock(mutex_);
    while (!closing_) {
      if (!reading_) {
        cv_.wait(lock);
        continue;
      }
      const std::uint64_t read = read_;
      // If read 3 ends and read 4 starts before the watchdog wakes, reading_ is true again, and
      // only the number shows that the old deadline no longer applies.
      if (cv_.wait_until(lock, deadline_, [&] { return closing_ || !reading_ || read_ != read; }))
        continue;
      // Set before the cancel, so that whoever sees the read fail finds the reason already there.
      expired_->store(true);
      inner().Cancel();
      // Disarms the watchdog, which would otherwise find the deadline past and cancel again at
      // once.
      reading_ = false;
    }
  }

  const std::chrono::milliseconds limit_;
  std::shared_ptr<std::atomic<bool>> expired_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool closing_ = false;
  bool reading_ = false;
  std::uint64_t read_ = 0;
  std::chrono::steady_clock::time_point deadline_;
  std::thread watchdog_;
};

}  // namespace

ReadLimitBackend::ReadLimitBackend(Backend& inner, std::chrono::milliseconds limit)
    : ForwardingBackend(inner), limit_(limit) {}

std::unique_ptr<Handle> ReadLimitBackend::Open(const std::string& path, OpenFailure* why) {
  auto handle = inner().Open(path, why);
  if (!handle) return nullptr;
  return std::make_unique<ReadLimitHandle>(std::move(handle), limit_, expired_);
}

}  // namespace vantor::platform::hid
