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
#include <system_error>
#include <thread>

#include "platform/hid/linux/report_descriptor.h"
#include "platform/time/debug_output.h"

namespace vantor::platform::hid::hidraw {
namespace {

constexpr std::string_view kPathHead = "\\\\?\\HID#";

void Debug(const std::string& what, int err) {
  DebugOutput(what + ": " + std::strerror(err) + "\n");
}

// The errno text as a reason about `object`: "permission denied: /dev/hidraw3".
std::string Reason(int err, const std::string& object) {
  std::string text = std::strerror(err);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] + 32);
  return text + ": " + object;
}

// The raw report descriptor of the HID device above a hidraw node, from sysfs (readable by
// everyone, so listing needs no access to the node itself); nullopt when it cannot be read.
std::optional<std::vector<std::uint8_t>> ReadSysfsDescriptor(const std::string& syspath) {
  // The node's "device" link leads to the HID device; where there is none (a mocked sysfs), the
  // HID device is the directory the node sits in (".../0003:1D79:05C5.0001/hidraw/hidrawN").
  int fd = ::open((syspath + "/device/report_descriptor").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::string parent = syspath.substr(0, syspath.rfind('/'));
    if (parent.size() >= 7 && parent.compare(parent.size() - 7, 7, "/hidraw") == 0)
      parent.resize(parent.size() - 7);
    fd = ::open((parent + "/report_descriptor").c_str(), O_RDONLY | O_CLOEXEC);
  }
  if (fd < 0) return std::nullopt;
  std::vector<std::uint8_t> bytes(HID_MAX_DESCRIPTOR_SIZE);
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (got == 0) return std::nullopt;
  bytes.resize(got);
  return bytes;
}

// How many interfaces a hidraw node presents: one per top-level collection of its descriptor, or
// one for the whole node when it has a single collection or its descriptor cannot be had.
std::size_t InterfaceCount(const std::string& syspath) {
  const auto bytes = ReadSysfsDescriptor(syspath);
  if (!bytes) return 1;
  const auto info = ParseReportDescriptor(*bytes);
  return info ? std::max<std::size_t>(info->collections.size(), 1) : 1;
}

