// Stands in for the arrival and removal notifications of a backend that cannot give them: the
// interfaces are listed, and what appeared or disappeared since the previous listing is
// delivered as arrivals and removals. Used by the dialog and by vantor-flash alike.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/hid/hid.h"

namespace vantor::platform::hid {

class ListingWatch final : public Watch {
 public:
  // Takes the first listing, the baseline, before it returns; later listings are taken by
  // Poll(), or, with a `period`, also by a thread of the watch's own every period.
  ListingWatch(Backend& backend, ChangeCallback callback,
               std::chrono::milliseconds period = std::chrono::milliseconds(0));
  ~ListingWatch() override;
  ListingWatch(const ListingWatch&) = delete;
  ListingWatch& operator=(const ListingWatch&) = delete;

  // Lists the interfaces now and delivers the changes since the previous listing: removals
  // first, then arrivals, each in listing order. A failed listing delivers nothing (the next
  // one is compared with the last that worked).
  void Poll();

 private:
  void Run();

  Backend& backend_;
  const ChangeCallback callback_;
  const std::chrono::milliseconds period_;
  std::mutex poll_mutex_;              // one listing at a time
  std::vector<std::string> previous_;  // guarded by poll_mutex_
  std::mutex mutex_;
  std::condition_variable cv_;
  bool stop_ = false;  // guarded by mutex_
  std::thread thread_;
};

// The debug line that says a backend gave no watch (`why`) and the interfaces are listed every
// `period` instead.
std::string ListingInsteadText(const std::string& why, std::chrono::milliseconds period);

// The backend's own watch, or, when it can give none, a ListingWatch that lists every
// `period`; the debug output says why and how often. nullptr only when neither can be had
// (then `why` says so).
std::unique_ptr<Watch> WatchOrList(Backend& backend, ChangeCallback callback,
                                   std::chrono::milliseconds period, std::string* why = nullptr);

}  // namespace vantor::platform::hid
