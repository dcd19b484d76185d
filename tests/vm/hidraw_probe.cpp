// vantor-hidraw-probe: checks and measurements of the hidraw backend on a real kernel, run in the
// test VM beside the uhid provider.
//
//   vantor-hidraw-probe open N        N times the tool's full device opening (21 attempts of both
//                                     identities); prints which identity opened, or the time of a
//                                     failed opening. Exit 0 when opened, 3 when not.
//   vantor-hidraw-probe costs N       the mean time of one listing and of one open (with
//                                     attributes and capabilities) of each interface present.
//   vantor-hidraw-probe roundtrip N   N x (write Get Version, read until "Ver") on the upgrade
//                                     interface; prints the round-trip times.
//   vantor-hidraw-probe watch SECONDS watches arrivals and removals for that long; then prints one
//                                     line per path: how often it came and went, whether it
//                                     passes the upgrade path test, whether it was listed at the
//                                     start, and whether Open accepts it again.
//   vantor-hidraw-probe cancel        blocks a read on the upgrade interface and cancels it from
//                                     another thread; exit 0 when the read ended at once with
//                                     false.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device/discovery.h"
#include "device/identity.h"
#include "engine/downloader.h"
#include "engine/reports.h"
#include "platform/hid/linux/hidraw_backend.h"
#include "platform/time/debug_output.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace hid = vantor::platform::hid;