// The interface paths of one node: today's form for a single collection, one path with a
// collection suffix per collection otherwise.
void AddPaths(std::vector<std::string>& out, std::uint16_t vid, std::uint16_t pid,
              const std::string& devnode, std::size_t interfaces) {
  if (interfaces <= 1) {
    out.push_back(MakeInterfacePath(vid, pid, devnode));
    return;
  }
  for (std::size_t c = 1; c <= interfaces; ++c)
    out.push_back(MakeInterfacePath(vid, pid, devnode, static_cast<unsigned>(c)));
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

// The interface paths of a hidraw udev device (none when it has no device node).
std::vector<std::string> PathsOf(udev_device* dev) {
  std::vector<std::string> paths;
  const char* node = udev_device_get_devnode(dev);
  const char* syspath = udev_device_get_syspath(dev);
  if (!node || !syspath) return paths;
  const auto ids = IdsOf(dev);
  AddPaths(paths, ids ? ids->first : 0, ids ? ids->second : 0, node, InterfaceCount(syspath));
  return paths;
}

class HidrawHandle final : public Handle {
 public:
  HidrawHandle(int fd, int cancel_fd, std::string devnode, std::optional<NodeInterface> iface)
      : fd_(fd), cancel_fd_(cancel_fd), name_(std::move(devnode)), iface_(std::move(iface)) {
    if (iface_ && iface_->collection) name_ += " collection " + std::to_string(iface_->collection);
  }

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
    if (!Usable() || !iface_) return false;
    out.UsagePage = iface_->usage_page;
    out.Usage = iface_->usage;
    out.InputReportByteLength = iface_->lengths.input;
    out.OutputReportByteLength = iface_->lengths.output;
    out.FeatureReportByteLength = iface_->lengths.feature;
    return true;
  }

  bool Write(std::span<const std::uint8_t> data) override {
    if (!Usable() || data.empty()) return false;
    if (iface_ && data.size() != iface_->lengths.output) {
      DebugOutput("write " + name_ + ": " + std::to_string(data.size()) +
                  " bytes for an output report of " + std::to_string(iface_->lengths.output) +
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
        DebugOutput("write " + name_ + ": short write of " + std::to_string(n) + " bytes\n");
      }
      return false;
    }
  }

  bool Read(std::span<std::uint8_t> buf) override {
    if (!Usable()) return false;
    const std::size_t need = iface_ ? iface_->lengths.input : 2;
    if (buf.size() < need || buf.size() < 2) {
      DebugOutput("read " + name_ + ": buffer of " + std::to_string(buf.size()) +
                  " bytes for an input report of " + std::to_string(need) + "\n");
      return false;
    }
    if (iface_ && iface_->collection && iface_->input_report_ids.empty()) {
      // Nothing on the node would ever be handed to it: fail rather than block for good.
      DebugOutput("read " + name_ + ": the collection has no input reports\n");
      return false;
    }
    const bool numbered = iface_ && iface_->numbered;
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
        if (!gone_.exchange(true)) DebugOutput("read " + name_ + ": device removed\n");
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
      // A report of another collection of the node is not this interface's: wait for the next.
      if (numbered && n > 0 && !Mine(buf[0])) continue;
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

  // Whether an input report with this id is handed to this interface: on a node with a single
  // collection every report is.
  bool Mine(std::uint8_t id) const {
    if (!iface_ || !iface_->collection) return true;
    const auto& ids = iface_->input_report_ids;
    return std::find(ids.begin(), ids.end(), id) != ids.end();
  }

  void NoteFailure(const char* what, int err) {
    if (err == ENODEV || err == EIO || err == ENXIO) gone_.store(true);
    Debug(std::string(what) + " " + name_, err);
  }

  const int fd_;
  const int cancel_fd_;
  std::string name_;  // the node, and the collection when the handle has one
  const std::optional<NodeInterface> iface_;
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> gone_{false};
};

// The monitor and everything its thread uses. Shared by the watch and its thread, so that a watch
// destroyed from its own callback (on the thread itself) leaves the thread a valid state to finish
// with.
struct WatchState {
  WatchState(UdevPtr<udev> u, UdevPtr<udev_monitor> m, int stop,
             std::map<std::string, std::vector<std::string>> present, ChangeCallback cb)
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
        // One arrival per interface of the node, while its descriptor can still be read.
        auto paths = PathsOf(dev.get());
        if (paths.empty()) continue;
        known[syspath] = paths;
        for (const std::string& path : paths) callback(Change::kArrival, path);
      } else if (std::strcmp(action, "remove") == 0) {
        std::vector<std::string> paths;
        if (auto it = known.find(syspath); it != known.end()) {
          paths = std::move(it->second);
          known.erase(it);
        } else if (const char* node = udev_device_get_devnode(dev.get())) {
          // Never seen: the node's collections cannot be told any more.
          const auto ids = IdsFromSysPath(syspath);
          paths.push_back(MakeInterfacePath(ids ? ids->first : 0, ids ? ids->second : 0, node));
        } else {
          continue;
        }
        for (const std::string& path : paths) callback(Change::kRemoval, path);
      }
    }
  }

  // Destroyed last: whatever the callback holds outlives the monitor.
  ChangeCallback callback;
  UdevPtr<udev> udev_ctx;
  UdevPtr<udev_monitor> monitor;
  const int stop_fd;
  std::map<std::string, std::vector<std::string>> known;  // syspath -> its paths; thread only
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
                              std::string_view devnode, unsigned collection) {
  char head[48];
  if (collection == 0)
    std::snprintf(head, sizeof head, "VID_%04X&PID_%04X#", static_cast<unsigned>(vendor_id),
                  static_cast<unsigned>(product_id));
  else
    std::snprintf(head, sizeof head, "VID_%04X&PID_%04X&Col%02u#", static_cast<unsigned>(vendor_id),
                  static_cast<unsigned>(product_id), collection);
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
  // \\?\HID#VID_vvvv&PID_pppp#node or \\?\HID#VID_vvvv&PID_pppp&ColNN#node
  std::string_view rest = path.substr(kPathHead.size());
  if (rest.size() < 18 || rest.substr(0, 4) != "VID_" || rest.substr(8, 5) != "&PID_")
    return std::nullopt;
  const auto vid = ParseHex16(rest.substr(4, 4));
  const auto pid = ParseHex16(rest.substr(13, 4));
  rest = rest.substr(17);
  unsigned collection = 0;
  if (rest.substr(0, 4) == "&Col") {
    // Two or three decimal digits, 01 up to the most collections a descriptor may have.
    std::size_t digits = 0;
    while (digits < 3 && 4 + digits < rest.size() && rest[4 + digits] >= '0' &&
           rest[4 + digits] <= '9') {
      collection = collection * 10 + static_cast<unsigned>(rest[4 + digits] - '0');
      ++digits;
    }
    if (digits < 2 || collection == 0 || collection > kMaxTopLevelCollections) return std::nullopt;
    rest = rest.substr(4 + digits);
  }
  if (rest.empty() || rest[0] != '#') return std::nullopt;
  const std::string_view node = rest.substr(1);
  if (!vid || !pid || !valid_node(node)) return std::nullopt;
  return ParsedPath{std::string(node), vid, pid, collection};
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

std::string PortFromPhys(std::string_view phys, std::string_view uniq, bool usb) {
  if (const auto slash = phys.rfind('/'); slash != std::string_view::npos) {
    const std::string_view tail = phys.substr(slash + 1);
    constexpr std::string_view kInput = "input";
    if (tail.size() > kInput.size() && tail.substr(0, kInput.size()) == kInput &&
        tail.find_first_not_of("0123456789", kInput.size()) == std::string_view::npos)
      phys = phys.substr(0, slash);
  }
  std::string port(phys);
  if (!port.empty() && !usb && !uniq.empty()) {
    port += '/';
    port += uniq;
  }
  return port;
}

std::string HidrawBackend::PortOf(const std::string& path) {
  const auto parsed = ParseInterfacePath(path);
  if (!parsed) return path;
  const std::string& node = parsed->devnode;
  const std::string sysname = node.substr(node.rfind('/') + 1);
  UdevPtr<udev> u(udev_new());
  if (!u) return path;
  UdevPtr<udev_device> dev(
      udev_device_new_from_subsystem_sysname(u.get(), "hidraw", sysname.c_str()));
  if (!dev) return path;
  udev_device* hid = udev_device_get_parent_with_subsystem_devtype(dev.get(), "hid", nullptr);
  if (!hid) return path;
  const char* phys = udev_device_get_property_value(hid, "HID_PHYS");
  const char* uniq = udev_device_get_property_value(hid, "HID_UNIQ");
  const char* id = udev_device_get_property_value(hid, "HID_ID");
  // HID_ID begins with the bus type; 0003 is USB.
  const bool usb = !id || std::string_view(id).substr(0, 4) == "0003";
  std::string port = PortFromPhys(phys ? phys : "", uniq ? uniq : "", usb);
  return port.empty() ? path : port;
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
    // The number of collections comes from the descriptor in sysfs.
    const auto slash = syspath.rfind('/');
    const auto ids = IdsFromSysPath(syspath);
    if (ids && slash != std::string_view::npos) {
      AddPaths(paths, ids->first, ids->second, "/dev/" + std::string(syspath.substr(slash + 1)),
               InterfaceCount(std::string(syspath)));
      continue;
    }
    UdevPtr<udev_device> dev(udev_device_new_from_syspath(u.get(), std::string(syspath).c_str()));
    if (!dev) continue;  // gone since the scan
    for (auto& path : PathsOf(dev.get())) paths.push_back(std::move(path));
  }
  return paths;
}

