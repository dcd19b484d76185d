/*
 * Runs the station from the command line: turns options into settings, joins the station to its
 * terminal view, and maps the outcome to an exit status. Interrupts come in through a routed
 * handler while the run is in progress; the first Ctrl-C lets running jobs finish, and a further
 * request cancels them. Simulated controllers, if asked for, are plugged in once the station
 * reports that it has started. The handler is withdrawn before the run it refers to goes away.
 */
#include "cli/station_main.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <memory>

#include "cli/files.h"
#include "cli/station_view.h"
#include "platform/journal/journal.h"
#include "platform/process/process.h"
#include "sim/plug_schedule.h"

namespace vantor::cli {
namespace {

station::Settings SettingsOf(const Options& options) {
  station::Settings settings;
  settings.jobs = options.jobs;
  settings.count = options.count;
  settings.timeout_s = options.timeout_s;
  settings.log = options.log;
  settings.record_dir = options.record_dir;
  // A station that runs as a systemd service reports to the journal without being asked.
  settings.journal = options.journal || platform::journal::UnderSystemd();
  settings.run = station::MakeRunInfo("vantor-flash", ProgramVersion());
  if (options.verbose) {
    // Each job's debug lines on standard error, headed by its port.
    settings.debug = [](const std::string& port, std::string_view line) {
      std::fprintf(stderr, "%s: %s\n", Printable(port).c_str(), Printable(line).c_str());
    };
  }
  // Without --count a simulated run ends once every simulated controller ended.
  if (settings.count == 0 && options.simulate_count > 0) settings.count = options.simulate_count;
  return settings;
}

}  // namespace

struct StationRun::Parts {
  Parts(platform::hid::Backend& backend, station::Settings settings, station::JobFactory jobs,
        std::FILE* out, std::FILE* complaints, bool terminal, int columns, int rows)
      : station(backend, std::move(settings), std::move(jobs)),
        view(station, out, terminal, columns, rows),
        err(complaints) {
    // Done in the body, once both members exist.
    station.SetObserver(&view);
  }
  // Declared before the view, which is built from it; members are destroyed in reverse order, so
  // the view goes first.
  station::Station station;
  TerminalStation view;
  std::FILE* err;
  double timeout_s = 0;
  // Atomic because an interrupt may be handled on another thread while Run() is working.
  std::atomic<int> requests{0};
  std::atomic<int> signal{0};
};

StationRun::StationRun(platform::hid::Backend& backend, station::Settings settings,
                       station::JobFactory jobs, std::FILE* out, std::FILE* err, bool terminal,
                       int columns, int rows) {
  // Copied out now, because settings is moved into Parts below.
  const double timeout_s = settings.timeout_s;
  // On a terminal the rows are redrawn ten times a second, as the dialog's timer does.
  if (terminal) settings.tick_ms = 100;
  parts_ = std::make_unique<Parts>(backend, std::move(settings), std::move(jobs), out, err,
                                   terminal, columns, rows);
  parts_->timeout_s = timeout_s;
}

// Defined here, after Parts is complete, as its owning pointer must be able to delete it.
StationRun::~StationRun() = default;

bool StationRun::Interrupt(int signal) {
  Parts& p = *parts_;
  const int count = ++p.requests;
  // A later signal other than SIGINT replaces the stored one, but a later SIGINT does not: Ctrl-C
  // followed by SIGTERM ends as SIGTERM, and so does the reverse order.
  if (p.signal.load() == 0 || signal != SIGINT) p.signal.store(signal);
  // The count covers requests of either kind, so a Ctrl-C that follows SIGTERM is already the
  // second and cancels.
  if (signal == SIGINT && count == 1) {
    p.station.StopTaking();
    p.view.Message(p.station.Running() > 0
                       ? "Ctrl-C: no new controllers are taken; the running jobs finish (a flash "
                         "cut in half leaves a controller that must be plugged in again). Ctrl-C "
                         "again cancels them."
                       : "Ctrl-C: no new controllers are taken.");
    return true;
  }
  p.station.CancelAll();
  return false;
}

int StationRun::Run(const std::function<void()>& started) {
  Parts& p = *parts_;
  std::string error;
  // A failed preparation ends with status 2 before any job runs or a summary is printed.
  if (!p.station.Prepare(&error)) {
    std::fprintf(p.err, "vantor-flash: %s\n", Printable(error).c_str());
    return 2;
  }
  const station::RunEnd end = p.station.Run(started);
  p.view.Summary(end);
  // The complaint is limited to a timeout with no passed or failed controller; otherwise the
  // summary already tells the result.
  if (end.timed_out && end.passed + end.failed == 0) {
    char text[64];
    std::snprintf(text, sizeof text, "no controller arrived within %g s", p.timeout_s);
    std::fprintf(p.err, "vantor-flash: %s\n", text);
  }
  std::fflush(p.err);
  return station::ExitStatus(end, p.signal.load());
}

int StationMain(const Options& options, platform::hid::Backend& backend,
                platform::hid::sim::Bus* bus,
                const std::function<void(std::function<bool(int)>)>& route) {
  // False for a file, a pipe or a terminal that says it is dumb: then plain lines.
  const bool terminal = platform::process::PrepareConsoleOutput(stdout);
  StationRun run(backend, SettingsOf(options), {}, stdout, stderr, terminal,
                 terminal ? platform::process::ConsoleColumns(stdout) : 0,
                 terminal ? platform::process::ConsoleRows(stdout) : 0);
  std::unique_ptr<sim::PlugSchedule> plugs;
  // Without a simulated bus plugs stays null, and the steps below that use it are skipped.
  if (bus && options.simulate_count > 0)
    plugs =
        std::make_unique<sim::PlugSchedule>(*bus, sim::EveryThirdSwitches(options.simulate_count));
  route([&run](int signal) { return run.Interrupt(signal); });
  // Plugging in waits for the started callback, so the simulated arrivals do not begin before the
  // station runs.
  const int status = run.Run([&] {
    if (plugs) plugs->Start();
  });
  // The handler holds a reference to the local run, so it is replaced by an empty one before this
  // function returns.
  route({});
  if (plugs) plugs->Stop();
  return status;
}

}  // namespace vantor::cli
