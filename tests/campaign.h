// The fault campaign's fault model, and its side-by-side form: runs of several simulated
// controllers at once in one station on the in-process bus, each with faults of its own and each
// job on a virtual clock of its own. Shared by the test suite and the campaign benchmark; no
// GoogleTest in here.
#pragma once

#include <chrono>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "device/job_runner.h"
#include "sim/controller.h"

namespace vantor::campaign {

// Writes of a whole job on the upgrade identity.
inline constexpr int kJobWrites = 2263;

// Draws 0, 1 or 2 faults of the campaign's model (corrupt flash, a reply late, missing, garbled
// or in lower case, a failed write or read, silence, removal at a write, a sector programmed too
// slowly) and appends them in words to `description`. The device never waits for ever when the
// host reads and it has nothing to send: it is pulled, or it sends its last report again, so a
// broken job ends.
sim::Faults RandomFaults(std::mt19937_64& rng, std::string& description);

// One controller of a side-by-side run.
struct ControllerPlan {
  bool mode_switch = false;      // arrives in its mode-switch identity
  sim::Faults faults;            // of the identity it arrives in
  sim::Faults successor_faults;  // of its upgrade identity after the switch
  std::string description;       // its faults in words; empty: none
  bool Faulty() const { return mode_switch || !description.empty(); }
};

// The controllers of run `run`. Each is drawn from a generator of its own, seeded with the run
// and its place, so that a controller's faults never depend on its neighbours'.
std::vector<ControllerPlan> PlanRun(std::uint64_t run, int controllers);

// How one controller ended.
struct Verdict {
  std::string port;
  bool ended = false;  // the station wrote its record
  bool pass = false;
  std::string reason;  // the record's reason word and sentence; empty on PASS
  // The device's truth: its flash (after a switch, its successor's) holds the image and
  // FileIsOK arrived.
  bool truth = false;
};

struct StationRun {
  std::vector<Verdict> verdicts;  // in the order of the plans
  int passed = 0;                 // as the station counted them
  int failed = 0;
  bool hung = false;  // the run did not end within the watchdog's time and was cancelled
};

// Runs one station with one simulated controller per plan, all plugged in at its start; the
// station ends once each controller ended. `watchdog` (real time) bounds a run that hangs.
StationRun RunStation(std::span<const ControllerPlan> plans, std::chrono::milliseconds watchdog);

struct Tally {
  std::uint64_t runs = 0;
  std::uint64_t controllers = 0;
  std::uint64_t switched = 0;  // of the controllers, through the mode switch
  std::uint64_t alone = 0;     // stations of one: the faulty controllers again, alone
  std::uint64_t pass = 0;
  std::uint64_t fail = 0;
  std::uint64_t false_pass = 0;
  std::uint64_t false_fail = 0;
  std::uint64_t not_alone_verdict = 0;  // side by side it ended otherwise than alone
  std::uint64_t hung = 0;
  std::uint64_t lost = 0;  // a controller without a record, or a miscount of the station
  std::uint64_t FalseVerdicts() const { return false_pass + false_fail + not_alone_verdict; }
};

// Run `run` side by side with `controllers` controllers, then each faulty one alone with the same
// faults. Counts into `tally`; returns one line for every controller whose verdict was not its
// own truth or differed from its verdict alone, and for a run that hung or lost a record.
std::vector<std::string> CheckRun(std::uint64_t run, int controllers, Tally& tally,
                                  std::chrono::milliseconds watchdog);

}  // namespace vantor::campaign
