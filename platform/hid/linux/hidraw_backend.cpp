#include "platform/hid/linux/hidraw_backend.h"

#include <fcntl.h>
#include <libudev.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "platform/hid/linux/report_descriptor.h"
#include "platform/time/debug_output.h"

namespace vantor::platform::hid::hidraw {
namespace {

constexpr std::string_view kPathHead = "\\\\?\\HID#";

void Debug(const std::string& what, int err) {
  DebugOutput(what + ": " + std::strerror(err) + "\n");
}

// Owners of libudev objects.
struct UdevDeleter {
  void operator()(udev* u) const { udev_unref(u); }
  void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
  void operator()(udev_device* d) const { udev_device_unref(d); }
  void operator()(udev_monitor* m) const { udev_monitor_unref(m); }
};
template <typename T>
using UdevPtr = std::unique_ptr<T, UdevDeleter>;

std::optional<std::uint16_t> ParseHex16(std::string_view text) {
  if (text.empty() || text.size() > 8) return std::nullopt;
  std::uint32_t v = 0;
  for (char c : text) {
    unsigned d;
    if (c >= '0' && c <= '9')
      d = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f')
      d = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      d = static_cast<unsigned>(c - 'A' + 10);
    else
      return std::nullopt;
    v = (v << 4) | d;
  }
  if (v > 0xFFFF) return std::nullopt;
  return static_cast<std::uint16_t>(v);
}

// "bus:vendor:product" as in HID_ID ("0003:00001D79:000005C5"), or with the instance suffix of a
// HID device's sysfs name ("0003:1D79:05C5.0001").
std::optional<std::pair<std::uint16_t, std::uint16_t>> IdsFromHidId(std::string_view id) {
  const auto c1 = id.find(':');
  if (c1 == std::string_view::npos) return std::nullopt;
  const auto c2 = id.find(':', c1 + 1);
  if (c2 == std::string_view::npos) return std::nullopt;
  std::string_view product = id.substr(c2 + 1);
  if (const auto dot = product.find('.'); dot != std::string_view::npos)
    product = product.substr(0, dot);
  const auto vid = ParseHex16(id.substr(c1 + 1, c2 - c1 - 1));
  const auto pid = ParseHex16(product);
  if (!ParseHex16(id.substr(0, c1)) || !vid || !pid) return std::nullopt;
  return std::pair{*vid, *pid};
}

// Vendor and product id of a hidraw udev device: HID_ID of its parent HID device, else the
// parent's name within the sysfs path.
std::optional<std::pair<std::uint16_t, std::uint16_t>> IdsOf(udev_device* dev) {
  if (udev_device* parent = udev_device_get_parent_with_subsystem_devtype(dev, "hid", nullptr)) {
    if (const char* id = udev_device_get_property_value(parent, "HID_ID"))
      if (auto ids = IdsFromHidId(id)) return ids;
  }
  if (const char* syspath = udev_device_get_syspath(dev)) return IdsFromSysPath(syspath);
  return std::nullopt;
}

std::optional<std::string> PathOf(udev_device* dev) {
  const char* node = udev_device_get_devnode(dev);
  if (!node) return std::nullopt;
  const auto ids = IdsOf(dev);
  return MakeInterfacePath(ids ? ids->first : 0, ids ? ids->second : 0, node);
}

class HidrawHandle final : public Handle {
 public:
  HidrawHandle(int fd, int cancel_fd, std::string devnode,
               std::optional<ReportDescriptorInfo> descriptor)
      : fd_(fd),
        cancel_fd_(cancel_fd),
        devnode_(std::move(devnode)),
        descriptor_(std::move(descriptor)) {}

  ~HidrawHandle() override {
    ::close(fd_);
    ::close(cancel_fd_);
  }

  bool GetAttributes(Attributes& out) override {
    if (!Usable()) return false;
    hidraw_devinfo info{};
    if (::ioctl(fd_, HIDIOCGRAWINFO, &info) < 0) {
      NoteFailure("HIDIOCGRAWINFO", errno);
      return false;
    }
    out.VendorID = static_cast<std::uint16_t>(info.vendor);
    out.ProductID = static_cast<std::uint16_t>(info.product);
    out.VersionNumber = 0;  // hidraw does not expose it
    return true;
  }

  bool GetCaps(Caps& out) override {
    if (!Usable() || !descriptor_) return false;
    out.UsagePage = descriptor_->usage_page;
    out.Usage = descriptor_->usage;
    out.InputReportByteLength = descriptor_->lengths.input;
    out.OutputReportByteLength = descriptor_->lengths.output;
    out.FeatureReportByteLength = descriptor_->lengths.feature;
    return true;
  }

