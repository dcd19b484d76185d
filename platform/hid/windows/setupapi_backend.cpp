#include "platform/hid/windows/setupapi_backend.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "platform/time/debug_output.h"
#include "platform/windows/text.h"
#include "platform/windows/windows_api.h"

namespace vantor::platform::hid::windows {
namespace {

using platform::windows::SystemMessage;
using platform::windows::Utf8FromWide;
using platform::windows::WideFromUtf8;

// "<call> <path>: <system message> (error N)[; context]" to the debug output; returns the text
// without the line end, for a caller that passes the reason on.
std::string Fail(std::string_view call, std::string_view path, DWORD error,
                 std::string_view context = {}) {
  std::string text(call);
  if (!path.empty()) {
    text += ' ';
    text += path;
  }
  text += ": ";
  text += SystemMessage(error);
  if (!context.empty()) {
    text += "; ";
    text += context;
  }
  DebugOutput(text + "\n");
  return text;
}

GUID HidGuid() {
  GUID guid;
  HidD_GetHidGuid(&guid);
  return guid;
}

// ERROR_NO_SUCH_DEVICE of newer SDKs; mingw-w64's headers lack it.
constexpr DWORD kErrorNoSuchDevice = 433;

// Errors by which the system says an interface is not there (any more).
bool MeansGone(DWORD error) {
  if (error == kErrorNoSuchDevice) return true;
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_DEVICE_REMOVED:
    case ERROR_BAD_UNIT:
      return true;
    default:
      return false;
  }
}

bool InDeviceNamespace(const std::string& path) {
  return path.size() > 4 && path[0] == '\\' && path[1] == '\\' && path[2] == '?' && path[3] == '\\';
}

struct HandleCloser {
  void operator()(HANDLE h) const {
    if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};
using OwnedHandle = std::unique_ptr<void, HandleCloser>;

class WindowsHandle final : public Handle {
 public:
  WindowsHandle(OwnedHandle file, OwnedHandle cancel_event, OwnedHandle read_event,
                OwnedHandle write_event, std::string path, std::optional<Caps> caps)
      : file_(std::move(file)),
        cancel_event_(std::move(cancel_event)),
        read_event_(std::move(read_event)),
        write_event_(std::move(write_event)),
        path_(std::move(path)),
        caps_(caps) {}

  bool GetAttributes(Attributes& out) override {
    if (!Usable()) return false;
    HIDD_ATTRIBUTES a{};
    a.Size = sizeof a;
    if (!HidD_GetAttributes(file_.get(), &a)) {
      NoteFailure("HidD_GetAttributes", GetLastError());
      return false;
    }
    out.VendorID = a.VendorID;
    out.ProductID = a.ProductID;
    out.VersionNumber = a.VersionNumber;
    return true;
  }

  bool GetCaps(Caps& out) override {
    if (!Usable() || !caps_) return false;
    out = *caps_;
    return true;
  }

  bool Write(std::span<const std::uint8_t> data) override {
    if (!Usable() || data.empty()) return false;
    DWORD done = 0;
    if (!Transfer(true, const_cast<std::uint8_t*>(data.data()), data.size(), &done)) return false;
    if (done != data.size()) {
      DebugOutput("WriteFile " + path_ + ": " + std::to_string(done) + " of " +
                  std::to_string(data.size()) + " bytes written\n");
      return false;
    }
    return true;
  }

  bool Read(std::span<std::uint8_t> buf) override {
    if (!Usable() || buf.empty()) return false;
    DWORD done = 0;
    if (!Transfer(false, buf.data(), buf.size(), &done)) return false;
    std::fill(buf.begin() + std::min<std::size_t>(done, buf.size()), buf.end(), std::uint8_t{0});
    return true;
  }

  void Cancel() override {
    cancelled_.store(true);
    SetEvent(cancel_event_.get());
  }

 private:
  bool Usable() const { return !cancelled_.load() && !gone_.load(); }

  void NoteFailure(const char* call, DWORD error, const std::string& context = {}) {
    if (MeansGone(error)) {
      // Reported once; every later call fails quietly.
      if (gone_.exchange(true)) return;
    }
    Fail(call, path_, error, context);
  }

