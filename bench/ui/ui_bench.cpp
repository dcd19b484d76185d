// Window figures of the demo program: start-up to the first drawn frame, peak memory, and the
// delay between a new progress value and the bar showing it. Runs vantor-upgrade-demo (path as
// the first argument) on the current display; run it under xvfb-run on a machine without one.
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

struct Run {
  std::map<std::string, double> values;
  double wall_to_first_frame_ms = -1;
  bool ok = false;
};

Run Start(const std::string& demo, const std::string& args) {
  Run run;
  const auto t0 = std::chrono::steady_clock::now();
  FILE* p = popen((demo + " " + args).c_str(), "r");
  if (!p) return run;
  char line[256];
  while (std::fgets(line, sizeof line, p)) {
    char key[128];
    double value = 0;
    if (std::sscanf(line, "%127s %lf", key, &value) == 2) {
      run.values[key] = value;
      if (std::string(key) == "first-frame-ms")
        run.wall_to_first_frame_ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count();
    }
  }
  const int status = pclose(p);
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PATH/TO/vantor-upgrade-demo [start-up runs]\n", argv[0]);
    return 2;
  }
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
    std::printf("no display: run this under xvfb-run -a\n");
    return 0;
  }
  const std::string demo = argv[1];
  const int runs = argc > 2 ? std::atoi(argv[2]) : 7;

  std::vector<double> inner, outer, rss;
  for (int i = 0; i < runs; ++i) {
    Run r = Start(demo, "--measure --startup-only");
    if (!r.ok || !r.values.count("first-frame-ms")) {
      std::printf("start-up run %d failed\n", i);
      return 1;
    }
    inner.push_back(r.values["first-frame-ms"]);
    outer.push_back(r.wall_to_first_frame_ms);
    rss.push_back(r.values["peak-rss-kib"] / 1024.0);
  }
  std::printf("%-44s %10s %10s %10s %8s\n", "figure", "median", "min", "max", "goal");
  auto row = [](const char* name, const std::vector<double>& v, const char* goal) {
    std::printf("%-44s %10.1f %10.1f %10.1f %8s\n", name, Median(v),
                *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()), goal);
  };
  row("start to first frame, in process (ms)", inner, "<= 250");
  row("start to first frame, from spawn (ms)", outer, "<= 250");
  row("peak RSS at first frame (MiB)", rss, "<= 50");

  // One whole upgrade on the real clock (about 13 s): progress display delay and peak memory.
  Run full = Start(demo, "--measure --close-after-job");
  if (!full.ok) {
    std::printf("full run failed\n");
    return 1;
  }
  std::printf("%-44s %10.1f\n", "progress values observed", full.values["progress-values"]);
  std::printf("%-44s %10.1f %10s %10.1f %8s\n", "progress value to bar drawn (ms)",
              full.values["progress-delay-mean-ms"], "(mean)", full.values["progress-delay-max-ms"],
              "<= 100");
  std::printf("%-44s %10.1f %10s %10s %8s\n", "peak RSS over a whole upgrade (MiB)",
              full.values["peak-rss-kib"] / 1024.0, "", "", "<= 50");
  return 0;
}
