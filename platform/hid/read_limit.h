// A time limit on reads: wraps a backend so that a read which gets nothing for that long
// cancels its handle, and so fails, as a removed device would. The engine stays unchanged: it
// sees a failed read and ends the job with FAIL; the caller asks Expired() to say why.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>

#include "platform/hid/forwarding.h"

namespace vantor::platform::hid {

class ReadLimitBackend final : public ForwardingBackend {
 public:
  ReadLimitBackend(Backend& inner, std::chrono::milliseconds limit);

  std::unique_ptr<Handle> Open(const std::string& path, OpenFailure* why) override;

  // Whether a read was cut off by the limit.
  bool Expired() const { return expired_->load(); }
  std::chrono::milliseconds limit() const { return limit_; }

 private:
  std::chrono::milliseconds limit_;
  std::shared_ptr<std::atomic<bool>> expired_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace vantor::platform::hid
