// The base of every backend that wraps another (recording, read limit, one port only, trace):
// each call goes on to the inner backend unless the wrapper overrides it, so a wrapper that adds
// a call to the interface cannot forget to pass it on.
#pragma once

#include "platform/hid/hid.h"

namespace vantor::platform::hid {

class ForwardingBackend : public Backend {
 public:
  explicit ForwardingBackend(Backend& inner) : inner_(inner) {}

  std::optional<std::vector<std::string>> ListInterfaces() override {
    return inner_.ListInterfaces();
  }
  std::unique_ptr<Handle> Open(const std::string& path, OpenFailure* why = nullptr) override {
    return inner_.Open(path, why);
  }
  std::unique_ptr<Watch> WatchChanges(ChangeCallback callback,
                                      std::string* why = nullptr) override {
    return inner_.WatchChanges(std::move(callback), why);
  }
  std::string PortOf(const std::string& path) override { return inner_.PortOf(path); }

 protected:
  Backend& inner() { return inner_; }

 private:
  Backend& inner_;
};

}  // namespace vantor::platform::hid
