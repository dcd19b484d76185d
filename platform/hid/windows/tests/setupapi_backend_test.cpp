// The Windows HID backend against the real SetupAPI and hid.dll. Under Wine these list Wine's own
// HID interfaces (vendor 0x845E, a mouse and a keyboard), which open for reading and writing;
// on Windows the system's keyboards and mice refuse read-write access and are skipped.
#include "platform/hid/windows/setupapi_backend.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device/discovery.h"
#include "device/identity.h"
#include "engine/downloader.h"
#include "platform/time/debug_output.h"
#include "platform/windows/text.h"
#include "platform/windows/windows_api.h"
#include "tests/skip.h"

namespace vantor::platform::hid::windows {
namespace {

constexpr std::uint16_t kWineVendor = 0x845E;

// Collects the debug output of a test.
class CapturedDebug {
 public:
  CapturedDebug() {
    SetDebugSink([this](std::string_view text) {
      std::lock_guard lock(mutex_);
      text_ += text;
    });
  }
  ~CapturedDebug() { SetDebugSink(nullptr); }
  std::string Text() const {
    std::lock_guard lock(mutex_);
    return text_;
  }

 private:
  mutable std::mutex mutex_;
  std::string text_;
};

struct Described {
  std::string path;
  Attributes attributes;
  Caps caps;
};

// Every listed interface that opens, with its attributes and capabilities.
std::vector<Described> DescribeAll(SetupApiBackend& backend) {
  std::vector<Described> out;
  const auto list = backend.ListInterfaces();
  if (!list) return out;
  for (const std::string& path : *list) {
    auto handle = backend.Open(path);
    if (!handle) continue;
    Described d{path, {}, {}};
    EXPECT_TRUE(handle->GetAttributes(d.attributes)) << path;
    EXPECT_TRUE(handle->GetCaps(d.caps)) << path;
    out.push_back(d);
  }
  return out;
}

// An interface of Wine's own devices to read from; empty when there is none (not under Wine).
std::string WineInterface(SetupApiBackend& backend) {
  for (const Described& d : DescribeAll(backend))
    if (d.attributes.VendorID == kWineVendor) return d.path;
  return {};
}

TEST(SetupApiBackend, ListsHidInterfacesThatOpenAndDescribeThemselves) {
  SetupApiBackend backend;
  const auto list = backend.ListInterfaces();
  ASSERT_TRUE(list.has_value());
  ASSERT_FALSE(list->empty());
  for (const std::string& path : *list) {
    // The system's own device interface paths.
    EXPECT_EQ(path.rfind("\\\\?\\", 0), 0u) << path;
    std::string upper = path;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(upper.rfind("\\\\?\\HID#", 0), 0u) << path;
  }

  const auto described = DescribeAll(backend);
  bool wine_mouse = false;
  bool wine_keyboard = false;
  for (const Described& d : described) {
    SCOPED_TRACE(d.path);
    EXPECT_GT(d.caps.InputReportByteLength, 1u);
    if (d.attributes.VendorID != kWineVendor) continue;
    EXPECT_EQ(d.caps.UsagePage, 0x01);  // generic desktop
    wine_mouse = wine_mouse || d.caps.Usage == 0x02;
    wine_keyboard = wine_keyboard || d.caps.Usage == 0x06;
    // The path names the vendor, as the dialog's path test expects of every interface path.
    char vid[16];
    std::snprintf(vid, sizeof vid, "VID_%04X", d.attributes.VendorID);
    std::string upper = d.path;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_NE(upper.find(vid), std::string::npos);
  }
  EXPECT_TRUE(wine_mouse && wine_keyboard) << "Wine's HID mouse and keyboard were not listed";
}

TEST(SetupApiBackend, NoInterfaceIsTakenForTheController) {
  SetupApiBackend backend;
  for (const Described& d : DescribeAll(backend)) {
    SCOPED_TRACE(d.path);
    EXPECT_FALSE(device::MatchesIdentity(d.attributes, d.caps, device::Identity::kUpgrade));
    EXPECT_FALSE(device::MatchesIdentity(d.attributes, d.caps, device::Identity::kSwitch));
    EXPECT_FALSE(device::IsUpgradePath(d.path));
  }
  // The search of the job, over the real list, finds neither identity and leaves nothing open.
  CapturedDebug debug;
  HidDevice record(backend);
  EXPECT_FALSE(device::FindHidDevice(record, device::Identity::kUpgrade));
  EXPECT_FALSE(device::FindHidDevice(record, device::Identity::kSwitch));
  EXPECT_EQ(record.hDevice, nullptr);
}

// Paths that must not open, and what the caller is told.
struct RefusedPath {
  const char* name;
  std::string path;
  OpenError expected;
  const char* debug_has;  // the failing call or the refusal, in the debug output
  bool system_text;       // a system call failed: its message text and number follow
};

class SetupApiRefusedPath : public ::testing::TestWithParam<RefusedPath> {};

TEST_P(SetupApiRefusedPath, IsRefusedWithItsReason) {
  const RefusedPath& c = GetParam();
  SetupApiBackend backend;
  CapturedDebug debug;
  OpenFailure why;
  EXPECT_EQ(backend.Open(c.path, &why), nullptr);
  EXPECT_EQ(why.kind, c.expected);
  const std::string& reason = why.reason;
  EXPECT_NE(reason.find(c.debug_has), std::string::npos) << reason;
  EXPECT_NE(reason.find(c.path.substr(0, c.path.find('\0'))), std::string::npos) << reason;
  EXPECT_NE(debug.Text().find(reason), std::string::npos) << debug.Text();
  if (c.system_text) {
    EXPECT_NE(reason.find(" (error "), std::string::npos) << reason;
    EXPECT_EQ(reason.find("no text for this error"), std::string::npos) << reason;
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, SetupApiRefusedPath,
                         ::testing::Values(
                             // Gone: the system's message text comes with the call and the path.
                             RefusedPath{"Gone",
                                         "\\\\?\\hid#vid_1d79&pid_05c5#0&deadbeef&0&0#"
                                         "{4d1e55b2-f16f-11cf-88cb-001111000030}",
                                         OpenError::kGone, "CreateFileW", true},
                             // A plain file is not a device interface, however it is spelled.
                             RefusedPath{"PlainFile", "C:\\windows\\win.ini", OpenError::kOther,
                                         "not a device interface path", false},
                             RefusedPath{"NotUtf8", "\\\\?\\hid#\xff\xfe", OpenError::kOther,
                                         "not a valid path", false},
                             RefusedPath{"EmbeddedNul", std::string("\\\\?\\hid#a\0\\..\\x", 14),
                                         OpenError::kOther, "not a valid path", false}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(SetupApiBackend, BlockedReadEndsWhenCancelledFromAnotherThread) {
  SetupApiBackend backend;
  const std::string path = WineInterface(backend);
  if (path.empty()) VANTOR_TEST_SKIP() << "no interface of Wine's own to read from";
  auto handle = backend.Open(path);
  ASSERT_NE(handle, nullptr);
  Caps caps;
  ASSERT_TRUE(handle->GetCaps(caps));

  CapturedDebug debug;
  std::atomic<bool> started{false};
  std::atomic<bool> result{true};
  std::chrono::steady_clock::time_point ended;
  std::thread reader([&] {
    std::vector<std::uint8_t> buf(caps.InputReportByteLength);
    started = true;
    result = handle->Read(buf);  // no input comes from Wine's devices: blocks
    ended = std::chrono::steady_clock::now();
  });
  while (!started) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let the read block
  const auto cancelled = std::chrono::steady_clock::now();
  handle->Cancel();
  reader.join();
  const std::chrono::duration<double, std::milli> took = ended - cancelled;
  std::printf("[ MEASURED ] a blocked read ended %.1f ms after Cancel()\n", took.count());
  EXPECT_FALSE(result.load());
  // A loose bound: the point is that it ends, not how fast a loaded machine gets there.
  EXPECT_LT(took, std::chrono::seconds(5));
  EXPECT_NE(debug.Text().find("ReadFile " + path + ": cancelled"), std::string::npos)
      << debug.Text();

  // Every later call fails at once.
  std::vector<std::uint8_t> buf(caps.InputReportByteLength);
  std::vector<std::uint8_t> out(caps.OutputReportByteLength ? caps.OutputReportByteLength : 1);
  Attributes a;
  EXPECT_FALSE(handle->Read(buf));
  EXPECT_FALSE(handle->Write(out));
  EXPECT_FALSE(handle->GetAttributes(a));
}

TEST(SetupApiBackend, FailedWriteNamesTheCallThePathAndTheSystemsText) {
  SetupApiBackend backend;
  const std::string path = WineInterface(backend);
  if (path.empty()) VANTOR_TEST_SKIP() << "no interface of Wine's own to write to";
  auto handle = backend.Open(path);
  ASSERT_NE(handle, nullptr);
  Caps caps;
  ASSERT_TRUE(handle->GetCaps(caps));
  CapturedDebug debug;
  // Wine's mouse and keyboard take no output reports: the system refuses the write.
  ASSERT_EQ(caps.OutputReportByteLength, 0u);
  std::vector<std::uint8_t> report(2);
  EXPECT_FALSE(handle->Write(report));
  std::string text = debug.Text();
  EXPECT_NE(text.find("WriteFile " + path + ": "), std::string::npos) << text;
  EXPECT_NE(text.find(" (error "), std::string::npos) << text;
  EXPECT_NE(text.find("; 2 bytes for an output report of 0"), std::string::npos) << text;
  // So does a read into a buffer shorter than a report.
  std::vector<std::uint8_t> small(caps.InputReportByteLength - 1);
  EXPECT_FALSE(handle->Read(small));
  text = debug.Text();
  EXPECT_NE(text.find("ReadFile " + path + ": "), std::string::npos) << text;
  EXPECT_NE(text.find("bytes for an input report of"), std::string::npos) << text;
}

// ---- Notifications ----

// A DEV_BROADCAST_DEVICEINTERFACE_W with a name, as the system sends it.
std::vector<std::byte> InterfaceBroadcast(std::wstring_view name, DWORD devicetype) {
  const std::size_t size =
      offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name) + (name.size() + 1) * sizeof(wchar_t);
  std::vector<std::byte> bytes(std::max(size, sizeof(DEV_BROADCAST_DEVICEINTERFACE_W)));
  auto* b = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(bytes.data());
  b->dbcc_size = static_cast<DWORD>(size);
  b->dbcc_devicetype = devicetype;
  std::memcpy(b->dbcc_name, name.data(), name.size() * sizeof(wchar_t));
  return bytes;
}

constexpr std::wstring_view kControllerName =
    L"\\\\?\\HID#VID_1D79&PID_05C5#0&1a2b3c&0&0#{4d1e55b2-f16f-11cf-88cb-001111000030}";

// Every interface present has a port: a place the system tells, or its own path; the same path
// asked twice gives the same port.
TEST(SetupApiBackend, EveryInterfaceHasAPort) {
  SetupApiBackend backend;
  const auto list = backend.ListInterfaces();
  ASSERT_TRUE(list.has_value());
  for (const std::string& path : *list) {
    const std::string port = backend.PortOf(path);
    EXPECT_FALSE(port.empty()) << path;
    EXPECT_EQ(backend.PortOf(path), port) << path;
  }
  const std::string gone =
      "\\\\?\\hid#vid_1d79&pid_05c5#0&gone&0&0#{4d1e55b2-f16f-11cf-88cb-001111000030}";
  EXPECT_EQ(backend.PortOf(gone), gone);
  EXPECT_EQ(backend.PortOf("C:\\file"), "C:\\file");
}

// An arrival notice and the listing may spell one path in different cases (Wine notifies in
// upper case and lists in lower case): both spellings give one port, also where the system tells
// no place and the path stands for its port (as for Wine's own HID devices), and for a path that
// is gone.
TEST(SetupApiBackend, OnePortWhateverTheCaseOfThePath) {
  SetupApiBackend backend;
  const auto list = backend.ListInterfaces();
  ASSERT_TRUE(list.has_value());
  auto spelled = [](std::string path, bool upper) {
    for (char& c : path) {
      if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return path;
  };
  std::vector<std::string> paths = *list;
  paths.push_back("\\\\?\\HID#VID_1D79&PID_05C5#0&Gone&0&0#{4d1e55b2-f16f-11cf-88cb-001111000030}");
  for (const std::string& path : paths) {
    const std::string port = backend.PortOf(path);
    EXPECT_EQ(backend.PortOf(spelled(path, true)), port) << path;
    EXPECT_EQ(backend.PortOf(spelled(path, false)), port) << path;
  }
  EXPECT_EQ(backend.PortOf(paths.back()), spelled(paths.back(), false));
}

TEST(SetupApiPort, IsTheLocationOfTheUsbDeviceAboveTheInterface) {
  struct Case {
    const char* name;
    std::vector<DeviceNodeInfo> ancestors;
    const char* port;
  };
  const Case cases[] = {
      {"a USB device of one interface",
       {{"USB\\VID_1D79&PID_05C5\\5&1A2B3C&0&3", "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(3)",
         "Port_#0003.Hub_#0001"}},
       "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(3)"},
      {"one interface of a composite device",
       {{"USB\\VID_0738&PID_2217&MI_01\\6&aa&0&0001",
         "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(3)#USBMI(1)", "0000.0014.0000.003.000.000"},
        {"USB\\VID_0738&PID_2217\\5&1A2B3C&0&3", "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(3)",
         "Port_#0003.Hub_#0001"}},
       "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(3)"},
      {"lower case ids", {{"usb\\vid_0738&pid_2217&mi_01\\6", "A", ""}, {"usb\\x", "B", ""}}, "B"},
      {"no location path",
       {{"USB\\VID_1D79&PID_05C5\\5", "", "Port_#0002.Hub_#0004"}},
       "Port_#0002.Hub_#0004"},
      {"another bus that tells no place", {{"WINEBUS\\VID_1D79&PID_05C5\\0&1", "", ""}}, ""},
      {"nothing above", {}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(PortFromAncestors(c.ancestors), c.port) << c.name;
}

TEST(DeviceChangeTranslation, TakesInterfaceArrivalsAndRemovalsOnly) {
  const auto iface = InterfaceBroadcast(kControllerName, DBT_DEVTYP_DEVICEINTERFACE);
  const auto volume = InterfaceBroadcast(kControllerName, DBT_DEVTYP_VOLUME);
  const std::string expected = platform::windows::Utf8FromWide(kControllerName);

  const auto arrival = TranslateDeviceChange(DBT_DEVICEARRIVAL, iface.data());
  ASSERT_TRUE(arrival.has_value());
  EXPECT_EQ(arrival->first, Change::kArrival);
  EXPECT_EQ(arrival->second, expected);
  EXPECT_TRUE(device::IsUpgradePath(arrival->second));

  const auto removal = TranslateDeviceChange(DBT_DEVICEREMOVECOMPLETE, iface.data());
  ASSERT_TRUE(removal.has_value());
  EXPECT_EQ(removal->first, Change::kRemoval);
  EXPECT_EQ(removal->second, expected);

  EXPECT_FALSE(TranslateDeviceChange(DBT_DEVNODES_CHANGED, nullptr).has_value());
  EXPECT_FALSE(TranslateDeviceChange(DBT_DEVICEARRIVAL, nullptr).has_value());
  EXPECT_FALSE(TranslateDeviceChange(DBT_DEVICEQUERYREMOVE, iface.data()).has_value());
  EXPECT_FALSE(TranslateDeviceChange(DBT_DEVICEARRIVAL, volume.data()).has_value());

  // A name that fills the record to its end without a NUL is taken up to the end, no further.
  auto cut = InterfaceBroadcast(L"\\\\?\\HID#ABCDEF", DBT_DEVTYP_DEVICEINTERFACE);
  auto* b = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(cut.data());
  b->dbcc_size = static_cast<DWORD>(offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name) +
                                    8 * sizeof(wchar_t));
  const auto cut_change = TranslateDeviceChange(DBT_DEVICEARRIVAL, cut.data());
  ASSERT_TRUE(cut_change.has_value());
  EXPECT_EQ(cut_change->second, "\\\\?\\HID#");
}

HWND FindWatchWindow() {
  return FindWindowExW(HWND_MESSAGE, nullptr, kWatchWindowClass, nullptr);
}

TEST(SetupApiWatch, DeliversOnItsThreadAndMayBeDestroyedFromItsCallback) {
  SetupApiBackend backend;
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::pair<Change, std::string>> seen;
  std::unique_ptr<Watch> watch;
  std::string reason;
  const auto test_thread = std::this_thread::get_id();
  bool other_thread = true;
  {
    std::lock_guard starting(mutex);
    watch = backend.WatchChanges(
        [&](Change change, const std::string& path) {
          std::lock_guard in_callback(mutex);
          other_thread = other_thread && std::this_thread::get_id() != test_thread;
          seen.emplace_back(change, path);
          // The removal ends the watch from inside its own callback.
          if (change == Change::kRemoval) watch.reset();
          cv.notify_all();
        },
        &reason);
  }
  ASSERT_NE(watch, nullptr) << reason;
  const HWND window = FindWatchWindow();
  ASSERT_NE(window, nullptr);

  // What the system sends the window: an arrival, something else, a removal.
  auto iface = InterfaceBroadcast(kControllerName, DBT_DEVTYP_DEVICEINTERFACE);
  SendMessageW(window, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(iface.data()));
  SendMessageW(window, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
  SendMessageW(window, WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE,
               reinterpret_cast<LPARAM>(iface.data()));
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return watch == nullptr; }));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].first, Change::kArrival);
    EXPECT_EQ(seen[1].first, Change::kRemoval);
    EXPECT_TRUE(device::IsUpgradePath(seen[0].second));
    EXPECT_EQ(seen[0].second, seen[1].second);
    EXPECT_TRUE(other_thread);
  }
  // The watch's thread ends by itself and takes its window with it.
  for (int i = 0; i < 500 && FindWatchWindow(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(FindWatchWindow(), nullptr);
}

TEST(SetupApiWatch, NoCallbackAfterTheWatchIsDestroyed) {
  SetupApiBackend backend;
  std::atomic<int> calls{0};
  auto watch = backend.WatchChanges([&](Change, const std::string&) { ++calls; });
  const HWND window = FindWatchWindow();
  ASSERT_NE(window, nullptr);
  auto iface = InterfaceBroadcast(kControllerName, DBT_DEVTYP_DEVICEINTERFACE);
  SendMessageW(window, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(iface.data()));
  EXPECT_EQ(calls.load(), 1);
  watch.reset();
  EXPECT_EQ(FindWatchWindow(), nullptr);
  // A second watch in the same process registers nothing twice and works the same.
  auto again = backend.WatchChanges([&](Change, const std::string&) { ++calls; });
  ASSERT_NE(FindWatchWindow(), nullptr);
  SendMessageW(FindWatchWindow(), WM_DEVICECHANGE, DBT_DEVICEARRIVAL,
               reinterpret_cast<LPARAM>(iface.data()));
  EXPECT_EQ(calls.load(), 2);
}

// ---- Text at the boundary ----

TEST(WindowsText, ConvertsUtf8AndUtf16BothWays) {
  using platform::windows::Utf8FromWide;
  using platform::windows::WideFromUtf8;
  using platform::windows::WideFromUtf8Lenient;
  const std::string text =
      "Gr\xc3\xb6\xc3\x9f"
      "e \xe6\x8e\xa7\xe5\x88\xb6\xe5\x99\xa8 \xf0\x9f\x8e\xae";
  const auto wide = WideFromUtf8(text);
  ASSERT_TRUE(wide.has_value());
  EXPECT_EQ(*wide, L"Gr\u00f6\u00dfe \u63a7\u5236\u5668 \U0001F3AE");
  EXPECT_EQ(Utf8FromWide(*wide), text);
  EXPECT_EQ(WideFromUtf8(""), std::wstring());
  // Strict: refused; lenient: replaced.
  EXPECT_FALSE(WideFromUtf8("a\xff"
                            "b")
                   .has_value());
  EXPECT_FALSE(WideFromUtf8(std::string("a\0b", 3)).has_value());
  EXPECT_EQ(WideFromUtf8Lenient("a\xff"
                                "b"),
            L"a\ufffdb");
}

TEST(WindowsText, SystemMessageGivesTheTextAndTheNumber) {
  const std::string text = platform::windows::SystemMessage(ERROR_FILE_NOT_FOUND);
  EXPECT_NE(text.find("(error 2)"), std::string::npos) << text;
  EXPECT_GT(text.size(), std::string(" (error 2)").size() + 5) << text;
  EXPECT_EQ(text.find('\n'), std::string::npos) << text;
}

}  // namespace
}  // namespace vantor::platform::hid::windows
