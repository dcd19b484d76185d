/*
 * Narrows another backend's listing to a single path or a single port. Each listing is fetched
 * from the inner backend and filtered, with ports resolved through PortOf. While a path is set, a
 * match also teaches the port, which FollowPort then relies on, so a listing must have found the
 * path first.
 */
#include "device/port_backend.h"

#include <algorithm>

namespace vantor::device {

bool SamePath(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

std::unique_ptr<PortBackend> PortBackend::OnlyPath(platform::hid::Backend& inner,
                                                   std::string path) {
  auto backend = std::make_unique<PortBackend>(inner, std::string());
  backend->only_path_ = std::move(path);
  return backend;
}

void PortBackend::FollowPort() {
  std::lock_guard lock(mutex_);
  only_path_.clear();
}

std::optional<std::vector<std::string>> PortBackend::ListInterfaces() {
  auto list = inner().ListInterfaces();
  // No list at all is passed on as such, distinct from an empty list, which means nothing matched.
  if (!list) return list;
  std::string only;
  std::string port;
  {
    // Copies are taken because PortOf locks the same non-recursive mutex; holding it through the
    // loop would deadlock.
    std::lock_guard lock(mutex_);
    only = only_path_;
    port = port_;
  }
  std::vector<std::string> mine;
  for (std::string& path : *list) {
    if (only.empty() ? SamePath(PortOf(path), port) : SamePath(path, only)) {
      if (!only.empty() && port.empty()) {
        // Asked while the interface is there; the controller comes back there after a switch.
        std::string learnt = PortOf(path);
        std::lock_guard lock(mutex_);
        port_ = std::move(learnt);
      }
      mine.push_back(std::move(path));
    }
  }
  return mine;
}

void PortBackend::Adopt(std::string path) {
  std::lock_guard lock(mutex_);
  adopted_ = std::move(path);
}

std::string PortBackend::PortOf(const std::string& path) {
  {
    std::lock_guard lock(mutex_);
    // Any spelling of the adopted interface's path: Windows lists it in one case and notifies it
    // in another.
    if (!adopted_.empty() && SamePath(path, adopted_)) return port_;
    // The first answer is kept for good, even an empty one, under the exact spelling asked.
    if (const auto it = ports_.find(path); it != ports_.end()) return it->second;
  }
  std::string port = inner().PortOf(path);
  std::lock_guard lock(mutex_);
  ports_.emplace(path, port);
  return port;
}

}  // namespace vantor::device