  bool Write(std::span<const std::uint8_t> data) override {
    if (!Usable() || data.empty()) return false;
    if (descriptor_ && data.size() != descriptor_->lengths.output) {
      DebugOutput("write " + devnode_ + ": " + std::to_string(data.size()) +
                  " bytes for an output report of " + std::to_string(descriptor_->lengths.output) +
                  "\n");
      return false;
    }
    for (;;) {
      const ssize_t n = ::write(fd_, data.data(), data.size());
      if (n == static_cast<ssize_t>(data.size())) return true;
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        NoteFailure("write", errno);
      } else {
        DebugOutput("write " + devnode_ + ": short write of " + std::to_string(n) + " bytes\n");
      }
      return false;
    }
  }

  bool Read(std::span<std::uint8_t> buf) override {
    if (!Usable()) return false;
    const std::size_t need = descriptor_ ? descriptor_->lengths.input : 2;
    if (buf.size() < need || buf.size() < 2) {
      DebugOutput("read " + devnode_ + ": buffer of " + std::to_string(buf.size()) +
                  " bytes for an input report of " + std::to_string(need) + "\n");
      return false;
    }
    const bool numbered = descriptor_ && descriptor_->numbered_reports;
    for (;;) {
      pollfd fds[2] = {{fd_, POLLIN, 0}, {cancel_fd_, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        NoteFailure("poll", errno);
        return false;
      }
      if (fds[1].revents != 0 || cancelled_.load()) return false;
      if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
        // The device is gone: reports still queued are not handed out.
        if (!gone_.exchange(true)) DebugOutput("read " + devnode_ + ": device removed\n");
        return false;
      }
      if (!(fds[0].revents & POLLIN)) continue;
      // Unnumbered reports come without the id byte: leave room for it.
      std::uint8_t* dst = numbered ? buf.data() : buf.data() + 1;
      const std::size_t room = numbered ? buf.size() : buf.size() - 1;
      const ssize_t n = ::read(fd_, dst, room);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        NoteFailure("read", errno);
        return false;
      }
      const std::size_t got = static_cast<std::size_t>(n) + (numbered ? 0 : 1);
      if (!numbered) buf[0] = 0;
      std::fill(buf.begin() + static_cast<std::ptrdiff_t>(got), buf.end(), std::uint8_t{0});
      return true;
    }
  }

  void Cancel() override {
    cancelled_.store(true);
    const std::uint64_t one = 1;
    // The counter cannot overflow from single increments; a failure here leaves the flag set.
    [[maybe_unused]] const ssize_t n = ::write(cancel_fd_, &one, sizeof one);
  }

 private:
  bool Usable() const { return !cancelled_.load() && !gone_.load(); }

  void NoteFailure(const char* what, int err) {
    if (err == ENODEV || err == EIO || err == ENXIO) gone_.store(true);
    Debug(std::string(what) + " " + devnode_, err);
  }

  const int fd_;
  const int cancel_fd_;
  const std::string devnode_;
  const std::optional<ReportDescriptorInfo> descriptor_;
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> gone_{false};
};

class NoWatch final : public Watch {};

// The monitor and everything its thread uses. Shared by the watch and its thread, so that a watch
// destroyed from its own callback (on the thread itself) leaves the thread a valid state to finish
// with.
struct WatchState {
  WatchState(UdevPtr<udev> u, UdevPtr<udev_monitor> m, int stop,
             std::map<std::string, std::string> present, ChangeCallback cb)
      : callback(std::move(cb)),
        udev_ctx(std::move(u)),
        monitor(std::move(m)),
        stop_fd(stop),
        known(std::move(present)) {}
  ~WatchState() { ::close(stop_fd); }

  void Run() {
    const int mon_fd = udev_monitor_get_fd(monitor.get());
    for (;;) {
      pollfd fds[2] = {{mon_fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        Debug("poll udev monitor", errno);
        return;
      }
      // Checked first: once stopped, no callback runs again.
      if (fds[1].revents != 0) return;
      if (!(fds[0].revents & POLLIN)) continue;
      UdevPtr<udev_device> dev(udev_monitor_receive_device(monitor.get()));
      if (!dev) continue;
      const char* action = udev_device_get_action(dev.get());
      const char* syspath = udev_device_get_syspath(dev.get());
      if (!action || !syspath) continue;
      if (std::strcmp(action, "add") == 0) {
        const auto path = PathOf(dev.get());
        if (!path) continue;
        known[syspath] = *path;
        callback(Change::kArrival, *path);
      } else if (std::strcmp(action, "remove") == 0) {
        std::string path;
        if (auto it = known.find(syspath); it != known.end()) {
          path = it->second;
          known.erase(it);
        } else if (const char* node = udev_device_get_devnode(dev.get())) {
          const auto ids = IdsFromSysPath(syspath);
          path = MakeInterfacePath(ids ? ids->first : 0, ids ? ids->second : 0, node);
        } else {
          continue;
        }
        callback(Change::kRemoval, path);
      }
    }
  }

  // Destroyed last: whatever the callback holds outlives the monitor.
  ChangeCallback callback;
  UdevPtr<udev> udev_ctx;
  UdevPtr<udev_monitor> monitor;
  const int stop_fd;
  std::map<std::string, std::string> known;  // syspath -> interface path; thread only
};

class UdevWatch final : public Watch {
 public:
  explicit UdevWatch(std::shared_ptr<WatchState> state)
      : state_(state), thread_([state] { state->Run(); }) {}

