// The side-by-side fault campaign at full size: RUNS station runs of eight simulated controllers
// at once, each with faults of its own, every faulty controller run alone again with the same
// faults (tests/campaign.h). Prints the time taken and the counts; exits 1 when any verdict was
// not its controller's truth, differed from its verdict alone, or a run hung or lost a record.
// Each such run is printed with its number: `vantor-campaign-bench 1 N` repeats run N alone.
//
// usage: vantor-campaign-bench [RUNS [FIRST [THREADS]]]   (default: 100000 0 <processors>)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/process.h"
#include "platform/time/debug_output.h"
#include "tests/campaign.h"

namespace {

using namespace vantor;

unsigned long long U(std::uint64_t v) {
  return static_cast<unsigned long long>(v);
}

void Add(campaign::Tally& to, const campaign::Tally& from) {
  to.runs += from.runs;
  to.controllers += from.controllers;
  to.switched += from.switched;
  to.alone += from.alone;
  to.pass += from.pass;
  to.fail += from.fail;
  to.false_pass += from.false_pass;
  to.false_fail += from.false_fail;
  to.not_alone_verdict += from.not_alone_verdict;
  to.hung += from.hung;
  to.lost += from.lost;
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t runs = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100'000;
  const std::uint64_t first = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 0;
  unsigned threads = argc > 3 ? static_cast<unsigned>(std::atoi(argv[3]))
                              : std::max(1u, std::thread::hardware_concurrency());
  if (threads == 0) threads = 1;
  platform::SetDebugSink([](std::string_view) {});

  std::atomic<std::uint64_t> next{first};
  std::mutex mutex;  // guards total and the output
  campaign::Tally total;
  const auto t0 = std::chrono::steady_clock::now();
  const double cpu0 = static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
  auto work = [&] {
    for (std::uint64_t run; (run = next.fetch_add(1)) < first + runs;) {
      campaign::Tally tally;
      const auto problems = campaign::CheckRun(run, 8, tally, std::chrono::seconds(60));
      std::lock_guard lock(mutex);
      Add(total, tally);
      for (const std::string& p : problems) std::printf("run %llu: %s\n", U(run), p.c_str());
      if (total.runs % 10'000 == 0) {
        std::printf("... %llu runs, %.0f s\n", U(total.runs),
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
      }
      std::fflush(stdout);
    }
  };
  std::vector<std::thread> pool;
  for (unsigned i = 0; i < threads; ++i) pool.emplace_back(work);
  for (auto& t : pool) t.join();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double cpu = static_cast<double>(std::clock()) / CLOCKS_PER_SEC - cpu0;

  std::printf("side-by-side fault campaign: runs %llu..%llu, 8 controllers each, %u threads\n",
              U(first), U(first + runs - 1), threads);
  std::printf("| measurement | figure |\n|---|---|\n");
  std::printf("| station runs | %llu |\n", U(total.runs));
  std::printf("| controllers side by side (through the mode switch) | %llu (%llu) |\n",
              U(total.controllers), U(total.switched));
  std::printf("| faulty controllers run again alone | %llu |\n", U(total.alone));
  std::printf("| PASS / FAIL | %llu / %llu |\n", U(total.pass), U(total.fail));
  std::printf("| false PASS / false FAIL / other than alone | %llu / %llu / %llu |\n",
              U(total.false_pass), U(total.false_fail), U(total.not_alone_verdict));
  std::printf("| runs hung / records lost | %llu / %llu |\n", U(total.hung), U(total.lost));
  std::printf("| wall time | %.1f s (%.2f ms per run) |\n", wall,
              1000.0 * wall / static_cast<double>(std::max<std::uint64_t>(total.runs, 1)));
  std::printf("| CPU time | %.1f s |\n", cpu);
  std::printf("| peak RSS | %lld KiB |\n", platform::process::PeakMemoryKib());
  const bool clean = total.FalseVerdicts() + total.hung + total.lost == 0;
  std::printf("%s\n", clean ? "0 false verdicts" : "FALSE VERDICTS, HUNG OR LOST RUNS: see above");
  return clean ? 0 : 1;
}
