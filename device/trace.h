// What -v shows of a job beyond the debug output: the interfaces looked at, the one the job
// talks to, and each step of the exchange (commands sent, replies read, the version, the image
// data), told as it happens. Consecutive reports of one kind make one line with their number.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "platform/hid/forwarding.h"

namespace vantor::device {

class TraceBackend final : public platform::hid::ForwardingBackend {
 public:
  // `say` gets one line at a time, without its line feed, from whichever thread makes the call.
  // Paths and the system's words are in it as they came: whoever prints a line escapes it.
  TraceBackend(platform::hid::Backend& inner, std::function<void(const std::string&)> say);

  std::unique_ptr<platform::hid::Handle> Open(const std::string& path,
                                              platform::hid::OpenFailure* why) override;

  // Says `line` once: a line said before is not said again (the search looks at every
  // interface up to 21 times).
  void SayOnce(const std::string& line);
  void Say(const std::string& line);

 private:
  std::function<void(const std::string&)> say_;
  std::mutex mutex_;
  std::set<std::string> said_;
};

}  // namespace vantor::device