std::unique_ptr<Handle> MakeHidrawHandle(int fd, std::string devnode,
                                         std::optional<NodeInterface> iface, OpenFailure* why) {
  const int cancel_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (cancel_fd < 0) {
    const int err = errno;
    ::close(fd);
    const std::string reason = Reason(err, "eventfd");
    DebugOutput("eventfd " + devnode + ": " + reason + "\n");
    if (why) *why = {OpenError::kOther, reason};
    return nullptr;
  }
  if (why) *why = {};
  return std::make_unique<HidrawHandle>(fd, cancel_fd, std::move(devnode), std::move(iface));
}

std::unique_ptr<Handle> HidrawBackend::Open(const std::string& path, OpenFailure* why) {
  int fd = -1;
  // Every failure names the call, the path and the reason in the debug output.
  auto fail = [&](OpenError kind, const std::string& call, std::string reason) {
    if (fd >= 0) ::close(fd);
    DebugOutput(call + " " + path + ": " + reason + "\n");
    if (why) *why = {kind, std::move(reason)};
    return std::unique_ptr<Handle>();
  };
  const auto parsed = ParseInterfacePath(path);
  if (!parsed) return fail(OpenError::kOther, "open", "not a hidraw interface path");
  const std::string& node = parsed->devnode;
  fd = ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    const OpenError kind = err == EACCES || err == EPERM ? OpenError::kAccessDenied
                           : err == ENOENT || err == ENODEV || err == ENXIO ? OpenError::kGone
                                                                            : OpenError::kOther;
    return fail(kind, "open", Reason(err, node));
  }
  hidraw_devinfo info{};
  if (::ioctl(fd, HIDIOCGRAWINFO, &info) < 0) {
    const int err = errno;
    return fail(err == ENODEV || err == EIO ? OpenError::kGone : OpenError::kOther,
                "HIDIOCGRAWINFO", Reason(err, node));
  }
  if ((parsed->vendor_id && *parsed->vendor_id != static_cast<std::uint16_t>(info.vendor)) ||
      (parsed->product_id && *parsed->product_id != static_cast<std::uint16_t>(info.product)))
    return fail(OpenError::kGone, "open", "device gone: " + node + " belongs to another device");

  // The report descriptor gives the capabilities, tells whether reports are numbered, and which
  // of them belong to the collection the path names.
  std::optional<ReportDescriptorInfo> descriptor;
  std::string descriptor_error;
  int size = 0;
  if (::ioctl(fd, HIDIOCGRDESCSIZE, &size) < 0) {
    descriptor_error = "HIDIOCGRDESCSIZE: " + Reason(errno, node);
  } else {
    hidraw_report_descriptor rd{};
    rd.size = static_cast<std::uint32_t>(std::clamp(size, 0, HID_MAX_DESCRIPTOR_SIZE));
    if (::ioctl(fd, HIDIOCGRDESC, &rd) < 0) {
      descriptor_error = "HIDIOCGRDESC: " + Reason(errno, node);
    } else {
      descriptor = ParseReportDescriptor(std::span(rd.value, rd.size), &descriptor_error);
      if (!descriptor) descriptor_error = "report descriptor of " + node + ": " + descriptor_error;
    }
  }
  std::optional<NodeInterface> iface;
  if (descriptor) {
    iface = InterfaceOf(*descriptor, parsed->collection);
    if (!iface)
      return fail(
          OpenError::kGone, "open",
          "device gone: " + node + " has no collection " + std::to_string(parsed->collection));
  } else if (parsed->collection != 0) {
    // Which reports are the collection's cannot be told without the descriptor.
    return fail(OpenError::kOther, "open", descriptor_error);
  } else {
    // As before: the node opens, but without capabilities it matches nothing.
    DebugOutput(descriptor_error + "\n");
  }
  const int owned = fd;
  fd = -1;
  return MakeHidrawHandle(owned, node, std::move(iface), why);
}

