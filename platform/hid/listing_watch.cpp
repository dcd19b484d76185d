/*
 * Finds device changes by comparing each listing of the interfaces with the one before. The
 * constructor stores a baseline, Poll() delivers the differences and makes the newest listing the
 * next baseline, and Run() repeats that on the watch's own thread until the destructor stops it.
 * WatchOrList() turns to this only when the backend gives no watch.
 */
#include "platform/hid/listing_watch.h"

#include <set>
#include <system_error>

#include "platform/time/debug_output.h"

namespace vantor::platform::hid {

// A first listing that fails counts as empty, so the next one that works delivers each interface
// it holds as an arrival.
ListingWatch::ListingWatch(Backend& backend, ChangeCallback callback,
                           std::chrono::milliseconds period)
    : backend_(backend),
      callback_(std::move(callback)),
      period_(period),
      previous_(backend.ListInterfaces().value_or(std::vector<std::string>{})) {
  // Last: the thread starts once everything above is ready.
  if (period_.count() > 0) thread_ = std::thread([this] { Run(); });
}

ListingWatch::~ListingWatch() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  cv_.notify_all();
  // Waits for a Poll() still running on the thread, so the callback must not destroy the watch
  // from there.
  if (thread_.joinable()) thread_.join();
}

void ListingWatch::Run() {
  std::unique_lock lock(mutex_);
  while (!cv_.wait_for(lock, period_, [this] { return stop_; })) {
    // Released so that the destructor can set stop_ while a listing or callback is running.
    lock.unlock();
    Poll();
    lock.lock();
  }
}

void ListingWatch::Poll() {
  std::lock_guard lock(poll_mutex_);
  auto now = backend_.ListInterfaces();
  if (!now) return;
  // The callback runs under poll_mutex_ and must not call Poll(). With A, B before and B, C now, A
  // is removed, then C arrives.
  const std::set<std::string> before(previous_.begin(), previous_.end());
  const std::set<std::string> after(now->begin(), now->end());
  for (const std::string& path : previous_)
    if (!after.contains(path)) callback_(Change::kRemoval, path);
  for (const std::string& path : *now)
    if (!before.contains(path)) callback_(Change::kArrival, path);
  previous_ = std::move(*now);
}

std::string ListingInsteadText(const std::string& why, std::chrono::milliseconds period) {
  return "no notifications of HID arrivals and removals (" +
         (why.empty() ? std::string("no reason given") : why) + "): listing the interfaces every " +
         std::to_string(period.count()) + " ms instead\n";
}

std::unique_ptr<Watch> WatchOrList(Backend& backend, ChangeCallback callback,
                                   std::chrono::milliseconds period, std::string* why) {
  std::string no_watch;
  if (auto watch = backend.WatchChanges(callback, &no_watch)) return watch;
  DebugOutput(ListingInsteadText(no_watch, period));
  try {
    return std::make_unique<ListingWatch>(backend, std::move(callback), period);
  } catch (const std::system_error& e) {
    DebugOutput(std::string("no thread for listing the HID interfaces either: ") + e.what() + "\n");
    if (why) *why = no_watch + "; no thread for listing either";
    return nullptr;
  }
}

}  // namespace vantor::platform::hid