  // Stops the thread; once this returns no callback runs any more. Destroyed from its own
  // callback, the watch leaves the thread to end by itself as soon as the callback returns.
  ~UdevWatch() override {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(state_->stop_fd, &one, sizeof one);
    if (thread_.get_id() == std::this_thread::get_id())
      thread_.detach();
    else
      thread_.join();
  }

 private:
  std::shared_ptr<WatchState> state_;  // the thread holds it too
  std::thread thread_;
};

}  // namespace

std::string MakeInterfacePath(std::uint16_t vendor_id, std::uint16_t product_id,
                              std::string_view devnode) {
  char head[40];
  std::snprintf(head, sizeof head, "VID_%04X&PID_%04X#", static_cast<unsigned>(vendor_id),
                static_cast<unsigned>(product_id));
  std::string path(kPathHead);
  path += head;
  path += devnode;
  return path;
}

std::optional<ParsedPath> ParseInterfacePath(std::string_view path) {
  auto valid_node = [](std::string_view node) {
    constexpr std::string_view kDev = "/dev/";
    return node.size() > kDev.size() && node.substr(0, kDev.size()) == kDev &&
           node.find('\0') == std::string_view::npos;
  };
  if (path.substr(0, kPathHead.size()) != kPathHead) {
    if (!valid_node(path)) return std::nullopt;
    return ParsedPath{std::string(path), std::nullopt, std::nullopt};
  }
  // \\?\HID#VID_vvvv&PID_pppp#node
  std::string_view rest = path.substr(kPathHead.size());
  if (rest.size() < 18 || rest.substr(0, 4) != "VID_" || rest.substr(8, 5) != "&PID_" ||
      rest[17] != '#')
    return std::nullopt;
  const auto vid = ParseHex16(rest.substr(4, 4));
  const auto pid = ParseHex16(rest.substr(13, 4));
  const std::string_view node = rest.substr(18);
  if (!vid || !pid || !valid_node(node)) return std::nullopt;
  return ParsedPath{std::string(node), vid, pid};
}

std::optional<std::pair<std::uint16_t, std::uint16_t>> IdsFromSysPath(std::string_view syspath) {
  const auto mark = syspath.rfind("/hidraw/");
  if (mark == std::string_view::npos) return std::nullopt;
  const std::string_view before = syspath.substr(0, mark);
  const auto slash = before.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? before : before.substr(slash + 1);
  // The kernel names HID devices "%04X:%04X:%04X.%04X" (bus, vendor, product, instance).
  if (name.size() != 19 || name[4] != ':' || name[9] != ':' || name[14] != '.' ||
      !ParseHex16(name.substr(15)))
    return std::nullopt;
  return IdsFromHidId(name);
}

std::optional<std::vector<std::string>> HidrawBackend::ListInterfaces() {
  UdevPtr<udev> u(udev_new());
  if (!u) {
    Debug("udev_new", errno);
    return std::nullopt;
  }
  UdevPtr<udev_enumerate> en(udev_enumerate_new(u.get()));
  if (!en || udev_enumerate_add_match_subsystem(en.get(), "hidraw") < 0) {
    Debug("udev enumerate hidraw", errno);
    return std::nullopt;
  }
  if (const int r = udev_enumerate_scan_devices(en.get()); r < 0) {
    Debug("udev scan hidraw devices", -r);
    return std::nullopt;
  }
  std::vector<std::string> paths;
  udev_list_entry* entry;
  udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(en.get())) {
    const std::string_view syspath = udev_list_entry_get_name(entry);
    // The search lists the interfaces once per interface it tries, so listing is kept cheap:
    // a hidraw node is always /dev/<its sysfs name>, and the ids are in the parent HID device's
    // name. Only a path without that name needs the device's udev properties.
    const auto slash = syspath.rfind('/');
    const auto ids = IdsFromSysPath(syspath);
    if (ids && slash != std::string_view::npos) {
      paths.push_back(MakeInterfacePath(ids->first, ids->second,
                                        "/dev/" + std::string(syspath.substr(slash + 1))));
      continue;
    }
    UdevPtr<udev_device> dev(udev_device_new_from_syspath(u.get(), std::string(syspath).c_str()));
    if (!dev) continue;  // gone since the scan
    if (auto path = PathOf(dev.get())) paths.push_back(std::move(*path));
  }
  return paths;
}