  // The report length of the interface for a transfer of `size` bytes, when they differ: the
  // likely cause of a refusal by the system.
  std::string LengthNote(bool write, std::size_t size) const {
    if (!caps_) return {};
    const std::size_t length = write ? caps_->OutputReportByteLength : caps_->InputReportByteLength;
    if (write ? size == length : size >= length) return {};
    return std::to_string(size) + " bytes for " + (write ? "an output" : "an input") +
           " report of " + std::to_string(length);
  }

  // One overlapped ReadFile or WriteFile, waited for together with the cancel event. Never
  // returns while the request is still pending: the buffer and the OVERLAPPED live on the stack
  // of the caller.
  bool Transfer(bool write, std::uint8_t* data, std::size_t size, DWORD* done) {
    const char* call = write ? "WriteFile" : "ReadFile";
    OVERLAPPED ov{};
    ov.hEvent = write ? write_event_.get() : read_event_.get();
    const DWORD n = static_cast<DWORD>(size);
    const BOOL started = write ? WriteFile(file_.get(), data, n, nullptr, &ov)
                               : ReadFile(file_.get(), data, n, nullptr, &ov);
    if (!started) {
      const DWORD error = GetLastError();
      if (error != ERROR_IO_PENDING) {
        NoteFailure(call, error, LengthNote(write, size));
        return false;
      }
      HANDLE waits[2] = {ov.hEvent, cancel_event_.get()};
      const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
      if (woke != WAIT_OBJECT_0) {
        if (woke == WAIT_FAILED) Fail("WaitForMultipleObjects", path_, GetLastError());
        // Fails with ERROR_NOT_FOUND when the request has just finished by itself.
        if (!CancelIoEx(file_.get(), &ov) && GetLastError() != ERROR_NOT_FOUND)
          Fail("CancelIoEx", path_, GetLastError());
        GetOverlappedResult(file_.get(), &ov, done, TRUE);
        DebugOutput(std::string(call) + " " + path_ + ": cancelled\n");
        return false;
      }
    }
    if (!GetOverlappedResult(file_.get(), &ov, done, TRUE)) {
      const DWORD error = GetLastError();
      if (error == ERROR_OPERATION_ABORTED && cancelled_.load()) {
        DebugOutput(std::string(call) + " " + path_ + ": cancelled\n");
        return false;
      }
      NoteFailure(call, error, LengthNote(write, size));
      return false;
    }
    return true;
  }

  const OwnedHandle file_;
  const OwnedHandle cancel_event_;  // manual reset; set once by Cancel and never reset
  const OwnedHandle read_event_;
  const OwnedHandle write_event_;
  const std::string path_;
  const std::optional<Caps> caps_;
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> gone_{false};
};

OwnedHandle NewEvent(bool manual_reset) {
  return OwnedHandle(CreateEventW(nullptr, manual_reset ? TRUE : FALSE, FALSE, nullptr));
}

// The top-level usage and report lengths of an open interface; nullopt (and a debug line) when
// it has none, for instance because it is not a HID interface.
std::optional<Caps> ReadCaps(HANDLE file, const std::string& path) {
  PHIDP_PREPARSED_DATA preparsed = nullptr;
  if (!HidD_GetPreparsedData(file, &preparsed)) {
    Fail("HidD_GetPreparsedData", path, GetLastError());
    return std::nullopt;
  }
  HIDP_CAPS c{};
  const NTSTATUS status = HidP_GetCaps(preparsed, &c);
  HidD_FreePreparsedData(preparsed);
  if (status != HIDP_STATUS_SUCCESS) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
    DebugOutput("HidP_GetCaps " + path + ": status " + code + "\n");
    return std::nullopt;
  }
  Caps caps;
  caps.Usage = c.Usage;
  caps.UsagePage = c.UsagePage;
  caps.InputReportByteLength = c.InputReportByteLength;
  caps.OutputReportByteLength = c.OutputReportByteLength;
  caps.FeatureReportByteLength = c.FeatureReportByteLength;
  return caps;
}

// ---- Notifications ----

constexpr UINT kStopMessage = WM_APP + 1;

// Everything the watch's thread uses. Shared by the watch and its thread, so that a watch
// destroyed from its own callback (on the thread itself) leaves the thread a valid state to
// finish with.
struct WatchState {
  explicit WatchState(ChangeCallback cb) : callback(std::move(cb)) {}

