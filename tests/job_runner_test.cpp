// The one job runner: every way a job ends, the outcome it gives and the reason the user is told,
// taken from the outcome and never from the debug output.
#include "device/job_runner.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/hid/read_limit.h"
#include "platform/hid/record.h"
#include "tests/test_support.h"

namespace vantor::test {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

using device::Result;

struct EndCase {
  const char* name;
  sim::Faults faults;
  sim::Identity identity = sim::Identity::kUpgrade;
  bool read_only = false;
  Result result;
  Reason reason;
  const char* text;    // the start of the reason's sentence; "" for none
  const char* status;  // the status word afterwards ("" when none was set)
};

void PrintTo(const EndCase& c, std::ostream* os) {
  *os << c.name;
}

sim::Faults Faulty(void (*set)(sim::Faults&)) {
  sim::Faults f;
  set(f);
  return f;
}

// Sessions on the fixture's bus and virtual clock, sending the test image.
class Sessions : public JobTest {
 protected:
  device::JobSetup SessionSetup() {
    device::JobSetup setup;
    setup.bus = &bus_;
    setup.clock = &clock_;
    setup.image = g_TestFirmwareImage.bytes;
    return setup;
  }
};

class JobEnds : public Sessions, public ::testing::WithParamInterface<EndCase> {};

TEST_P(JobEnds, TheOutcomeSaysHowAndWhy) {
  const EndCase& c = GetParam();
  auto controller = std::make_shared<sim::SimController>(bus_, c.identity, c.faults);
  controller->Plug();
  device::JobSession session(SessionSetup());
  // Whatever the debug output says last must not change what the user is told.
  platform::DebugOutput("a later, unrelated debug line\n");
  const device::JobOutcome o = session.Run(c.read_only);
  EXPECT_EQ(o.result, c.result);
  EXPECT_EQ(o.error.reason, c.reason) << o.error.text;
  EXPECT_EQ(o.error.text.rfind(c.text, 0), 0u) << o.error.text;
  if (c.text[0] == '\0') {
    EXPECT_EQ(o.error.text, "");
  }
  EXPECT_EQ(session.Now().status_text, c.status);
  EXPECT_EQ(o.path, controller->Path());
  EXPECT_EQ(o.recording_lost, "");
  EXPECT_EQ(o.version_before.has_value(), c.result != Result::kReadFail);
  EXPECT_EQ(o.version_after.has_value(), c.result == Result::kPass);
  if (c.result == Result::kPass) {
    EXPECT_EQ(*o.version_after, "0807.0605");
    // The phases on the virtual clock: the 2 s pause and the queries, the 2,254 paced packets,
    // the verification.
    EXPECT_GE(o.phases.wait_ms, 2000);
    EXPECT_GE(o.phases.transfer_ms, 8'000);
    EXPECT_GT(o.phases.verify_ms, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    EveryEnd, JobEnds,
    ::testing::Values(
        EndCase{
            "pass", {}, sim::Identity::kUpgrade, false, Result::kPass, Reason::kNone, "", "PASS"},
        EndCase{"switch",
                {},
                sim::Identity::kSwitch,
                false,
                Result::kSwitched,
                Reason::kNone,
                "",
                "Downloading"},
        EndCase{"version_read",
                {},
                sim::Identity::kUpgrade,
                true,
                Result::kVersionRead,
                Reason::kNone,
                "",
                ""},
        EndCase{"read_fail", Faulty([](sim::Faults& f) {
                  f.reply_fault_on = sim::Command::kGetVersion;
                  f.reply_fault = sim::ReplyFault::kMissing;
                  f.when_starved = sim::Faults::Starved::kRepeatLast;
                }),
                sim::Identity::kUpgrade, true, Result::kReadFail, Reason::kNoReply,
                "no Ver after Get Version: 4 reports read", ""},
        EndCase{"no_ok", Faulty([](sim::Faults& f) {
                  f.reply_fault_on = sim::Command::kBeginDownload;
                  f.reply_fault = sim::ReplyFault::kMissing;
                  f.when_starved = sim::Faults::Starved::kRepeatLast;
                }),
                sim::Identity::kUpgrade, false, Result::kFail, Reason::kNoReply,
                "no OK after Begin Download: 4 reports read", "FAIL"},
        EndCase{"write_fails", Faulty([](sim::Faults& f) { f.fail_write_at = 400; }),
                sim::Identity::kUpgrade, false, Result::kFail, Reason::kWriteFailed,
                "data packet not written at image offset ", "FAIL"},
        EndCase{"corrupt_flash", Faulty([](sim::Faults& f) {
                  f.corrupt_flash_at = 5000;
                  f.when_starved = sim::Faults::Starved::kRepeatLast;
                }),
                sim::Identity::kUpgrade, false, Result::kFail, Reason::kChecksum,
                "checksum readback differs at table byte ", "FAIL"},
        EndCase{"silent_after_a_differing_payload", Faulty([](sim::Faults& f) {
                  // The readback differs and the controller then falls silent: the fixture's
                  // read limit ends the wait, and the verdict is the checksum's.
                  f.corrupt_flash_at = 5000;
                }),
                sim::Identity::kUpgrade, false, Result::kFail, Reason::kChecksum,
                "checksum readback differs at table byte ", "FAIL"},
        EndCase{"pulled_mid_transfer", Faulty([](sim::Faults& f) { f.unplug_at_write = 400; }),
                sim::Identity::kUpgrade, false, Result::kFail, Reason::kRemoved,
                "the controller was unplugged: data packet not written at image offset ", "FAIL"}));

TEST_F(Sessions, NoControllerIsCantOpen) {
  device::JobSession session(SessionSetup());
  const device::JobOutcome o = session.Run();
  EXPECT_EQ(o.result, Result::kCantOpen);
  EXPECT_EQ(o.error.reason, Reason::kCantOpen);
  EXPECT_EQ(o.error.text, "no controller found: 21 attempts of both identities");
  EXPECT_EQ(o.path, "");
}

// A cancelled job has no verdict: it ends cancelled, and its status word stays as it was.
TEST_F(Sessions, ACancelledJobEndsCancelledWithoutAVerdict) {
  auto controller = std::make_shared<sim::SimController>(bus_, sim::Identity::kUpgrade);
  controller->Plug();
  device::JobSession session(SessionSetup());
  session.ShowArrival();
  int pauses = 0;  // the hook is copied for every pause: the count lives out here
  clock_.OnPause([&session, &pauses](const platform::VirtualClock::Pause&) {
    if (++pauses == 500) session.Cancel();
  });
  const device::JobOutcome o = session.Run();
  EXPECT_EQ(o.result, Result::kCancelled);
  EXPECT_EQ(o.error.reason, Reason::kCancelled);
  EXPECT_EQ(session.Now().status_text, "Connected");
  EXPECT_EQ(device::ResultText(o.result), "FAIL");
  // The device was closed: the controller can be opened again at once.
  EXPECT_TRUE(bus_.Open(controller->Path()));
}

// A controller that sends nothing for the read limit: the job fails as silent.
TEST_F(Sessions, TheReadLimitMakesASilentController) {
  bus_.SetSilentReadLimit(0);
  sim::Faults faults;
  faults.silent_after_writes = 1000;
  auto controller = std::make_shared<sim::SimController>(bus_, sim::Identity::kUpgrade, faults);
  controller->Plug();
  device::JobSetup setup = SessionSetup();
  setup.read_limit = std::chrono::milliseconds(50);
  device::JobSession session(std::move(setup));
  const device::JobOutcome o = session.Run();
  EXPECT_EQ(o.result, Result::kFail);
  EXPECT_EQ(o.error.reason, Reason::kSilent);
  EXPECT_EQ(o.error.text, "the controller sent nothing for 0.05 s");
}

// A replay that parts from its recording says where, after the step that failed.
TEST_F(Sessions, AReplayThatPartsFromItsRecordingSaysWhere) {
  const std::string recording =
      "{\"type\":\"device\",\"path\":\"\\\\\\\\?\\\\HID#VID_1D79&PID_05C5#x\",\"vendor_id\":7545,"
      "\"product_id\":1477,\"usage_page\":12,\"usage\":1,\"input_report_length\":65,"
      "\"output_report_length\":65}\n"
      "{\"type\":\"write\",\"t_ms\":1,\"ok\":true,\"data\":\"00ff\"}\n";
  std::string error;
  auto parsed = platform::hid::ParseRecording(recording, &error);
  ASSERT_TRUE(parsed) << error;
  platform::hid::ReplayBackend replay(std::move(*parsed), {});
  device::JobSetup setup = SessionSetup();
  setup.bus = &replay;
  setup.replay = &replay;
  device::JobSession session(std::move(setup));
  const device::JobOutcome o = session.Run();
  EXPECT_EQ(o.result, Result::kFail);
  EXPECT_EQ(o.error.reason, Reason::kReplay);
  EXPECT_NE(o.error.text.find("; replay: write 1 (line 2) differs from the recording"),
            std::string::npos)
      << o.error.text;
}

// The session's recording: the whole exchange in the file; a recording that cannot be created is
// told before any job, and one that loses a line is told in the outcome of the job.
TEST_F(Sessions, TheRecordingIsWholeOrSaysWhyNot) {
  auto controller = std::make_shared<sim::SimController>(bus_, sim::Identity::kUpgrade);
  controller->Plug();
  const std::string file = ::testing::TempDir() + "session-recording.jsonl";
  {
    device::JobSetup setup = SessionSetup();
    setup.recording = file;
    device::JobSession session(std::move(setup));
    EXPECT_EQ(session.SetupProblem(), "");
    const device::JobOutcome o = session.Run(true);
    EXPECT_EQ(o.result, Result::kVersionRead);
    EXPECT_EQ(o.recording_lost, "");
  }
  std::string error;
  const auto recorded = platform::hid::ParseRecording(ReadFile(file), &error);
  ASSERT_TRUE(recorded) << error;
  EXPECT_EQ(recorded->path, controller->Path());
  EXPECT_EQ(recorded->writes.size(), 1u);  // Get Version

  device::JobSetup nowhere = SessionSetup();
  nowhere.recording = ::testing::TempDir() + "no-such-folder/recording.jsonl";
  device::JobSession refused(std::move(nowhere));
  EXPECT_EQ(refused.SetupProblem().rfind(
                "cannot write the recording " + ::testing::TempDir() + "no-such-folder/", 0),
            0u)
      << refused.SetupProblem();
  // It runs without one.
  EXPECT_EQ(refused.Run(true).result, Result::kVersionRead);

#ifdef __linux__
  device::JobSetup full = SessionSetup();
  full.recording = "/dev/full";
  device::JobSession lost(std::move(full));
  const device::JobOutcome o = lost.Run(true);
  EXPECT_EQ(o.result, Result::kVersionRead);
  EXPECT_EQ(o.recording_lost.rfind("the recording /dev/full could not be written completely: ", 0),
            0u)
      << o.recording_lost;
#endif
}

// A new recording never takes a name that is there already: two jobs whose recordings are named
// alike (a station's two jobs at one port in the same millisecond) get a file each, and a link
// planted at the name is left alone with what it points to.
TEST_F(Sessions, ANewRecordingTakesAFreeNameAndFollowsNoLink) {
  auto controller = std::make_shared<sim::SimController>(bus_, sim::Identity::kUpgrade);
  controller->Plug();
  const std::filesystem::path dir =
      std::filesystem::path(::testing::TempDir()) / ("new-recording-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string name = (dir / "port_1.jsonl").string();
  std::vector<std::string> files;
  for (int i = 0; i < 2; ++i) {
    device::JobSetup setup = SessionSetup();
    setup.recording = name;
    setup.new_recording = true;
    device::JobSession session(std::move(setup));
    EXPECT_EQ(session.SetupProblem(), "");
    EXPECT_EQ(session.Run(true).result, Result::kVersionRead);
    files.push_back(session.RecordingFile());
  }
  EXPECT_EQ(files, (std::vector<std::string>{name, (dir / "port_1-2.jsonl").string()}));
  for (const std::string& f : files) {
    std::string error;
    EXPECT_TRUE(platform::hid::ParseRecording(ReadFile(f), &error)) << f << ": " << error;
  }

#ifndef _WIN32
  const std::string target = (dir / "not-ours").string();
  std::ofstream(target) << "someone's file\n";
  const std::string planted = (dir / "linked.jsonl").string();
  std::filesystem::create_symlink(target, planted);
  device::JobSetup setup = SessionSetup();
  setup.recording = planted;
  setup.new_recording = true;
  device::JobSession session(std::move(setup));
  EXPECT_EQ(session.RecordingFile(), (dir / "linked-2.jsonl").string());
  EXPECT_EQ(session.Run(true).result, Result::kVersionRead);
  EXPECT_EQ(ReadFile(target), "someone's file\n");
#endif
  std::filesystem::remove_all(dir);
}

#ifndef _WIN32
// A recording named by the user writes over the user's own file, and over nothing else: not what
// a link at the name points to, not another user's file, not a FIFO (which would wait for ever).
TEST_F(Sessions, ARecordingWritesOverTheUsersOwnFileOnly) {
  const std::filesystem::path dir =
      std::filesystem::path(::testing::TempDir()) / ("to-write-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  auto problem = [&](const std::filesystem::path& file) {
    device::JobSetup setup = SessionSetup();
    setup.recording = file.string();
    return device::JobSession(std::move(setup)).SetupProblem();
  };
  const std::filesystem::path own = dir / "own.jsonl";
  std::ofstream(own) << "an older recording, longer than nothing\n";
  EXPECT_EQ(problem(own), "");
  EXPECT_EQ(std::filesystem::file_size(own), 0u);  // written over from its start

  const std::filesystem::path target = dir / "target";
  std::ofstream(target) << "kept\n";
  std::filesystem::create_symlink(target, dir / "link.jsonl");
  EXPECT_EQ(problem(dir / "link.jsonl"), "cannot write the recording " +
                                             (dir / "link.jsonl").string() +
                                             ": a symbolic link; name the file itself");
  EXPECT_EQ(ReadFile(target.string()), "kept\n");

  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(problem(dir / "fifo"), "cannot write the recording " + (dir / "fifo").string() +
                                       ": a pipe or a socket, not a file");

  if (::geteuid() == 0) {  // only root can give a file away to test this
    const std::filesystem::path theirs = dir / "theirs.jsonl";
    std::ofstream(theirs) << "someone else's\n";
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    EXPECT_EQ(problem(theirs),
              "cannot write the recording " + theirs.string() + ": another user's file");
    EXPECT_EQ(ReadFile(theirs.string()), "someone else's\n");
  }
  std::filesystem::remove_all(dir);
}
#endif

// With a path, the session sees that interface only, and after the switch whatever comes back at
// its port.
TEST_F(Sessions, APathIsFollowedToItsPortAfterTheSwitch) {
  auto controller = std::make_shared<sim::SimController>(bus_, sim::Identity::kSwitch);
  auto other = std::make_shared<sim::SimController>(bus_, sim::Identity::kUpgrade);
  other->Plug();
  controller->Plug();
  device::JobSetup setup = SessionSetup();
  setup.path = controller->Path();
  device::JobSession session(std::move(setup));
  const device::JobOutcome switched = session.Run();
  ASSERT_EQ(switched.result, Result::kSwitched) << switched.error.text;
  EXPECT_EQ(switched.path, controller->Path());
  auto back = controller->successor();
  ASSERT_TRUE(back);
  const device::JobOutcome upgraded = session.Run();
  EXPECT_EQ(upgraded.result, Result::kPass) << upgraded.error.text;
  EXPECT_EQ(upgraded.path, back->Path());
  EXPECT_NE(upgraded.path, other->Path());
}

// A read that gets nothing for the limit is cut off: the job fails, and Expired says why.
TEST_F(JobTest, ASilentControllerEndsTheJobAfterTheReadLimit) {
  bus_.SetSilentReadLimit(0);  // the read waits, as on a real device without a time-out
  sim::Faults faults;
  faults.silent_after_writes = 1000;
  faults.when_starved = sim::Faults::Starved::kWait;
  auto controller = std::make_shared<sim::SimController>(bus_, sim::Identity::kUpgrade, faults);
  controller->Plug();
  platform::hid::ReadLimitBackend limited(bus_, std::chrono::milliseconds(100));
  CDownloader downloader(limited, g_TestFirmwareImage.bytes);
  ASSERT_TRUE(device::Open(downloader));
  FirmwareVersion v{};
  EXPECT_FALSE(downloader.Download(false, v));
  EXPECT_TRUE(limited.Expired());
}

TEST_F(JobTest, AnAnsweringControllerNeverMeetsTheReadLimit) {
  auto controller = std::make_shared<sim::SimController>(bus_, sim::Identity::kUpgrade);
  controller->Plug();
  platform::hid::ReadLimitBackend limited(bus_, std::chrono::milliseconds(2000));
  CDownloader downloader(limited, g_TestFirmwareImage.bytes);
  ASSERT_TRUE(device::Open(downloader));
  FirmwareVersion v{};
  EXPECT_TRUE(downloader.Download(false, v));
  EXPECT_FALSE(limited.Expired());
}

}  // namespace
}  // namespace vantor::test