std::unique_ptr<Handle> HidrawBackend::Open(const std::string& path, OpenError* why) {
  auto result = [why](OpenError e) {
    if (why) *why = e;
  };
  const auto parsed = ParseInterfacePath(path);
  if (!parsed) {
    DebugOutput("open " + path + ": not a hidraw interface path\n");
    result(OpenError::kOther);
    return nullptr;
  }
  const std::string& node = parsed->devnode;
  const int fd = ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    Debug("open " + node, err);
    if (err == EACCES || err == EPERM)
      result(OpenError::kAccessDenied);
    else if (err == ENOENT || err == ENODEV || err == ENXIO)
      result(OpenError::kGone);
    else
      result(OpenError::kOther);
    return nullptr;
  }
  hidraw_devinfo info{};
  if (::ioctl(fd, HIDIOCGRAWINFO, &info) < 0) {
    const int err = errno;
    Debug("HIDIOCGRAWINFO " + node, err);
    ::close(fd);
    result(err == ENODEV || err == EIO ? OpenError::kGone : OpenError::kOther);
    return nullptr;
  }
  if ((parsed->vendor_id && *parsed->vendor_id != static_cast<std::uint16_t>(info.vendor)) ||
      (parsed->product_id && *parsed->product_id != static_cast<std::uint16_t>(info.product))) {
    DebugOutput("open " + node + ": now belongs to another device\n");
    ::close(fd);
    result(OpenError::kGone);
    return nullptr;
  }

  // The report descriptor gives the capabilities and tells whether reports are numbered.
  std::optional<ReportDescriptorInfo> descriptor;
  int size = 0;
  if (::ioctl(fd, HIDIOCGRDESCSIZE, &size) < 0) {
    Debug("HIDIOCGRDESCSIZE " + node, errno);
  } else {
    hidraw_report_descriptor rd{};
    rd.size = static_cast<std::uint32_t>(std::clamp(size, 0, HID_MAX_DESCRIPTOR_SIZE));
    if (::ioctl(fd, HIDIOCGRDESC, &rd) < 0) {
      Debug("HIDIOCGRDESC " + node, errno);
    } else {
      std::string error;
      descriptor = ParseReportDescriptor(std::span(rd.value, rd.size), &error);
      if (!descriptor) DebugOutput("report descriptor of " + node + ": " + error + "\n");
    }
  }

  const int cancel_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (cancel_fd < 0) {
    Debug("eventfd", errno);
    ::close(fd);
    result(OpenError::kOther);
    return nullptr;
  }
  result(OpenError::kNone);
  return std::make_unique<HidrawHandle>(fd, cancel_fd, node, std::move(descriptor));
}

std::unique_ptr<Watch> HidrawBackend::WatchChanges(ChangeCallback callback) {
  UdevPtr<udev> u(udev_new());
  if (!u) {
    Debug("udev_new", errno);
    return std::make_unique<NoWatch>();
  }
  // With a udev daemon, take its events: they come after the rules ran (access granted). Without
  // one nobody relays the kernel's events, so listen to the kernel directly.
  const bool daemon = ::access("/run/udev/control", F_OK) == 0;
  UdevPtr<udev_monitor> monitor(udev_monitor_new_from_netlink(u.get(), daemon ? "udev" : "kernel"));
  if (!monitor ||
      udev_monitor_filter_add_match_subsystem_devtype(monitor.get(), "hidraw", nullptr) < 0 ||
      udev_monitor_enable_receiving(monitor.get()) < 0) {
    Debug(std::string("udev monitor (") + (daemon ? "udev" : "kernel") + ")", errno);
    return std::make_unique<NoWatch>();
  }
  // Interfaces present now, so that their removal carries the path they were listed with.
  std::map<std::string, std::string> present;
  if (UdevPtr<udev_enumerate> en{udev_enumerate_new(u.get())}) {
    udev_enumerate_add_match_subsystem(en.get(), "hidraw");
    udev_enumerate_scan_devices(en.get());
    udev_list_entry* entry;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(en.get())) {
      const char* syspath = udev_list_entry_get_name(entry);
      UdevPtr<udev_device> dev(udev_device_new_from_syspath(u.get(), syspath));
      if (!dev) continue;
      if (auto path = PathOf(dev.get())) present.emplace(syspath, std::move(*path));
    }
  }
  const int stop_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stop_fd < 0) {
    Debug("eventfd", errno);
    return std::make_unique<NoWatch>();
  }
  return std::make_unique<UdevWatch>(std::make_shared<WatchState>(
      std::move(u), std::move(monitor), stop_fd, std::move(present), std::move(callback)));
}

}  // namespace vantor::platform::hid::hidraw
