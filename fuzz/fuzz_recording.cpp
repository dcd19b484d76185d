// Feeds arbitrary text to the recording parser and, when it parses, replays it against a job.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "device/discovery.h"
#include "engine/downloader.h"
#include "platform/hid/record.h"
#include "platform/time/debug_output.h"
#include "platform/time/virtual_clock.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vantor;
  static const bool quiet = [] {
    platform::SetDebugSink([](std::string_view) {});
    return true;
  }();
  (void)quiet;
  std::string error;
  auto rec = platform::hid::ParseRecording(
      std::string_view(reinterpret_cast<const char*>(data), size), &error);
  if (!rec) return 0;
  platform::VirtualClock clock;
  platform::ScopedClock scoped(clock);
  platform::hid::ReplayBackend replay(std::move(*rec), [](const std::string&) {});
  CDownloader downloader(replay);
  if (device::Open(downloader)) {
    FirmwareVersion v{};
    (void)downloader.Download(false, v);  // any ending is fine: the fuzzer looks for crashes
  }
  return 0;
}