double MsSince(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

std::unique_ptr<hid::Handle> OpenUpgrade(hid::Backend& backend) {
  const auto list = backend.ListInterfaces();
  if (!list) return nullptr;
  for (const auto& path : *list) {
    auto h = backend.Open(path);
    hid::Attributes a;
    hid::Caps c;
    if (h && h->GetAttributes(a) && h->GetCaps(c) &&
        vantor::device::MatchesIdentity(a, c, vantor::device::Identity::kUpgrade))
      return h;
  }
  return nullptr;
}

int Open(hid::Backend& backend, int n) {
  std::vector<double> failed;
  int opened = 0;
  for (int i = 0; i < n; ++i) {
    vantor::CDownloader downloader(backend);
    const auto t = Clock::now();
    const bool ok = vantor::device::Open(downloader).ok();
    const double ms = MsSince(t);
    if (ok) {
      ++opened;
      std::printf("probe: opened %s interface in %.2f ms\n",
                  downloader.GetJob().OnSwitchInterface() ? "mode-switch" : "upgrade", ms);
      downloader.Close();
    } else {
      failed.push_back(ms);
    }
  }
  if (!failed.empty()) {
    std::sort(failed.begin(), failed.end());
    const auto list = backend.ListInterfaces();
    std::printf(
        "probe: failed-open runs=%zu interfaces=%zu min=%.2f median=%.2f max=%.2f ms "
        "(mandated waits 21x5 = 105 ms)\n",
        failed.size(), list ? list->size() : 0, failed.front(), failed[failed.size() / 2],
        failed.back());
  }
  return opened > 0 ? 0 : 3;
}

// Where a search's time goes: one listing, and one open with attributes and capabilities.
int Costs(hid::Backend& backend, int n) {
  double list_ms = 0, open_ms = 0;
  std::size_t count = 0;
  for (int i = 0; i < n; ++i) {
    auto t = Clock::now();
    const auto list = backend.ListInterfaces();
    list_ms += MsSince(t);
    if (!list) return 1;
    count = list->size();
    for (const auto& path : *list) {
      t = Clock::now();
      auto h = backend.Open(path);
      hid::Attributes a;
      hid::Caps c;
      if (h) h->GetAttributes(a) && h->GetCaps(c);
      h.reset();
      open_ms += MsSince(t) / static_cast<double>(list->size());
    }
  }
  // For comparison: the bare directory walk a listing cannot do without.
  double walk_ms = 0;
  for (int i = 0; i < n; ++i) {
    const auto t = Clock::now();
    if (DIR* dir = ::opendir("/sys/class/hidraw")) {
      char target[512];
      while (const dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        const std::string link = std::string("/sys/class/hidraw/") + e->d_name;
        [[maybe_unused]] const ssize_t len = ::readlink(link.c_str(), target, sizeof target);
      }
      ::closedir(dir);
    }
    walk_ms += MsSince(t);
  }
  std::printf(
      "probe: costs interfaces=%zu list=%.3f ms open+attributes+caps+close=%.3f ms "
      "(bare sysfs walk %.3f ms)\n",
      count, list_ms / n, open_ms / n, walk_ms / n);
  return 0;
}

int RoundTrip(hid::Backend& backend, int n) {
  auto h = OpenUpgrade(backend);
  if (!h) {
    std::printf("probe: roundtrip: no upgrade interface\n");
    return 3;
  }
  const vantor::Report& query = vantor::g_GetVersionReport;
  std::vector<double> us;
  std::vector<std::uint8_t> buf(vantor::REPORT_SIZE);
  for (int i = 0; i < n; ++i) {
    const auto t = Clock::now();
    if (!h->Write(query)) {
      std::printf("probe: roundtrip: write %d failed\n", i);
      return 1;
    }
    bool got = false;
    for (int r = 0; r < 4 && !got; ++r) {
      if (!h->Read(buf)) {
        std::printf("probe: roundtrip: read failed\n");
        return 1;
      }
      got = buf[0] == 0 && buf[1] == 'V' && buf[2] == 'e' && buf[3] == 'r';
    }
    if (!got) {
      std::printf("probe: roundtrip: no \"Ver\" reply (byte 0 = %02x)\n", buf[0]);
      return 1;
    }
    us.push_back(MsSince(t) * 1000.0);
  }
  std::sort(us.begin(), us.end());
  double sum = 0;
  for (double v : us) sum += v;
  std::printf("probe: roundtrip runs=%d min=%.0f median=%.0f p90=%.0f max=%.0f mean=%.0f us\n", n,
              us.front(), us[us.size() / 2], us[us.size() * 9 / 10], us.back(),
              sum / static_cast<double>(us.size()));
  return 0;
}

int Cancel(hid::Backend& backend) {
  auto h = OpenUpgrade(backend);
  if (!h) {
    std::printf("probe: cancel: no upgrade interface\n");
    return 3;
  }
  std::vector<std::uint8_t> buf(vantor::REPORT_SIZE);
  std::promise<void> started;
  Clock::time_point ended;
  auto reader = std::async(std::launch::async, [&] {
    started.set_value();
    const bool ok = h->Read(buf);  // nothing was asked: blocks until cancelled
    ended = Clock::now();
    return ok;
  });
  started.get_future().wait();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const bool still_blocked =
      reader.wait_for(std::chrono::milliseconds(0)) == std::future_status::timeout;
  const auto t = Clock::now();
  h->Cancel();
  if (reader.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    std::printf("probe: cancel FAIL: read still blocked 5 s after Cancel\n");
    std::_Exit(1);
  }
  const bool result = reader.get();
  const double ms = std::chrono::duration<double, std::milli>(ended - t).count();
  const bool later_fails = !h->Write(vantor::g_GetVersionReport);
  const bool ok = still_blocked && !result && later_fails;
  std::printf("probe: cancel %s: blocked=%d read=%d after %.2f ms, later write fails=%d\n",
              ok ? "ok" : "FAIL", still_blocked, result, ms, later_fails);
  return ok ? 0 : 1;
}

int WatchChanges(hid::Backend& backend, int seconds) {
  struct Seen {
    int arrivals = 0;
    int removals = 0;
    bool opened = false;  // Open accepted the arrival's path
  };
  std::mutex mutex;
  std::map<std::string, Seen> seen;
  const auto listed = backend.ListInterfaces().value_or(std::vector<std::string>{});
  {
    auto watch = backend.WatchChanges([&](hid::Change change, const std::string& path) {
      // Opened at once, while the interface is surely there: the path must be enough.
      const bool opened = change == hid::Change::kArrival && backend.Open(path) != nullptr;
      std::lock_guard lock(mutex);
      Seen& s = seen[path];
      if (change == hid::Change::kArrival) {
        ++s.arrivals;
        s.opened = s.opened || opened;
      } else {
        ++s.removals;
      }
    });
    std::printf("probe: watching\n");
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
  }
  std::lock_guard lock(mutex);
  for (const auto& [path, s] : seen) {
    const bool was_listed = std::find(listed.begin(), listed.end(), path) != listed.end();
    std::printf("probe: hotplug arrivals=%d removals=%d upgrade=%d listed=%d opened=%d path=%s\n",
                s.arrivals, s.removals, vantor::device::IsUpgradePath(path) ? 1 : 0,
                was_listed ? 1 : 0, s.opened ? 1 : 0, path.c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: vantor-hidraw-probe open N | costs N | roundtrip N | watch S | cancel\n");
    return 2;
  }
  // The search's diagnostics would swamp the measurement output.
  vantor::platform::SetDebugSink([](std::string_view) {});
  hid::hidraw::HidrawBackend backend;
  const std::string cmd = argv[1];
  const int n = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
  if (cmd == "open") return Open(backend, n);
  if (cmd == "costs") return Costs(backend, n);
  if (cmd == "roundtrip") return RoundTrip(backend, n);
  if (cmd == "cancel") return Cancel(backend);
  if (cmd == "watch") return WatchChanges(backend, n);
  return 2;
}