  // Creates the window and registers it, tells `ready` the outcome ("" or the reason), then
  // serves the window's messages until it is destroyed.
  void Run(std::promise<std::string>& ready);

  void OnDeviceChange(WPARAM event, LPARAM data) {
    if (stopped.load()) return;
    auto change = TranslateDeviceChange(event, reinterpret_cast<const void*>(data));
    if (change) callback(change->first, change->second);
  }

  ChangeCallback callback;
  std::atomic<bool> stopped{false};   // set by the watch's destructor: no callback after that
  HWND window = nullptr;              // written by the thread before `ready` is told
  DWORD thread_id = 0;                // likewise
  HDEVNOTIFY notification = nullptr;  // thread only
};

LRESULT CALLBACK WatchWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* state = reinterpret_cast<WatchState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  switch (message) {
    case WM_DEVICECHANGE:
      if (state) state->OnDeviceChange(wparam, lparam);
      return TRUE;
    case kStopMessage:
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      if (state && state->notification) {
        UnregisterDeviceNotification(state->notification);
        state->notification = nullptr;
      }
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

void WatchState::Run(std::promise<std::string>& ready) {
  thread_id = GetCurrentThreadId();
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = WatchWindowProc;
  wc.hInstance = instance;
  wc.lpszClassName = kWatchWindowClass;
  // Registered by the first watch of the process; later ones find it there.
  if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    ready.set_value(Fail("RegisterClassExW", "", GetLastError()));
    return;
  }
  window = CreateWindowExW(0, kWatchWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           instance, this);
  if (!window) {
    ready.set_value(Fail("CreateWindowExW", "", GetLastError()));
    return;
  }
  DEV_BROADCAST_DEVICEINTERFACE_W filter{};
  filter.dbcc_size = sizeof filter;
  filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  filter.dbcc_classguid = HidGuid();
  notification = RegisterDeviceNotificationW(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
  if (!notification) {
    const DWORD error = GetLastError();
    DestroyWindow(window);
    window = nullptr;
    ready.set_value(Fail("RegisterDeviceNotificationW", "", error));
    return;
  }
  ready.set_value({});
  MSG msg;
  for (;;) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) return;  // WM_QUIT: the window is gone
    if (got < 0) {
      Fail("GetMessageW", "", GetLastError());
      return;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

class WindowWatch final : public Watch {
 public:
  WindowWatch(std::shared_ptr<WatchState> state, std::thread thread)
      : state_(std::move(state)), thread_(std::move(thread)) {}

  ~WindowWatch() override {
    state_->stopped.store(true);
    if (!PostMessageW(state_->window, kStopMessage, 0, 0)) {
      Fail("PostMessageW", "", GetLastError());
      PostThreadMessageW(state_->thread_id, WM_QUIT, 0, 0);
    }
    if (thread_.get_id() == std::this_thread::get_id())
      thread_.detach();
    else
      thread_.join();
  }

 private:
  std::shared_ptr<WatchState> state_;  // the thread holds it too
  std::thread thread_;
};

// An interface's detail record is variable-length (`size` bytes, as the system asked for): its
// buffer is made in `buffer`, aligned for the struct, with cbSize set.
SP_DEVICE_INTERFACE_DETAIL_DATA_W* DetailRecord(std::vector<std::byte>& buffer, DWORD size) {
  buffer.assign(size + sizeof(DWORD), std::byte{0});
  void* aligned = buffer.data();
  std::size_t space = buffer.size();
  std::align(alignof(SP_DEVICE_INTERFACE_DETAIL_DATA_W), size, aligned, space);
  auto* detail = static_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(aligned);
  detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
  return detail;
}

// The device path a filled record of `size` bytes holds, never read past its end.
std::wstring_view DetailPath(const SP_DEVICE_INTERFACE_DETAIL_DATA_W& detail, DWORD size) {
  const std::size_t room =
      (size - offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath)) / sizeof(wchar_t);
  return {detail.DevicePath, wcsnlen(detail.DevicePath, room)};
}

}  // namespace

std::optional<std::pair<Change, std::string>> TranslateDeviceChange(std::uintptr_t event,
                                                                    const void* data) {
  if (event != DBT_DEVICEARRIVAL && event != DBT_DEVICEREMOVECOMPLETE) return std::nullopt;
  const auto* header = static_cast<const DEV_BROADCAST_HDR*>(data);
  if (!header || header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE) return std::nullopt;
  const auto* iface = static_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(data);
  // The name fills the record up to dbch_size; it ends at its NUL or there.
  constexpr std::size_t kNameOffset = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name);
  if (header->dbch_size <= kNameOffset) return std::nullopt;
  const std::size_t room = (header->dbch_size - kNameOffset) / sizeof(wchar_t);
  const std::size_t length = wcsnlen(iface->dbcc_name, room);
  if (length == 0) return std::nullopt;
  return std::pair{event == DBT_DEVICEARRIVAL ? Change::kArrival : Change::kRemoval,
                   Utf8FromWide(std::wstring_view(iface->dbcc_name, length))};
}

