// Costs of the hidraw backend on this machine: parsing report descriptors, one listing of the
// hidraw interfaces through libudev, and an open that fails because the node is gone. The figures
// on a real kernel with devices attached come from the VM test (vantor-hidraw-probe).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "platform/hid/linux/hidraw_backend.h"
#include "platform/hid/linux/report_descriptor.h"
#include "platform/time/debug_output.h"

namespace {

using vantor::platform::hid::hidraw::HidrawBackend;
using vantor::platform::hid::hidraw::MakeInterfacePath;
using vantor::platform::hid::hidraw::ParseReportDescriptor;

const std::vector<std::uint8_t> kUpgrade = {
    0x05, 0x0C, 0x09, 0x01, 0xA1, 0x01, 0x06, 0x00, 0xFF, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75,
    0x08, 0x95, 0x40, 0x09, 0x01, 0x81, 0x02, 0x95, 0x40, 0x09, 0x01, 0x91, 0x02, 0xC0};

// A descriptor near the kernel's 4096-byte limit: many numbered collections.
std::vector<std::uint8_t> Large() {
  std::vector<std::uint8_t> d;
  for (std::uint8_t id = 1; d.size() + 24 < 4096; ++id) {
    const std::uint8_t unit[] = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85, id,   0x75, 0x08,
                                 0x95, 0x20, 0x09, 0x01, 0x81, 0x02, 0x09, 0x01, 0x91, 0x02, 0xC0};
    d.insert(d.end(), std::begin(unit), std::end(unit));
    if (id == 255) break;
  }
  return d;
}

void BM_ParseUpgradeDescriptor(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ParseReportDescriptor(kUpgrade));
}
BENCHMARK(BM_ParseUpgradeDescriptor);

void BM_ParseLargeDescriptor(benchmark::State& state) {
  const auto d = Large();
  for (auto _ : state) benchmark::DoNotOptimize(ParseReportDescriptor(d));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(d.size()));
}
BENCHMARK(BM_ParseLargeDescriptor);

// One listing as the device search makes it for every interface it tries.
void BM_ListInterfaces(benchmark::State& state) {
  HidrawBackend backend;
  std::size_t n = 0;
  for (auto _ : state) {
    auto list = backend.ListInterfaces();
    n = list ? list->size() : 0;
    benchmark::DoNotOptimize(list);
  }
  state.counters["interfaces"] = static_cast<double>(n);
}
BENCHMARK(BM_ListInterfaces);

void BM_OpenGoneInterface(benchmark::State& state) {
  vantor::platform::SetDebugSink([](std::string_view) {});
  HidrawBackend backend;
  const std::string path = MakeInterfacePath(0x1D79, 0x05C5, "/dev/hidraw-gone");
  for (auto _ : state) benchmark::DoNotOptimize(backend.Open(path));
  vantor::platform::SetDebugSink({});
}
BENCHMARK(BM_OpenGoneInterface);

}  // namespace

BENCHMARK_MAIN();
