// Feeds arbitrary text to the recording parser and, when it parses, replays it against a job
// session, as vantor-flash --replay does.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "device/job_runner.h"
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
  platform::hid::ReplayBackend replay(std::move(*rec), [](const std::string&) {});
  device::JobSetup setup;
  setup.bus = &replay;
  setup.replay = &replay;
  setup.clock = &clock;
  device::JobSession session(std::move(setup));
  (void)session.Run();  // any ending is fine: the fuzzer looks for crashes
  return 0;
}
