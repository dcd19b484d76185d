/*
 * Runs a job against a scripted or simulated device and gathers writes, reads and delay pauses in
 * one time-ordered log. The fixture wires the observer, clock and debug sink first; attaching then
 * wraps the device in a logging peer, opens it and empties the log. Bus calls go through that peer
 * to the device, whose result is recorded with the job's progress. The sector sums are computed
 * apart from the engine, as a reference.
 */
#include "tests/test_support.h"

#include "platform/time/debug_output.h"

namespace vantor::test {

std::vector<std::uint8_t> ScriptedDevice::Reply(std::initializer_list<std::uint8_t> body,
                                                std::size_t length) {
  // The body starts at byte 1 and must fit in length - 1 bytes: a body {5, 6} with length 65 gives
  // 0, 5, 6 and 62 zeros.
  std::vector<std::uint8_t> r(length, 0);
  std::size_t i = 1;
  for (std::uint8_t b : body) r[i++] = b;
  return r;
}

std::vector<std::uint8_t> ScriptedDevice::Token(std::string_view token, std::size_t length) {
  std::vector<std::uint8_t> r(length, 0);
  for (std::size_t i = 0; i < token.size(); ++i) r[1 + i] = static_cast<std::uint8_t>(token[i]);
  return r;
}

bool ScriptedDevice::OnWrite(platform::hid::sim::Port&, std::span<const std::uint8_t>) {
  ++writes;
  bool ok = true;
  if (!writes_.empty()) {
    ok = writes_.front();
    writes_.pop_front();
  }
  return ok;
}

bool ScriptedDevice::OnRead(platform::hid::sim::Port& port) {
  ++reads;
  // A queued failure and an exhausted script both leave this empty; only the queued failure uses
  // up an entry.
  std::optional<std::vector<std::uint8_t>> next;
  if (!reads_.empty()) {
    next = std::move(reads_.front());
    reads_.pop_front();
  }
  if (!next) return false;  // an exhausted script fails the read rather than block
  port.SendInput(*next);
  return true;
}

bool LoggingPeer::OnWrite(platform::hid::sim::Port& port, std::span<const std::uint8_t> data) {
  const bool ok = inner_->OnWrite(port, data);
  // Logged after the inner peer has answered, so failed writes are recorded too, with their
  // result.
  log_.push_back({Event::kWrite, {data.begin(), data.end()}, ok, 0, job_.View().progress});
  return ok;
}

bool LoggingPeer::OnRead(platform::hid::sim::Port& port) {
  const bool ok = inner_->OnRead(port);
  log_.push_back({Event::kRead, {}, ok, 0, job_.View().progress});
  return ok;
}

JobTest::JobTest() {
  // A device that falls silent fails the job's read after 10 s of virtual time, so that a job
  // stuck waiting (a fault in the engine) fails its test at once instead of blocking it.
  bus_.SetSilentReadLimit(10'000);
  job_.SetObserver(&labels_);
  clock_.OnPause([this](const platform::VirtualClock::Pause& p) {
    if (p.kind == platform::VirtualClock::Kind::kDelay)
      log_.push_back({Event::kPause, {}, true, p.ms, job_.View().progress});
  });
  platform::SetDebugSink([this](std::string_view text) {
    std::lock_guard lock(debug_mutex_);
    debug_ += text;
  });
}

JobTest::~JobTest() {
  // The sink captures this fixture, so it must be removed before the members it writes to are
  // destroyed.
  platform::SetDebugSink(nullptr);
  job_.SetObserver(nullptr);
}

ScriptedDevice& JobTest::AttachScripted(bool switch_identity) {
  scripted_ = std::make_shared<ScriptedDevice>();
  platform::hid::sim::InterfaceInfo info;
  const auto id = switch_identity ? sim::Identity::kSwitch : sim::Identity::kUpgrade;
  info.attributes = sim::ControllerModel::AttributesOf(id);
  info.caps = sim::ControllerModel::CapsOf(id);
  bus_.Attach(info, std::make_shared<LoggingPeer>(scripted_, log_, job_));
  OpenDevice();
  return *scripted_;
}

std::shared_ptr<sim::SimController> JobTest::AttachController(sim::Faults faults,
                                                              sim::Identity id) {
  auto controller = std::make_shared<sim::SimController>(bus_, id, faults);
  platform::hid::sim::InterfaceInfo info;
  info.attributes = sim::ControllerModel::AttributesOf(id);
  info.caps = sim::ControllerModel::CapsOf(id);
  bus_.Attach(info, std::make_shared<LoggingPeer>(controller, log_, job_));
  OpenDevice();
  return controller;
}

void JobTest::OpenDevice() {
  // A failed assertion leaves only this function: the attaching caller still returns its device,
  // and the log is not cleared.
  ASSERT_TRUE(device::Open(downloader_));
  log_.clear();  // the pause before the open is not part of the exchange under test
}

std::vector<Event> JobTest::Writes() const {
  std::vector<Event> out;
  for (const Event& e : log_)
    if (e.kind == Event::kWrite) out.push_back(e);
  return out;
}

std::vector<std::size_t> JobTest::IndicesOf(std::uint8_t marker, std::uint8_t first) const {
  std::vector<std::size_t> out;
  // Indices count reads and pauses too, so they show a write's place in the whole exchange.
  for (std::size_t i = 0; i < log_.size(); ++i)
    if (log_[i].kind == Event::kWrite && log_[i].bytes.size() > 2 && log_[i].bytes[1] == marker &&
        log_[i].bytes[2] == first)
      out.push_back(i);
  return out;
}

std::vector<std::uint32_t> IndependentSectorSums(ImageView image, std::size_t end) {
  end = (end + 3) / 4 * 4;
  auto byte_at = [&](std::size_t i) -> std::uint32_t { return i < image.size() ? image[i] : 0xFF; };
  std::vector<std::uint32_t> sums;
  // Never reset at a sector end, so each entry is the sum from 0, modulo 2^32.
  std::uint32_t s = 0;
  for (std::size_t pos = 0; pos < end; pos += 4) {
    s += byte_at(pos) | byte_at(pos + 1) << 8 | byte_at(pos + 2) << 16 | byte_at(pos + 3) << 24;
    if ((pos + 4) % 4096 == 0) sums.push_back(s);
  }
  // Closes a partial last sector: end 4097 rounds to 4100 and gives two entries, while 8192 gives
  // two without this line and 0 gives none.
  if (end % 4096 != 0) sums.push_back(s);
  return sums;
}

}  // namespace vantor::test