std::optional<std::vector<std::string>> SetupApiBackend::ListInterfaces() {
  GUID guid = HidGuid();
  HDEVINFO list =
      SetupDiGetClassDevsW(&guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (list == INVALID_HANDLE_VALUE) {
    Fail("SetupDiGetClassDevsW", "", GetLastError());
    return std::nullopt;
  }
  std::vector<std::string> paths;
  std::vector<std::byte> buffer;
  for (DWORD index = 0;; ++index) {
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    if (!SetupDiEnumDeviceInterfaces(list, nullptr, &guid, index, &data)) {
      const DWORD error = GetLastError();
      // The normal end of the list; any other failure ends it early, with what was found.
      if (error != ERROR_NO_MORE_ITEMS)
        Fail("SetupDiEnumDeviceInterfaces #" + std::to_string(index), "", error);
      break;
    }
    DWORD size = 0;
    SetupDiGetDeviceInterfaceDetailW(list, &data, nullptr, 0, &size, nullptr);
    if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) {
      Fail("SetupDiGetDeviceInterfaceDetailW #" + std::to_string(index) + " (size)", "",
           GetLastError());
      continue;  // this one interface, gone since the list was taken
    }
    auto* detail = DetailRecord(buffer, size);
    if (!SetupDiGetDeviceInterfaceDetailW(list, &data, detail, size, nullptr, nullptr)) {
      Fail("SetupDiGetDeviceInterfaceDetailW #" + std::to_string(index), "", GetLastError());
      continue;
    }
    paths.push_back(Utf8FromWide(DetailPath(*detail, size)));
  }
  SetupDiDestroyDeviceInfoList(list);
  return paths;
}

std::string PortFromAncestors(const std::vector<DeviceNodeInfo>& ancestors) {
  for (const DeviceNodeInfo& node : ancestors) {
    std::string id = node.instance_id;
    for (char& c : id)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    // One interface of a composite device: its parent is the device that is plugged in.
    if (id.rfind("USB\\", 0) == 0 && id.find("&MI_") != std::string::npos) continue;
    return node.location_path.empty() ? node.location_info : node.location_path;
  }
  return {};
}

std::string PathAsPort(std::string_view path) {
  std::string port(path);
  for (char& c : port)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return port;
}

namespace {

// A text property of a device node; empty when it has none. A list (REG_MULTI_SZ) gives its
// first entry.
std::string NodeText(DEVINST node, ULONG property) {
  ULONG size = 0;
  ULONG type = 0;
  if (CM_Get_DevNode_Registry_PropertyW(node, property, &type, nullptr, &size, 0) !=
          CR_BUFFER_SMALL ||
      size == 0)
    return {};
  std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1, L'\0');
  if (CM_Get_DevNode_Registry_PropertyW(node, property, &type, buffer.data(), &size, 0) !=
      CR_SUCCESS)
    return {};
  return Utf8FromWide(std::wstring_view(buffer.data(), wcsnlen(buffer.data(), buffer.size())));
}

std::string NodeId(DEVINST node) {
  wchar_t id[MAX_DEVICE_ID_LEN + 1] = {};
  if (CM_Get_Device_IDW(node, id, MAX_DEVICE_ID_LEN, 0) != CR_SUCCESS) return {};
  return Utf8FromWide(std::wstring_view(id, wcsnlen(id, MAX_DEVICE_ID_LEN)));
}

}  // namespace

