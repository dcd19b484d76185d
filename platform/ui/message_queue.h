// The queue of messages for one user-interface thread: work sent from other threads (the
// sender waits until it was carried out) or posted (nobody waits). A backend wakes its loop
// through the hook and drains the queue on the user-interface thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/ui/dialog.h"

namespace vantor::platform::ui {

class MessageQueue {
 public:
  // `wake` is called (from any thread, no lock held) after a message was queued.
  explicit MessageQueue(std::function<void()> wake = {}) : wake_(std::move(wake)) {}
  MessageQueue(const MessageQueue&) = delete;
  MessageQueue& operator=(const MessageQueue&) = delete;

  // Makes the calling thread the user-interface thread of this queue.
  void BindToCurrentThread();
  bool OnUiThread() const;

  // Runs fn on the user-interface thread and waits for it. True when it ran; false when the
  // queue is closing (fn was not run).
  bool Send(std::function<void()> fn);
  // Queues fn without waiting; dropped when closing.
  void Post(std::function<void()> fn);

  // User-interface thread: carries out every queued message. Returns how many ran.
  int RunPending();
  // User-interface thread: carries out the oldest queued message, if any.
  bool RunOne();
  // Waits until a message is queued or `predicate` holds (checked after every wake-up of
  // Notify), whichever comes first.
  void WaitForWork(const std::function<bool()>& predicate);
  // Wakes WaitForWork so it re-checks its predicate.
  void Notify();
  bool Empty() const;

  // From now on senders are answered at once; waiting senders are released now.
  void BeginClosing();
  bool Closing() const;

 private:
  struct Item {
    std::function<void()> fn;
    bool waited = false;
    bool done = false;
    bool ran = false;
  };

  mutable std::mutex mutex_;
  std::condition_variable cv_;  // senders wait for `done`; the loop waits for work
  std::deque<std::shared_ptr<Item>> items_;
  std::thread::id ui_thread_;
  bool closing_ = false;
  std::function<void()> wake_;
};

// Delivers the HID backend's arrivals and removals to `handler` on the thread that serves
// `queue`, for as long as `alive` holds. When the backend can give no watch, the debug output
// says why and the interfaces are listed every `listing_period` instead (on a thread of the
// returned watch): what appeared or disappeared since the previous listing is delivered as the
// same arrivals and removals. The first listing is taken before this returns.
std::unique_ptr<hid::Watch> DeliverDeviceChanges(
    hid::Backend& backend, MessageQueue& queue, std::shared_ptr<std::atomic<bool>> alive,
    DialogHandler& handler, std::chrono::milliseconds listing_period = std::chrono::seconds(1));

}  // namespace vantor::platform::ui
