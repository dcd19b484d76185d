#include "platform/ui/message_queue.h"

#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "platform/time/debug_output.h"

namespace vantor::platform::ui {
namespace {

// Stands in for a watch the backend cannot give: lists the interfaces every period and reports
// what came and went since the previous listing. A failed listing is skipped (the next one is
// compared with the last that worked).
class ListingWatch final : public hid::Watch {
 public:
  ListingWatch(hid::Backend& backend, hid::ChangeCallback callback,
               std::chrono::milliseconds period)
      : backend_(backend),
        callback_(std::move(callback)),
        period_(period),
        previous_(backend.ListInterfaces().value_or(std::vector<std::string>{})),
        thread_([this] { Run(); }) {}

  ~ListingWatch() override {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

 private:
  void Run() {
    std::unique_lock lock(mutex_);
    while (!cv_.wait_for(lock, period_, [this] { return stop_; })) {
      lock.unlock();
      if (auto now = backend_.ListInterfaces()) Compare(std::move(*now));
      lock.lock();
    }
  }

  // Removals first, then arrivals, each in listing order.
  void Compare(std::vector<std::string> now) {
    const std::set<std::string> before(previous_.begin(), previous_.end());
    const std::set<std::string> after(now.begin(), now.end());
    for (const std::string& path : previous_)
      if (!after.contains(path)) callback_(hid::Change::kRemoval, path);
    for (const std::string& path : now)
      if (!before.contains(path)) callback_(hid::Change::kArrival, path);
    previous_ = std::move(now);
  }

  hid::Backend& backend_;
  const hid::ChangeCallback callback_;
  const std::chrono::milliseconds period_;
  std::vector<std::string> previous_;  // the listing thread's only, after construction
  std::mutex mutex_;
  std::condition_variable cv_;
  bool stop_ = false;   // guarded by mutex_
  std::thread thread_;  // last: starts once everything above is ready
};

}  // namespace

void MessageQueue::BindToCurrentThread() {
  std::lock_guard lock(mutex_);
  ui_thread_ = std::this_thread::get_id();
}

bool MessageQueue::OnUiThread() const {
  std::lock_guard lock(mutex_);
  return ui_thread_ == std::this_thread::get_id();
}

bool MessageQueue::Send(std::function<void()> fn) {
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
  if (!item) {
    fn();
    return true;
  }
  cv_.notify_all();
  if (wake_) wake_();
  std::unique_lock lock(mutex_);
  cv_.wait(lock, [&] { return item->done; });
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
    const DeviceEvent ev{change == hid::Change::kArrival ? kDeviceArrival : kDeviceRemoveComplete,
                         kDeviceTypeInterface, path};
    queue.Post([alive, &handler, ev] {
      if (alive->load()) handler.OnDeviceChange(ev);
    });
  };
  std::string why;
  if (auto watch = backend.WatchChanges(deliver, &why)) return watch;
  DebugOutput("no notifications of HID arrivals and removals (" +
              (why.empty() ? std::string("no reason given") : why) +
              "): listing the interfaces every " + std::to_string(listing_period.count()) +
              " ms instead\n");
  try {
    return std::make_unique<ListingWatch>(backend, std::move(deliver), listing_period);
  } catch (const std::system_error& e) {
    DebugOutput(std::string("no thread for listing the HID interfaces either: ") + e.what() + "\n");
    return nullptr;
  }
}

}  // namespace vantor::platform::ui
