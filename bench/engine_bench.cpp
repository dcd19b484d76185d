// Engine benchmarks. Prints one table row per measurement:
//   job wall time against the simulated controller on the real clock / 10,715 ms of pauses,
//   and the process's CPU time over that wall time
//   the deadline sleep's wake-up lateness over many sleeps (p50, p94, p99), which the pacing's
//   spin absorbs, and DelayMs(3) overshoot over many waits (p50, p99, max)
//   CPU time per data packet with the pauses taken out (virtual clock)
//   a failed Open with 64 foreign interfaces present / the 21 x 5 ms of waits
//   `vantor-flash --simulate` (when its path is given): wall time / 10,715 ms, its CPU time over
//   its wall time, and its peak RSS; with --busy also while N busy-looping processes compete
//   for the processors (N = the number of processors unless given)
//
// The load average is printed first: other programs running make every figure worse.
//
// usage: vantor-engine-bench [--quick] [--flash PATH [--busy [N]]]
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "device/discovery.h"
#include "engine/downloader.h"
#include "engine/test_image.h"
#include "platform/hid/sim/sim_bus.h"
#include "platform/time/clock.h"
#include "platform/time/debug_output.h"
#include "platform/time/pacing.h"
#include "platform/time/virtual_clock.h"
#include "sim/sim_controller.h"

namespace {

using namespace vantor;
using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double CpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void Row(const char* what, const std::string& figure, const char* goal) {
  std::printf("| %-52s | %-30s | %-16s |\n", what, figure.c_str(), goal);
  std::fflush(stdout);
}

std::string Fmt(const char* format, double a, double b = 0, double c = 0) {
  char text[128];
  std::snprintf(text, sizeof text, format, a, b, c);
  return text;
}

// A fresh simulated controller on a bus of its own, opened.
struct SimulatedJob {
  SimulatedJob() {
    controller->Plug();
    if (!device::Open(downloader)) std::abort();
  }
  platform::hid::sim::Bus bus;
  std::shared_ptr<sim::SimController> controller =
      std::make_shared<sim::SimController>(bus, sim::Identity::kUpgrade);
  CDownloader downloader{bus, g_TestFirmwareImage.bytes};
};

void JobWallTime(int jobs) {
  double worst = 0, sum = 0, cpu = 0, wall = 0;
  for (int i = 0; i < jobs; ++i) {
    SimulatedJob sim_job;
    CDownloader& downloader = sim_job.downloader;
    FirmwareVersion v{};
    const auto start = Clock::now();
    const double cpu_start = CpuSeconds();
    if (!downloader.Download(false, v)) std::abort();
    const double ms = Ms(Clock::now() - start);
    cpu += (CpuSeconds() - cpu_start) * 1000.0;
    wall += ms;
    worst = std::max(worst, ms / 10715.0);
    sum += ms / 10715.0;
  }
  Row("job wall time / 10,715 ms of pauses (mean, worst)",
      Fmt("%.5f, %.5f over %.0f jobs", sum / jobs, worst, jobs), "<= 1.005");
  Row("job CPU time / wall time, in process", Fmt("%.2f %%", cpu / wall * 100.0), "<= 5 %");
}

void WakeUpLateness(int sleeps) {
  platform::TimeSource& source = platform::SystemTimeSource();
  std::vector<double> late;
  late.reserve(static_cast<std::size_t>(sleeps));
  for (int i = 0; i < sleeps; ++i) {
    const std::uint64_t deadline = source.NowNs() + 2'900'000;
    source.SleepUntilNs(deadline);
    late.push_back(static_cast<double>(static_cast<std::int64_t>(source.NowNs() - deadline)) / 1e3);
  }
  std::sort(late.begin(), late.end());
  const auto at = [&](double q) {
    return late[static_cast<std::size_t>(q * static_cast<double>(late.size() - 1))];
  };
  Row("sleep of 2.9 ms wake-up lateness p50 / p94 / p99 (us)",
      Fmt("%.1f / %.1f / %.1f", at(0.5), at(0.9375), at(0.99)), "(what spins)");
}

void DelayOvershoot(int waits) {
  std::vector<double> over;
  over.reserve(static_cast<std::size_t>(waits));
  for (int i = 0; i < waits; ++i) {
    const auto start = Clock::now();
    platform::DelayMs(3);
    over.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count() -
                   3000.0);
  }
  std::sort(over.begin(), over.end());
  Row("DelayMs(3) overshoot p50 / p99 / max (us)",
      Fmt("%.2f / %.2f / %.1f", over[over.size() / 2], over[over.size() * 99 / 100], over.back()),
      "p50<=10, p99<=100");
}

void CpuPerPacket(int transfers) {
  platform::VirtualClock vclock;
  platform::ScopedClock scoped(vclock);
  double best = 1e9;
  for (int i = 0; i < transfers; ++i) {
    SimulatedJob sim_job;
    CDownloader& downloader = sim_job.downloader;
    const double start = CpuSeconds();
    std::int32_t fill = 0;
    if (!downloader.TransferImage(fill)) std::abort();
    best = std::min(best, (CpuSeconds() - start) / 2255.0 * 1e6);
  }
  Row("CPU per data packet, pauses excluded (us, best run)",
      Fmt("%.3f (simulated device included)", best), "<= 2");
}

