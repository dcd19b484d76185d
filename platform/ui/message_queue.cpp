/*
 * Passes work to one user-interface thread through a locked queue. Send and Post append items,
 * RunOne takes them off in order and runs them with the lock released, and a sender sleeps until
 * its item is marked done. The single condition variable serves both senders and the loop, so
 * wake-ups go to all and each waiter checks its own condition. Closing empties the queue and
 * refuses new items.
 */
#include "platform/ui/message_queue.h"

#include "platform/hid/listing_watch.h"

namespace vantor::platform::ui {

void MessageQueue::BindToCurrentThread() {
  std::lock_guard lock(mutex_);
  ui_thread_ = std::this_thread::get_id();
}

bool MessageQueue::OnUiThread() const {
  std::lock_guard lock(mutex_);
  return ui_thread_ == std::this_thread::get_id();
}

bool MessageQueue::Send(std::function<void()> fn) {
  // Shared by the sender and the queue, so the flags stay readable after RunOne has taken the item
  // off.
  auto item = std::make_shared<Item>();
  {
    std::lock_guard lock(mutex_);
    if (ui_thread_ == std::this_thread::get_id()) {
      // A message sent on the user-interface thread itself runs at once, like a call.
      item.reset();
    } else {
      if (closing_) return false;
      item->fn = std::move(fn);
      item->waited = true;
      items_.push_back(item);
    }
  }
  // fn is called outside the lock, so it may itself send or post.
  if (!item) {
    fn();
    return true;
  }
  cv_.notify_all();
  if (wake_) wake_();
  std::unique_lock lock(mutex_);
  cv_.wait(lock, [&] { return item->done; });
  // False when BeginClosing dropped the item: it is done but never ran.
  return item->ran;
}

void MessageQueue::Post(std::function<void()> fn) {
  {
    std::lock_guard lock(mutex_);
    if (closing_) return;
    auto item = std::make_shared<Item>();
    item->fn = std::move(fn);
    items_.push_back(std::move(item));
  }
  cv_.notify_all();
  if (wake_) wake_();
}

int MessageQueue::RunPending() {
  // Also counts messages queued by the work it runs, since it goes on until the queue is empty.
  int ran = 0;
  while (RunOne()) ++ran;
  return ran;
}

bool MessageQueue::RunOne() {
  std::shared_ptr<Item> item;
  {
    std::lock_guard lock(mutex_);
    if (items_.empty()) return false;
    item = std::move(items_.front());
    items_.pop_front();
  }
  item->fn();
  {
    std::lock_guard lock(mutex_);
    item->ran = true;
    item->done = true;
  }
  if (item->waited) cv_.notify_all();
  return true;
}

void MessageQueue::WaitForWork(const std::function<bool()>& predicate) {
  std::unique_lock lock(mutex_);
  // The predicate reads atomics only; whoever changes what it looks at calls Notify, which
  // takes the lock first, so no wake-up is lost.
  cv_.wait(lock, [&] { return !items_.empty() || predicate(); });
}

void MessageQueue::Notify() {
  { std::lock_guard lock(mutex_); }
  cv_.notify_all();
}

bool MessageQueue::Empty() const {
  std::lock_guard lock(mutex_);
  return items_.empty();
}

void MessageQueue::BeginClosing() {
  // Declared outside the locked block, so the dropped functions are destroyed after the lock is
  // released. An item already running is not among them, and its sender waits for it to finish.
  std::deque<std::shared_ptr<Item>> dropped;
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
    dropped.swap(items_);
    for (auto& item : dropped) item->done = true;
  }
  cv_.notify_all();
}

bool MessageQueue::Closing() const {
  std::lock_guard lock(mutex_);
  return closing_;
}

std::unique_ptr<hid::Watch> DeliverDeviceChanges(hid::Backend& backend, MessageQueue& queue,
                                                 std::shared_ptr<std::atomic<bool>> alive,
                                                 DialogHandler& handler,
                                                 std::chrono::milliseconds listing_period) {
  auto deliver = [&queue, alive, &handler](hid::Change change, const std::string& path) {
    const DeviceEvent ev{
        change == hid::Change::kArrival ? DeviceChange::kArrival : DeviceChange::kRemoval, true,
        path};
    queue.Post([alive, &handler, ev] {
      // Checked when the message runs, not when it is posted, because the handler may have gone in
      // between.
      if (alive->load()) handler.OnDeviceChange(ev);
    });
  };
  return hid::WatchOrList(backend, std::move(deliver), listing_period);
}

}  // namespace vantor::platform::ui