std::string SetupApiBackend::PortOf(const std::string& path) {
  if (!InDeviceNamespace(path) || path.find('\0') != std::string::npos) return path;
  const auto wide = WideFromUtf8(path);
  if (!wide) return path;
  const std::string own = PathAsPort(path);
  // The interface's device node, from the list of interfaces present (matched without regard to
  // case, as paths are).
  GUID guid = HidGuid();
  HDEVINFO list =
      SetupDiGetClassDevsW(&guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (list == INVALID_HANDLE_VALUE) {
    Fail("SetupDiGetClassDevsW", path, GetLastError());
    return own;
  }
  std::optional<DEVINST> found;
  std::vector<std::byte> buffer;
  for (DWORD index = 0; !found; ++index) {
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    if (!SetupDiEnumDeviceInterfaces(list, nullptr, &guid, index, &data)) break;
    DWORD size = 0;
    SetupDiGetDeviceInterfaceDetailW(list, &data, nullptr, 0, &size, nullptr);
    if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) continue;
    auto* detail = DetailRecord(buffer, size);
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    if (!SetupDiGetDeviceInterfaceDetailW(list, &data, detail, size, nullptr, &device)) continue;
    const std::wstring_view listed = DetailPath(*detail, size);
    if (listed.size() == wide->size() &&
        std::equal(listed.begin(), listed.end(), wide->begin(),
                   [](wchar_t x, wchar_t y) { return towlower(x) == towlower(y); }))
      found = device.DevInst;
  }
  SetupDiDestroyDeviceInfoList(list);
  if (!found) return own;
  // The HID device node, then up to two above it: the USB interface of a composite device and
  // the USB device itself.
  std::vector<DeviceNodeInfo> ancestors;
  DEVINST node = *found;
  for (int level = 0; level < 2; ++level) {
    DEVINST parent = 0;
    if (CM_Get_Parent(&parent, node, 0) != CR_SUCCESS) break;
    node = parent;
    ancestors.push_back({NodeId(node), NodeText(node, CM_DRP_LOCATION_PATHS),
                         NodeText(node, CM_DRP_LOCATION_INFORMATION)});
  }
  const std::string port = PortFromAncestors(ancestors);
  return port.empty() ? own : port;
}

std::unique_ptr<Handle> SetupApiBackend::Open(const std::string& path, OpenFailure* why) {
  auto fail = [&](OpenError e, std::string text) -> std::unique_ptr<Handle> {
    if (why) *why = OpenFailure{e, std::move(text)};
    return nullptr;
  };
  auto refuse = [&](const char* what) {
    std::string text = "open " + path + ": " + what;
    DebugOutput(text + "\n");
    return fail(OpenError::kOther, std::move(text));
  };
  if (!InDeviceNamespace(path)) return refuse("not a device interface path");
  const auto wide = WideFromUtf8(path);
  if (!wide) return refuse("not a valid path (not UTF-8, or holds a NUL)");

  OwnedHandle file(CreateFileW(wide->c_str(), GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) {
    file.release();
    const DWORD error = GetLastError();
    std::string text = Fail("CreateFileW", path, error);
    if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION)
      return fail(OpenError::kAccessDenied, std::move(text));
    return fail(MeansGone(error) ? OpenError::kGone : OpenError::kOther, std::move(text));
  }
  OwnedHandle cancel_event = NewEvent(true);
  OwnedHandle read_event = NewEvent(true);
  OwnedHandle write_event = NewEvent(true);
  if (!cancel_event || !read_event || !write_event)
    return fail(OpenError::kOther, Fail("CreateEventW", path, GetLastError()));

  auto caps = ReadCaps(file.get(), path);
  if (why) *why = OpenFailure{};
  return std::make_unique<WindowsHandle>(std::move(file), std::move(cancel_event),
                                         std::move(read_event), std::move(write_event), path, caps);
}

std::unique_ptr<Watch> SetupApiBackend::WatchChanges(ChangeCallback callback, std::string* reason) {
  auto state = std::make_shared<WatchState>(std::move(callback));
  std::promise<std::string> ready;
  std::future<std::string> outcome = ready.get_future();
  // The thread owns the promise: it may still be inside set_value when this thread wakes.
  std::thread thread([state, ready = std::move(ready)]() mutable { state->Run(ready); });
  std::string error = outcome.get();
  if (!error.empty()) {
    thread.join();
    if (reason) *reason = std::move(error);
    return nullptr;
  }
  return std::make_unique<WindowWatch>(std::move(state), std::move(thread));
}

}  // namespace vantor::platform::hid::windows
