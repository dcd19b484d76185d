/*
 * Draws repeatable faults for simulated firmware controllers, runs them through a station and
 * compares the station's verdicts with the state the devices really reached. CheckRun drives the
 * rest: PlanRun turns a run number into plans, RunStation runs them all at once on one bus, and
 * each faulty plan that got its record then goes through RunStation again by itself. Inside
 * RunStation the jobs' records collect in one locked observer while a guard thread bounds the real
 * time. Verdicts are put together only after the station is destroyed, by matching records to
 * controllers by port.
 */
#include "tests/campaign.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/firmware_image.h"
#include "platform/hid/sim/sim_bus.h"
#include "platform/time/virtual_clock.h"
#include "sim/sim_controller.h"
#include "station/station.h"

namespace vantor::campaign {
namespace {

// Returns 0 to n - 1 and takes one number from `rng`. `n` must be above zero, since a remainder by
// zero is undefined. The C++ standard fixes this generator's sequence, so a seed gives the same
// picks with every standard library, which std::uniform_int_distribution does not promise.
int Pick(std::mt19937_64& rng, int n) {
  return static_cast<int>(rng() % static_cast<std::uint64_t>(n));
}

sim::Faults::Starved RandomStarved(std::mt19937_64& rng) {
  // A device that gives up for ever only hangs the job (there is no time-out by design); here the
  // user pulls the cable instead, or the device repeats its last report.
  return Pick(rng, 2) ? sim::Faults::Starved::kUnplug : sim::Faults::Starved::kRepeatLast;
}

// The faults of a mode-switch interface, whose job writes Get Version and Begin Download and
// reads the version: pulled at one of its writes, a write or the read failing, the version's
// reply late, missing, garbled or in lower case, or none.
sim::Faults RandomSwitchFaults(std::mt19937_64& rng, std::string& description) {
  sim::Faults f;
  f.when_starved = RandomStarved(rng);
  // Picks 4 and 5 fall to the default, so about a third of the switches get no fault here.
  switch (Pick(rng, 6)) {
    case 0:
      f.unplug_at_write = Pick(rng, 2);
      description += " unplug_at_write=" + std::to_string(f.unplug_at_write);
      break;
    case 1:
      f.fail_write_at = Pick(rng, 2);
      description += " fail_write_at=" + std::to_string(f.fail_write_at);
      break;
    case 2:
      f.fail_read_at = Pick(rng, 2);
      description += " fail_read_at=" + std::to_string(f.fail_read_at);
      break;
    case 3:
      f.reply_fault_on = sim::Command::kGetVersion;
      // 1 + (0 to 3) gives the enum values 1 to 4; value 0 is never drawn. `late_by` is drawn for
      // every kind of reply fault, so the number of draws does not depend on the kind.
      f.reply_fault = static_cast<sim::ReplyFault>(1 + Pick(rng, 4));
      f.late_by = Pick(rng, 6);
      description += " reply_fault(" + std::to_string(static_cast<int>(f.reply_fault_on)) + "," +
                     std::to_string(static_cast<int>(f.reply_fault)) + "," +
                     std::to_string(f.late_by) + ")";
      break;
    default:
      break;
  }
  return f;
}

// Compares only the image's length, so flash beyond it does not count. The three-iterator
// std::equal does not check the second range's end: Flash() must be at least as long as the image.
bool HoldsImage(const sim::SimController& c) {
  const ImageView image = g_FirmwareImage.bytes;
  return c.Inspect([&](const sim::ControllerModel& m) {
    return std::equal(image.begin(), image.end(), m.Flash().begin()) && m.FileIsOKReceived();
  });
}

// Hears the records the station writes, by port.
class Records final : public station::Observer {
 public:
  void OnPortEnded(const station::PortView& /*port*/, const station::Record& record) override {
    std::lock_guard lock(mutex_);
    records_[record.port].push_back(record);
  }
  // The return value is built before the lock is released, so the map is moved out under the
  // mutex. Meant to be called once, after the last record.
  std::map<std::string, std::vector<station::Record>> Take() {
    std::lock_guard lock(mutex_);
    return std::move(records_);
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::vector<station::Record>> records_;
};

std::string Describe(const Verdict& v) {
  if (!v.ended) return "no record";
  return v.pass ? "PASS" : "FAIL (" + v.reason + ")";
}

}  // namespace

sim::Faults RandomFaults(std::mt19937_64& rng, std::string& description) {
  auto pick = [&rng](int n) { return Pick(rng, n); };
  sim::Faults f;
  // Drawn even when no fault follows, and left out of `description`: a plan with empty words still
  // has this setting but does not count as faulty.
  f.when_starved = RandomStarved(rng);
  const int count = pick(3);  // 0, 1 or 2 faults
  // Both rounds write to the same `f`. If they pick the same kind, the second overwrites the first
  // one's fields while the words list both, so the last value named is the one in force.
  for (int i = 0; i < count; ++i) {
    switch (pick(8)) {
      case 0: {
        static constexpr sim::Command kReplying[] = {
            sim::Command::kGetVersion, sim::Command::kBeginDownload, sim::Command::kComplete,
            sim::Command::kReadBack};
        f.reply_fault_on = kReplying[pick(4)];
        f.reply_fault = static_cast<sim::ReplyFault>(1 + pick(4));
        f.late_by = pick(6);
        description += " reply_fault(" + std::to_string(static_cast<int>(f.reply_fault_on)) + "," +
                       std::to_string(static_cast<int>(f.reply_fault)) + "," +
                       std::to_string(f.late_by) + ")";
        break;
      }
      case 1:
        f.corrupt_flash_at = pick(142100);
        description += " corrupt_flash_at=" + std::to_string(f.corrupt_flash_at);
        break;
      case 2:
        // 0 to 2262: an index into the 2263 writes of a whole job.
        f.fail_write_at = pick(kJobWrites);
        description += " fail_write_at=" + std::to_string(f.fail_write_at);
        break;
      case 3:
        f.fail_read_at = pick(8);
        description += " fail_read_at=" + std::to_string(f.fail_read_at);
        break;
      case 4:
        f.silent_after_writes = pick(kJobWrites);
        description += " silent_after_writes=" + std::to_string(f.silent_after_writes);
        break;
      case 5:
        f.unplug_at_write = pick(kJobWrites);
        description += " unplug_at_write=" + std::to_string(f.unplug_at_write);
        break;
      case 6:
        // Gives 50,000 to 79,999.
        f.sector_program_us = static_cast<std::uint32_t>(50'000 + pick(30'000));
        description += " sector_program_us=" + std::to_string(f.sector_program_us);
        break;
      default:
        break;  // no fault this round
    }
  }
  return f;
}

std::vector<ControllerPlan> PlanRun(std::uint64_t run, int controllers) {
  std::vector<ControllerPlan> plans;
  for (int i = 0; i < controllers; ++i) {
    // Both halves of the run number go into the seed, so runs that differ only above 32 bits still
    // differ. Run 4294967297 (2^32 + 1) gives the words 1, 1 and i.
    std::seed_seq seed{static_cast<std::uint32_t>(run), static_cast<std::uint32_t>(run >> 32),
                       static_cast<std::uint32_t>(i)};
    std::mt19937_64 rng(seed);
    ControllerPlan plan;
    // One in four arrives in its mode-switch identity: a fault or two of the switch, then the
    // campaign's faults in its upgrade identity.
    plan.mode_switch = Pick(rng, 4) == 0;
    std::string upgrade;
    // Drawn before the switch's faults, for both identities. Adding or reordering draws changes
    // the plan behind a given run number, and a failing run could no longer be repeated by it.
    const sim::Faults faults = RandomFaults(rng, upgrade);
    if (plan.mode_switch) {
      std::string before;
      plan.faults = RandomSwitchFaults(rng, before);
      plan.successor_faults = faults;
      plan.description = "mode switch:" + (before.empty() ? " none" : before) +
                         "; then upgrade:" + (upgrade.empty() ? " none" : upgrade);
    } else {
      plan.faults = faults;
      // Each fault's words begin with a space, which is cut here; after "mode switch:" above it
      // serves as the separator. The test for empty is needed because substr(1) throws on an empty
      // string.
      plan.description = upgrade.empty() ? std::string() : upgrade.substr(1);
    }
    plans.push_back(std::move(plan));
  }
  return plans;
}

StationRun RunStation(std::span<const ControllerPlan> plans, std::chrono::milliseconds watchdog) {
  platform::hid::sim::Bus bus;
  std::vector<std::shared_ptr<sim::SimController>> controllers;
  for (const ControllerPlan& plan : plans) {
    auto c = std::make_shared<sim::SimController>(
        bus, plan.mode_switch ? sim::Identity::kSwitch : sim::Identity::kUpgrade, plan.faults);
    c->set_successor_faults(plan.successor_faults);
    controllers.push_back(std::move(c));
  }

  // Every job on a virtual clock of its own: the pauses take no time, and the simulated
  // controller, asked for the time on the job's thread, sees the job's clock.
  std::mutex clocks_mutex;
  // Declared outside the station's block, so the clocks outlive the jobs that point to them. The
  // unique_ptr keeps each clock's address fixed when the vector grows.
  std::vector<std::unique_ptr<platform::VirtualClock>> clocks;
  auto factory = [&](device::JobSetup setup) {
    std::lock_guard lock(clocks_mutex);
    setup.clock = clocks.emplace_back(std::make_unique<platform::VirtualClock>()).get();
    return station::MakeEngineJob(std::move(setup));
  };
  station::Settings settings;
  settings.count = static_cast<int>(plans.size());
  Records records;
  StationRun out;
  {
    station::Station station(bus, settings, factory);
    station.SetObserver(&records);

    // A run that does not end in time is cancelled, and counted as hung.
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    std::thread guard([&] {
      std::unique_lock lock(mutex);
      // False only if the time ran out with `done` still unset. `hung` is written on this thread
      // and read after the join, so it needs no lock of its own.
      if (!cv.wait_for(lock, watchdog, [&] { return done; })) {
        out.hung = true;
        station.CancelAll();
      }
    });
    const station::RunEnd end = station.Run([&] {
      for (auto& c : controllers) c->Plug();
    });
    {
      // Set under the mutex, so the notification cannot fall between the guard's check and its
      // wait; the join would then last until the watchdog's time.
      std::lock_guard lock(mutex);
      done = true;
    }
    cv.notify_all();
    // Must come before the block ends, because the guard may still be calling CancelAll on the
    // station.
    guard.join();
    out.passed = end.passed;
    out.failed = end.failed;
  }

  auto ended = records.Take();
  for (const auto& c : controllers) {
    Verdict v;
    v.port = c->Port();
    const auto it = ended.find(c->Port());
    // Exactly one record counts as an ending. With none or several `ended` stays false; two
    // records give the reason "2 records".
    if (it != ended.end() && it->second.size() == 1) {
      const station::Record& r = it->second.front();
      v.ended = true;
      v.pass = r.result == device::Result::kPass;
      v.reason = std::string(ReasonWord(r.error.reason));
      if (!v.pass && !r.error.text.empty()) v.reason += ": " + r.error.text;
    } else if (it != ended.end()) {
      v.reason = std::to_string(it->second.size()) + " records";
    }
    // Without a successor, as when the switch itself failed, the controller first plugged in is
    // judged.
    const auto next = c->successor();
    v.truth = next ? HoldsImage(*next) : HoldsImage(*c);
    out.verdicts.push_back(std::move(v));
  }
  for (auto& c : controllers) {
    if (auto next = c->successor()) next->Unplug();
    c->Unplug();
  }
  return out;
}

std::vector<std::string> CheckRun(std::uint64_t run, int controllers, Tally& tally,
                                  std::chrono::milliseconds watchdog) {
  std::vector<std::string> problems;
  const std::vector<ControllerPlan> plans = PlanRun(run, controllers);
  const StationRun together = RunStation(plans, watchdog);
  ++tally.runs;
  if (together.hung) {
    ++tally.hung;
    problems.push_back("the run hung and was cancelled");
  }
  int passed = 0;
  int failed = 0;
  for (std::size_t i = 0; i < plans.size(); ++i) {
    const ControllerPlan& plan = plans[i];
    const Verdict& v = together.verdicts[i];
    const std::string who = "controller " + std::to_string(i + 1) + " (" + v.port + ", " +
                            (plan.description.empty() ? "no fault" : plan.description) + "): ";
    ++tally.controllers;
    if (plan.mode_switch) ++tally.switched;
    if (!v.ended) {
      ++tally.lost;
      problems.push_back(who + Describe(v));
      // Without a record there is no verdict to hold against the truth or to repeat alone.
      continue;
    }
    (v.pass ? passed : failed)++;
    (v.pass ? tally.pass : tally.fail)++;
    if (v.pass != v.truth) {
      ++(v.pass ? tally.false_pass : tally.false_fail);
      problems.push_back(who + Describe(v) + ", but its flash " +
                         (v.truth ? "holds" : "does not hold") + " the image");
    }
    if (!plan.Faulty()) continue;
    // The same controller alone: a station of one.
    const StationRun alone = RunStation(std::span(&plan, 1), watchdog);
    ++tally.alone;
    if (alone.hung) ++tally.hung;
    const Verdict& a = alone.verdicts.front();
    // The reason's text is compared too, so two FAILs with different reasons count as a
    // difference. Port and truth are not compared.
    if (a.ended != v.ended || a.pass != v.pass || a.reason != v.reason) {
      ++tally.not_alone_verdict;
      problems.push_back(who + Describe(v) + " beside its neighbours, " + Describe(a) + " alone");
    }
  }
  // Checks the station's own counters against its records. If one of eight controllers has no
  // record, the others say 5 and 2, and the station counted 5 and 3, `lost` grows by two: once
  // above and once here.
  if (passed != together.passed || failed != together.failed) {
    ++tally.lost;
    problems.push_back("the station counted " + std::to_string(together.passed) + " PASS and " +
                       std::to_string(together.failed) + " FAIL; its records say " +
                       std::to_string(passed) + " and " + std::to_string(failed));
  }
  return problems;
}

}  // namespace vantor::campaign
