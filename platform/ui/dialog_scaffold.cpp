/*
 * Ties queued work to a dialog's lifetime through a shared flag, and splits file chooser filters
 * into pairs.
 */
#include "platform/ui/dialog_scaffold.h"

namespace vantor::platform::ui {

void DialogLifetime::End() {
  // Cleared before the watch goes, so work already queued finds the flag false when it runs.
  alive_->store(false);
  watch_.reset();
}

std::function<void()> DialogLifetime::WhileAlive(std::function<void()> fn) const {
  // Captures the shared flag, not this, so the check still works after the object is destroyed.
  return [alive = alive_, fn = std::move(fn)] {
    if (alive->load()) fn();
  };
}

void DialogLifetime::ListenForDeviceChanges(hid::Backend& hid, MessageQueue& queue,
                                            DialogHandler& handler) {
  watch_ = DeliverDeviceChanges(hid, queue, alive_, handler);
}

std::vector<FileFilter> ParseFileFilter(std::string_view filter) {
  std::vector<std::string_view> parts;
  while (!filter.empty()) {
    const std::size_t bar = filter.find('|');
    parts.push_back(filter.substr(0, bar));
    if (bar == std::string_view::npos) break;
    filter.remove_prefix(bar + 1);
  }
  std::vector<FileFilter> out;
  // "A|*.a|B" splits into three parts and yields one pair; B has no partner.
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
    if (parts[i].empty()) break;
    out.push_back({std::string(parts[i]), std::string(parts[i + 1])});
  }
  return out;
}

}  // namespace vantor::platform::ui
