// The interfaces at one port only: listing leaves out every other interface, so a job on this
// backend opens nothing but the controller plugged in there.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/hid/forwarding.h"

namespace vantor::device {

// Interface paths and ports name the same thing whatever the case of their letters (Windows
// lists a path in one case and notifies it in another).
bool SamePath(std::string_view a, std::string_view b);

class PortBackend final : public platform::hid::ForwardingBackend {
 public:
  PortBackend(platform::hid::Backend& inner, std::string port)
      : ForwardingBackend(inner), port_(std::move(port)) {}
  // Only the interface at `path` until FollowPort() widens it to its whole port (the single job
  // of --path: after a switch, the controller comes back on the same port under another path);
  // the port is learnt when the interface is first listed.
  static std::unique_ptr<PortBackend> OnlyPath(platform::hid::Backend& inner, std::string path);

  // From now on every interface at the port of the path is listed.
  void FollowPort();

  // The interface at `path` told no place of its own and is this port's controller back from its
  // mode switch: it is listed here, as at this port, from now on.
  void Adopt(std::string path);

  std::optional<std::vector<std::string>> ListInterfaces() override;
  std::string PortOf(const std::string& path) override;

 private:
  std::mutex mutex_;
  std::string port_;                          // guarded by mutex_
  std::string only_path_;                     // guarded by mutex_
  std::map<std::string, std::string> ports_;  // path -> port, as first asked; guarded by mutex_
  std::string adopted_;                       // guarded by mutex_
};

}  // namespace vantor::device
