// The bases of every backend and handle that wrap another (recording, read limit, one port only,
// trace): each call goes on to the inner one unless the wrapper overrides it, so a wrapper that
// adds a call to the interface cannot forget to pass it on.
#pragma once

#include <memory>
#include <span>

#include "platform/hid/hid.h"

namespace vantor::platform::hid {

class ForwardingHandle : public Handle {
 public:
  explicit ForwardingHandle(std::unique_ptr<Handle> inner) : inner_(std::move(inner)) {}

  bool GetAttributes(Attributes& out) override { return inner_->GetAttributes(out); }
  bool GetCaps(Caps& out) override { return inner_->GetCaps(out); }
  bool Write(std::span<const std::uint8_t> data) override { return inner_->Write(data); }
  bool Read(std::span<std::uint8_t> buf) override { return inner_->Read(buf); }
  void Cancel() override { inner_->Cancel(); }

 protected:
  Handle& inner() { return *inner_; }

 private:
  std::unique_ptr<Handle> inner_;
};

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