std::unique_ptr<Watch> HidrawBackend::WatchChanges(ChangeCallback callback, std::string* why) {
  auto fail = [why](std::string reason) {
    DebugOutput("watch HID changes: " + reason + "\n");
    if (why) *why = std::move(reason);
    return std::unique_ptr<Watch>();
  };
  UdevPtr<udev> u(udev_new());
  if (!u) return fail(Reason(errno, "udev_new"));
  // With a udev daemon, take its events: they come after the rules ran (access granted). Without
  // one nobody relays the kernel's events, so listen to the kernel directly.
  const bool daemon = ::access("/run/udev/control", F_OK) == 0;
  const char* source = daemon ? "udev" : "kernel";
  UdevPtr<udev_monitor> monitor(udev_monitor_new_from_netlink(u.get(), source));
  if (!monitor ||
      udev_monitor_filter_add_match_subsystem_devtype(monitor.get(), "hidraw", nullptr) < 0 ||
      udev_monitor_enable_receiving(monitor.get()) < 0)
    return fail(Reason(errno, std::string("udev monitor of ") + source + " events"));
  // Interfaces present now, so that their removal carries the paths they were listed with.
  std::map<std::string, std::vector<std::string>> present;
  if (UdevPtr<udev_enumerate> en{udev_enumerate_new(u.get())}) {
    udev_enumerate_add_match_subsystem(en.get(), "hidraw");
    udev_enumerate_scan_devices(en.get());
    udev_list_entry* entry;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(en.get())) {
      const char* syspath = udev_list_entry_get_name(entry);
      UdevPtr<udev_device> dev(udev_device_new_from_syspath(u.get(), syspath));
      if (!dev) continue;
      if (auto paths = PathsOf(dev.get()); !paths.empty()) present.emplace(syspath, paths);
    }
  }
  const int stop_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stop_fd < 0) return fail(Reason(errno, "eventfd"));
  auto state = std::make_shared<WatchState>(std::move(u), std::move(monitor), stop_fd,
                                            std::move(present), std::move(callback));
  try {
    return std::make_unique<UdevWatch>(std::move(state));
  } catch (const std::system_error& e) {
    return fail(std::string("no thread for the watch: ") + e.what());
  }
}

}  // namespace vantor::platform::hid::hidraw
