// Every way a job can end, and what each leaves behind.
#include <gtest/gtest.h>

#include "tests/test_support.h"

namespace vantor::test {
namespace {

// Write indices of a whole upgrade job on the upgrade interface.
constexpr int kBeginDownloadWrite = 1;
constexpr int kStartTransferWrite = 2;
constexpr int kFirstPacketWrite = 3;
// Zero-based like the others: 141,974 image bytes at 63 per packet make 2,254 packets, so the
// packets take writes 3 to 2256 and Complete is 3 + 2254 = 2257. Another image length moves this
// index and the ones after it.
constexpr int kCompleteWrite = 2257;
constexpr int kFirstReadBackWrite = 2258;
// The 140-byte checksum table is read back in slices of 64, 64 and 12 bytes, one ReadBack each, so
// writes 2258 to 2260 come before this query.
constexpr int kSecondQueryWrite = 2261;
constexpr int kFileIsOKWrite = 2262;

struct PathCase {
  const char* name;
  sim::Faults faults;
  // The cases fill this struct by position, and result after it is not optional in any of them, so
  // every case spells read_only out before result.
  bool read_only = false;
  bool result;
  std::int32_t progress;      // the progress afterwards (42 = untouched)
  const char* progress_text;  // its text afterwards ("42%" = untouched)
  std::vector<std::string> status_texts;
  std::vector<std::string> version_texts;
  // Last and defaulted, so only the cases whose readback differs have to name it.
  bool wrong_data_sent = false;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in place
// of a dump of the struct's bytes. It has to stay in the namespace of PathCase.
void PrintTo(const PathCase& c, std::ostream* os) {
  *os << c.name;
}

// Takes a plain function pointer, so the lambdas passed in cannot capture; the constexpr write
// indices can be used in them without a capture.
sim::Faults Fault(void (*set)(sim::Faults&)) {
  sim::Faults f;
  // Set before the case's own function runs, so that a case can still choose another behaviour for
  // a controller with no reply left.
  f.when_starved = sim::Faults::Starved::kRepeatLast;
  set(f);
  return f;
}

const std::vector<std::string> kNone;
const std::vector<std::string> kFirst = {"0403.0201"};
// The controller reports 01 02 03 04 before the upgrade and 05 06 07 08 after it, printed high
// word first. Both texts appear only where the second query was answered too.
const std::vector<std::string> kBoth = {"0403.0201", "0807.0605"};
const std::vector<std::string> kChecking = {"Checking"};

class JobPaths : public JobTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(JobPaths, ResultAndWhatIsLeft) {
  const PathCase& c = GetParam();
  auto controller = AttachController(c.faults);
  // 42 is a mark no early step writes: a job that ends before its first packet must leave both
  // number and text as they were. They are checked apart because they do not move together: a
  // failed first packet leaves 0 beside "42%", and a failed second query leaves 99 beside "100%".
  job_.SetProgress(42);
  job_.SetProgressText("42%");
  FirmwareVersion v{};
  EXPECT_EQ(downloader_.Download(c.read_only, v).ok(), c.result);
  // Progress counts the bytes before the current packet. For packet 100 that is 99 * 63 = 6237 of
  // 141,974, which gives 4; for the last packet it is 141,939, which gives 99. The number reaches
  // 100 only when the whole job has succeeded, FileIsOK included.
  EXPECT_EQ(job_.View().progress, c.progress);
  EXPECT_EQ(job_.View().progress_text, c.progress_text);
  EXPECT_EQ(status_.Texts(), c.status_texts);
  EXPECT_EQ(version_.Texts(), c.version_texts);
  EXPECT_EQ(job_.View().status,
            STATUS_NONE);  // on the upgrade interface a job sets no status code
  // Wrong Data belongs to a readback that differs, not to every failure: a ReadBack that could not
  // be written ends the job without it.
  EXPECT_EQ(
      controller->Inspect([](const sim::ControllerModel& m) { return m.WrongDataReceived(); }),
      c.wrong_data_sent);
  // Only a job that returned true told the device its file is good.
  EXPECT_EQ(controller->Inspect([](const sim::ControllerModel& m) { return m.FileIsOKReceived(); }),
            c.result && !c.read_only);
}

// The cases follow the order of the exchange, so the expected values show what each step has
// already published. "Checking" appears once SUCC has arrived, even if the first ReadBack then
// fails. The slow flash needs 61 ms per sector, 1 ms more than the 60 ms pause after a packet that
// completes a sector. The second query is silenced by a count of writes, since a reply fault on
// Get Version would already hit the first query; 2261 as a count covers writes 0 to 2260.
INSTANTIATE_TEST_SUITE_P(
    Upgrade, JobPaths,
    ::testing::Values(
        PathCase{"first_query_fails", Fault([](sim::Faults& f) {
                   // With no version read, neither the version text nor the progress may change.
                   f.reply_fault_on = sim::Command::kGetVersion;
                   f.reply_fault = sim::ReplyFault::kMissing;
                 }),
                 false, false, 42, "42%", kNone, kNone},
        PathCase{"read_only", {}, true, true, 42, "42%", kNone, kNone},
        PathCase{"begin_download_not_written",
                 Fault([](sim::Faults& f) { f.fail_write_at = kBeginDownloadWrite; }), false, false,
                 42, "42%", kNone, kFirst},
        PathCase{"no_ok", Fault([](sim::Faults& f) {
                   f.reply_fault_on = sim::Command::kBeginDownload;
                   // Tokens are compared with case, so a lower-case reply is not the OK the job
                   // waits for.
                   f.reply_fault = sim::ReplyFault::kLowerCase;
                 }),
                 false, false, 42, "42%", kNone, kFirst},
        PathCase{"ok_in_the_fourth_report", Fault([](sim::Faults& f) {
                   f.reply_fault_on = sim::Command::kBeginDownload;
                   f.reply_fault = sim::ReplyFault::kLate;
                   // Three other reports come first and OK is the fourth, the last one the wait
                   // will read: the edge of the budget that still succeeds.
                   f.late_by = 3;
                 }),
                 false, true, 100, "100%", kChecking, kBoth},
        PathCase{"start_transfer_not_written",
                 Fault([](sim::Faults& f) { f.fail_write_at = kStartTransferWrite; }), false, false,
                 42, "42%", kNone, kFirst},
        PathCase{"first_packet_not_written",
                 Fault([](sim::Faults& f) { f.fail_write_at = kFirstPacketWrite; }), false, false,
                 0, "42%", kNone, kFirst},
        PathCase{"packet_100_not_written",
                 Fault([](sim::Faults& f) { f.fail_write_at = kFirstPacketWrite + 99; }), false,
                 false, 4, "4%", kNone, kFirst},
        PathCase{"complete_not_written",
                 Fault([](sim::Faults& f) { f.fail_write_at = kCompleteWrite; }), false, false, 99,
                 "99%", kNone, kFirst},
        PathCase{"no_succ", Fault([](sim::Faults& f) {
                   f.reply_fault_on = sim::Command::kComplete;
                   // All packets are out by now, so progress stands at 99, but without SUCC the
                   // readback never starts and the status is not set to "Checking".
                   f.reply_fault = sim::ReplyFault::kGarbage;
                 }),
                 false, false, 99, "99%", kNone, kFirst},
        PathCase{"first_readback_not_written",
                 Fault([](sim::Faults& f) { f.fail_write_at = kFirstReadBackWrite; }), false, false,
                 99, "99%", kChecking, kFirst},
        PathCase{"flash_corrupted", Fault([](sim::Faults& f) { f.corrupt_flash_at = 100000; }),
                 false, false, 99, "99%", kChecking, kFirst, true},
        PathCase{"sector_lost_to_a_slow_flash",
                 Fault([](sim::Faults& f) { f.sector_program_us = 61'000; }), false, false, 99,
                 "99%", kChecking, kFirst, true},
        PathCase{"second_query_fails",
                 Fault([](sim::Faults& f) { f.silent_after_writes = kSecondQueryWrite; }), false,
                 false, 99, "100%", kChecking, kFirst},
        PathCase{"file_is_ok_not_written",
                 Fault([](sim::Faults& f) { f.fail_write_at = kFileIsOKWrite; }), false, false, 99,
                 "100%", kChecking, kBoth},
        PathCase{"success", {}, false, true, 100, "100%", kChecking, kBoth}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// The mode-switch interface: a version query and Begin Download, nothing more.
using SwitchJob = JobTest;

TEST_F(SwitchJob, SendsVersionQueryAndBeginDownloadWithReportId3) {
  ScriptedDevice& dev = AttachScripted(/*switch_identity=*/true);
  // Only the version reply is queued. Begin Download gets no answer on this interface, and the job
  // must not wait for one, which the single read below confirms.
  dev.QueueRead(ScriptedDevice::Reply({'V', 'e', 'r', 1, 2, 3, 4}, 32));
  FirmwareVersion v{};
  EXPECT_TRUE(downloader_.Download(false, v));
  const auto writes = Writes();
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].bytes,
            std::vector<std::uint8_t>(g_GetVersionReport.begin(), g_GetVersionReport.begin() + 32));
  EXPECT_EQ(writes[1].bytes[0], SWITCH_REPORT_ID);
  EXPECT_EQ(writes[1].bytes.size(), 32u);
  EXPECT_EQ(job_.View().status, STATUS_BUSY);
  EXPECT_EQ(status_.Texts(), (std::vector<std::string>{"Downloading"}));
  EXPECT_EQ(version_.Texts(), kFirst);
  EXPECT_EQ(dev.reads, 1);

  // The next job on the upgrade interface sends report id 0 again.
  bus_.Detach(bus_.Attached().front());
  // Emptied so that index 1 below is the Begin Download of the second job. Its id of 0 shows that
  // the switch job's id 3 did not stay behind in the report.
  log_.clear();
  AttachController();
  EXPECT_TRUE(downloader_.Download(false, v));
  EXPECT_EQ(Writes()[1].bytes[0], 0);
  EXPECT_EQ(Writes()[1].bytes.size(), 65u);
}

TEST_F(SwitchJob, BeginDownloadIsRepeatedOnceAfter5ms) {
  struct Case {
    // The results of the writes in order. The second case fails the repeat as well, and the job
    // then gives up with no third attempt.
    std::initializer_list<bool> writes;  // Get Version, Begin Download, repeat
    bool result;
  } cases[] = {{{true, false, true}, true}, {{true, false, false}, false}};
  for (const Case& c : cases) {
    for (const auto& path : bus_.Attached()) bus_.Detach(path);
    ScriptedDevice& dev = AttachScripted(true);
    dev.QueueWrites(c.writes);
    dev.QueueRead(ScriptedDevice::Reply({'V', 'e', 'r', 1, 2, 3, 4}, 32));
    FirmwareVersion v{};
    EXPECT_EQ(downloader_.Download(false, v).ok(), c.result);
    // Exchange after the query's read: write, 5 ms, write; no read afterwards.
    ASSERT_GE(log_.size(), 4u);
    // Counted back from the end, so the check does not depend on how much the query or an earlier
    // case has logged. The size check above keeps the unsigned n - 3 from wrapping.
    const std::size_t n = log_.size();
    EXPECT_EQ(log_[n - 3].kind, Event::kWrite);
    EXPECT_EQ(log_[n - 2].kind, Event::kPause);
    EXPECT_EQ(log_[n - 2].ms, 5u);
    EXPECT_EQ(log_[n - 1].kind, Event::kWrite);
    EXPECT_EQ(dev.reads, 1);
  }
}

TEST_F(SwitchJob, FailedQueryAndReadOnlyNeverWriteBeginDownload) {
  for (bool read_only : {false, true}) {
    for (const auto& path : bus_.Attached()) bus_.Detach(path);
    // Without this, the second round could pass on the "Downloading" left by the first.
    status_.Clear();
    ScriptedDevice& dev = AttachScripted(true);
    // Only the read-only round gets a version reply. The other has nothing queued, so its query
    // fails, and the expected result below is simply read_only.
    if (read_only) dev.QueueRead(ScriptedDevice::Reply({'V', 'e', 'r', 1, 2, 3, 4}, 32));
    FirmwareVersion v{};
    EXPECT_EQ(downloader_.Download(read_only, v).ok(), read_only);
    EXPECT_EQ(dev.writes, 1) << "only Get Version";
    // The busy status is set even though Begin Download is never sent, so it does not prove that
    // the switch was requested.
    EXPECT_EQ(job_.View().status, STATUS_BUSY);
    EXPECT_EQ(status_.Last(), "Downloading");
    // A read-only job hands its version back through v alone and publishes no text, just like a
    // failed query.
    EXPECT_TRUE(version_.Texts().empty());
  }
}

}  // namespace
}  // namespace vantor::test
