// Shared fixtures: a virtual clock, labels that remember their texts, a scripted device that
// logs the whole exchange, and the simulated controller on an in-process bus.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "device/discovery.h"
#include "engine/downloader.h"
#include "engine/job.h"
#include "engine/test_image.h"
#include "platform/hid/sim/sim_bus.h"
#include "platform/time/virtual_clock.h"
#include "platform/ui/window.h"
#include "sim/sim_controller.h"

namespace vantor::test {

// A label that keeps every text it was given.
class RecordingLabel final : public platform::ui::Window {
 public:
  void SendSetText(std::string_view text) override {
    std::lock_guard lock(mutex_);
    texts_.emplace_back(text);
  }
  std::vector<std::string> Texts() const {
    std::lock_guard lock(mutex_);
    return texts_;
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    texts_.clear();
  }
  std::string Last() const {
    std::lock_guard lock(mutex_);
    return texts_.empty() ? std::string() : texts_.back();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> texts_;
};

// Puts a job's texts on two recording labels, as the dialog puts them on its labels.
class LabelObserver final : public JobObserver {
 public:
  LabelObserver(RecordingLabel& status, RecordingLabel& version)
      : status_(status), version_(version) {}
  void OnStatusText(std::string_view text) override { status_.SendSetText(text); }
  void OnVersionText(std::string_view text) override { version_.SendSetText(text); }

 private:
  RecordingLabel& status_;
  RecordingLabel& version_;
};

// One step of an exchange as the device saw it, with the pauses in between.
struct Event {
  enum Kind { kWrite, kRead, kPause } kind;
  std::vector<std::uint8_t> bytes;  // written bytes, or what a read delivered
  bool ok = true;
  std::uint32_t ms = 0;       // pause length
  std::int32_t progress = 0;  // the job's progress when the event happened
};

// A device answering from a script: each read takes the next scripted input report (or fails);
// each write takes the next scripted result (success once the script runs out).
class ScriptedDevice final : public platform::hid::sim::Peer {
 public:
  void QueueRead(std::vector<std::uint8_t> report) { reads_.push_back(std::move(report)); }
  void QueueFailedRead() { reads_.push_back(std::nullopt); }
  void QueueWrites(std::initializer_list<bool> results) {
    for (bool r : results) writes_.push_back(r);
  }
  // A reply report: byte 0 = 0, then the given bytes.
  static std::vector<std::uint8_t> Reply(std::initializer_list<std::uint8_t> body,
                                         std::size_t length = 65);
  static std::vector<std::uint8_t> Token(std::string_view token, std::size_t length = 65);

  bool OnWrite(platform::hid::sim::Port& port, std::span<const std::uint8_t> data) override;
  bool OnRead(platform::hid::sim::Port& port) override;

  int writes = 0;
  int reads = 0;

 private:
  std::deque<std::optional<std::vector<std::uint8_t>>> reads_;
  std::deque<bool> writes_;
};

// Logs every write and read start of the peer it wraps into an event log.
class LoggingPeer final : public platform::hid::sim::Peer {
 public:
  LoggingPeer(std::shared_ptr<platform::hid::sim::Peer> inner, std::vector<Event>& log,
              const Job& job)
      : inner_(std::move(inner)), log_(log), job_(job) {}
  bool OnWrite(platform::hid::sim::Port& port, std::span<const std::uint8_t> data) override;
  bool OnRead(platform::hid::sim::Port& port) override;
  void OnStarved(platform::hid::sim::Port& port) override { inner_->OnStarved(port); }

 private:
  std::shared_ptr<platform::hid::sim::Peer> inner_;
  std::vector<Event>& log_;
  const Job& job_;
};

// A job on a virtual clock, its texts on two recording labels and diagnostics captured; a bus
// to attach devices to.
class JobTest : public ::testing::Test {
 protected:
  JobTest();
  ~JobTest() override;

  // Attaches a scripted device of the given identity and opens it as the job would.
  ScriptedDevice& AttachScripted(bool switch_identity = false);
  // Attaches the simulated controller, logged, and opens it.
  std::shared_ptr<sim::SimController> AttachController(sim::Faults faults = {},
                                                       sim::Identity id = sim::Identity::kUpgrade);
  // Opens the device; fails the test when that does not work.
  void OpenDevice();

  std::vector<Event> Writes() const;
  // Indices in the log of the writes whose command byte (byte 1) and first body byte match.
  std::vector<std::size_t> IndicesOf(std::uint8_t marker, std::uint8_t first) const;

  platform::VirtualClock clock_;
  platform::ScopedClock scoped_clock_{clock_};
  platform::hid::sim::Bus bus_;
  RecordingLabel status_;
  RecordingLabel version_;
  LabelObserver labels_{status_, version_};
  std::vector<Event> log_;
  std::shared_ptr<ScriptedDevice> scripted_;
  Job job_{clock_};
  CDownloader downloader_{bus_, job_, g_TestFirmwareImage.bytes};
  std::string debug_;
  std::mutex debug_mutex_;
};

// Word sums by their meaning: the flash as the device holds it (image, then 0xFF), summed as
// little-endian words from 0, one entry at each sector end and one at `end` (rounded up to 4).
std::vector<std::uint32_t> IndependentSectorSums(ImageView image, std::size_t end);

}  // namespace vantor::test