class Foreign final : public platform::hid::sim::Peer {
 public:
  bool OnWrite(platform::hid::sim::Port&, std::span<const std::uint8_t>) override { return true; }
};

void FailedOpen(int runs) {
  platform::hid::sim::Bus bus;
  for (int i = 0; i < 64; ++i) {
    platform::hid::sim::InterfaceInfo info;
    info.attributes = {static_cast<std::uint16_t>(0x1000 + i), 0x0001, 1};
    info.caps = {0x02, 0x01, 8, 0, 0};
    bus.Attach(info, std::make_shared<Foreign>());
  }
  double worst = 0;
  for (int i = 0; i < runs; ++i) {
    CDownloader downloader(bus, g_TestFirmwareImage.bytes);
    const auto start = Clock::now();
    if (device::Open(downloader)) std::abort();
    worst = std::max(worst, Ms(Clock::now() - start) / 105.0);
  }
  Row("failed Open, 64 foreign interfaces / 21 x 5 ms (worst)",
      Fmt("%.4f over %.0f runs", worst, runs), "<= 1.2");
}

struct FlashRun {
  double wall_ms = 0;
  double cpu_ms = 0;
  double peak_rss_mb = 0;
  int exit_code = -1;
};

FlashRun RunFlash(const char* flash) {
  FlashRun run;
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execl(flash, flash, "--simulate", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  run.wall_ms = Ms(Clock::now() - start);
  run.cpu_ms = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
               static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
  run.peak_rss_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// Runs the whole job `runs` times and prints its wall time and CPU share; `label` says under
// which load.
void FlashJobs(const char* flash, int runs, const char* label) {
  double worst = 0, sum = 0, cpu = 0, wall = 0;
  int failed = 0;
  for (int i = 0; i < runs; ++i) {
    const FlashRun run = RunFlash(flash);
    if (run.exit_code != 0) ++failed;
    worst = std::max(worst, run.wall_ms / 10715.0);
    sum += run.wall_ms / 10715.0;
    cpu += run.cpu_ms;
    wall += run.wall_ms;
  }
  const bool busy = std::strcmp(label, "idle") != 0;
  Row((std::string("vantor-flash wall / 10,715 ms (mean, worst), ") + label).c_str(),
      Fmt("%.4f, %.4f over %.0f jobs", sum / runs, worst, runs), busy ? "<= 1.02" : "<= 1.005");
  Row((std::string("vantor-flash CPU time / wall time, ") + label).c_str(),
      Fmt("%.2f %% (%.0f failed jobs)", cpu / wall * 100.0, failed), busy ? "<= 10 %" : "<= 5 %");
}

void FlashPeakRss(const char* flash) {
  const FlashRun run = RunFlash(flash);
  Row("vantor-flash --simulate peak RSS (MB)",
      Fmt("%.2f (exit %.0f)", run.peak_rss_mb, run.exit_code), "<= 5");
}

// Starts `count` processes that spin until killed (or until this one ends).
std::vector<pid_t> StartBusyProcesses(int count) {
  std::vector<pid_t> pids;
  for (int i = 0; i < count; ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      volatile unsigned long spin = 0;
      for (;;) spin = spin + 1;
    }
    if (pid > 0) pids.push_back(pid);
  }
  return pids;
}

void StopBusyProcesses(const std::vector<pid_t>& pids) {
  for (const pid_t pid : pids) kill(pid, SIGKILL);
  for (const pid_t pid : pids) waitpid(pid, nullptr, 0);
}

void PrintLoad(const char* when) {
  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  std::printf("load average %s: %.2f %.2f %.2f\n", when, load[0], load[1], load[2]);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  bool quick = false;
  const char* flash = nullptr;
  int busy = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quick") == 0) quick = true;
    if (std::strcmp(argv[i], "--flash") == 0 && i + 1 < argc) flash = argv[++i];
    if (std::strcmp(argv[i], "--busy") == 0) {
      busy = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
      if (i + 1 < argc && argv[i + 1][0] != '-') busy = std::atoi(argv[++i]);
      if (busy < 1) {
        std::fprintf(stderr, "--busy needs a number of processes of at least 1\n");
        return 2;
      }
    }
  }
  if (busy > 0 && !flash) {
    std::fprintf(stderr, "--busy needs --flash PATH\n");
    return 2;
  }
  vantor::platform::SetDebugSink([](std::string_view) {});
  PrintLoad("at start");
  std::printf("| %-52s | %-30s | %-16s |\n|%s|%s|%s|\n", "measurement", "figure", "goal",
              std::string(54, '-').c_str(), std::string(32, '-').c_str(),
              std::string(18, '-').c_str());
  CpuPerPacket(quick ? 3 : 20);
  FailedOpen(quick ? 3 : 20);
  WakeUpLateness(quick ? 300 : 3000);
  DelayOvershoot(quick ? 1000 : 10000);
  JobWallTime(quick ? 1 : 3);
  if (flash) {
    FlashPeakRss(flash);
    FlashJobs(flash, quick ? 1 : 3, "idle");
  }
  if (busy > 0) {
    const std::vector<pid_t> pids = StartBusyProcesses(busy);
    FlashJobs(flash, quick ? 1 : 3, (std::to_string(busy) + " busy processes").c_str());
    StopBusyProcesses(pids);
  }
  PrintLoad("at end");
  return 0;
}
