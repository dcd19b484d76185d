// The station's parts that need no thread: the scheduler, the log record and the recording's
// name, and the terminal's rows, lines and summary.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/station_view.h"
#include "station/record.h"
#include "station/scheduler.h"

namespace vantor::station {
namespace {

const std::string kUp1 = "\\\\?\\HID#VID_1D79&PID_05C5#/dev/hidraw1";
const std::string kUp1b = "\\\\?\\HID#VID_1D79&PID_05C5&Col02#/dev/hidraw1";
const std::string kUp2 = "\\\\?\\HID#VID_1D79&PID_05C5#/dev/hidraw2";
const std::string kUp3 = "\\\\?\\HID#VID_1D79&PID_05C5#/dev/hidraw3";
const std::string kSw1 = "\\\\?\\hid#vid_0738&pid_2217#/dev/hidraw4";
const std::string kUp1Back = "\\\\?\\HID#VID_1D79&PID_05C5#/dev/hidraw5";

TEST(StationScheduler, StartsInOrderOfArrivalWithinTheCap) {
  Scheduler s(2);
  EXPECT_EQ(s.Arrived("p1", kUp1, device::Identity::kUpgrade), Scheduler::Arrival::kNew);
  EXPECT_EQ(s.Arrived("p2", kUp2, device::Identity::kUpgrade), Scheduler::Arrival::kNew);
  EXPECT_EQ(s.Arrived("p3", kUp3, device::Identity::kUpgrade), Scheduler::Arrival::kNew);
  EXPECT_EQ(s.Next(), (std::vector<std::string>{"p1", "p2"}));
  EXPECT_EQ(s.Next(), std::vector<std::string>{});
  EXPECT_EQ(s.Running(), 2);
  EXPECT_EQ(s.Waiting(), 1);
  s.Ended("p2", Result::kPass);
  EXPECT_EQ(s.Next(), std::vector<std::string>{"p3"});
  EXPECT_FALSE(s.Idle());
  s.Ended("p1", Result::kFail);
  s.Ended("p3", Result::kPass);
  EXPECT_TRUE(s.Idle());
}

TEST(StationScheduler, NoLimitWithZero) {
  Scheduler s(0);
  for (int i = 0; i < 40; ++i) {
    // Appended rather than concatenated: GCC 12 at -O3 warns falsely (-Wrestrict) about
    // a literal + std::to_string.
    std::string port = "p", path = "path";
    port += std::to_string(i);
    path += std::to_string(i);
    s.Arrived(port, path, device::Identity::kUpgrade);
  }
  EXPECT_EQ(s.Next().size(), 40u);
}

TEST(StationScheduler, TwoInterfacesOfOneDeviceGetOneJob) {
  Scheduler s(0);
  EXPECT_EQ(s.Arrived("p1", kUp1, device::Identity::kUpgrade), Scheduler::Arrival::kNew);
  EXPECT_EQ(s.Arrived("p1", kUp1b, device::Identity::kUpgrade), Scheduler::Arrival::kSame);
  EXPECT_EQ(s.Next(), std::vector<std::string>{"p1"});
  // One interface going leaves the other: the attachment is still there.
  EXPECT_EQ(s.Removed(kUp1b), Scheduler::Removal::kNone);
  s.Ended("p1", Result::kPass);
  EXPECT_EQ(s.Arrived("p1", kUp1b, device::Identity::kUpgrade), Scheduler::Arrival::kSame);
  EXPECT_EQ(s.Next(), std::vector<std::string>{});
}

TEST(StationScheduler, OncePerAttachmentUntilUnplugged) {
  Scheduler s(0);
  s.Arrived("p1", kUp1, device::Identity::kUpgrade);
  EXPECT_EQ(s.Next(), std::vector<std::string>{"p1"});
  s.Ended("p1", Result::kPass);
  // It stays plugged in: a second notification of it starts nothing.
  EXPECT_EQ(s.Arrived("p1", kUp1, device::Identity::kUpgrade), Scheduler::Arrival::kSame);
  EXPECT_EQ(s.Next(), std::vector<std::string>{});
  std::string port;
  EXPECT_EQ(s.Removed(kUp1, &port), Scheduler::Removal::kGoneAfterEnd);
  EXPECT_EQ(port, "p1");
  // Plugged in again: a new job.
  EXPECT_EQ(s.Arrived("p1", kUp1, device::Identity::kUpgrade), Scheduler::Arrival::kNew);
  EXPECT_EQ(s.Next(), std::vector<std::string>{"p1"});
}

TEST(StationScheduler, RemovedWhileRunningFreesThePortWhenTheJobEnds) {
  Scheduler s(0);
  s.Arrived("p1", kUp1, device::Identity::kUpgrade);
  s.Next();
  EXPECT_EQ(s.Removed(kUp1), Scheduler::Removal::kGoneWhileRunning);
  s.Ended("p1", Result::kFail);
  EXPECT_TRUE(s.Idle());
  EXPECT_EQ(s.Arrived("p1", kUp1, device::Identity::kUpgrade), Scheduler::Arrival::kNew);
}

TEST(StationScheduler, RemovedBeforeItsTurnIsDropped) {
  Scheduler s(1);
  s.Arrived("p1", kUp1, device::Identity::kUpgrade);
  s.Arrived("p2", kUp2, device::Identity::kUpgrade);
  s.Next();
  EXPECT_EQ(s.Removed(kUp2), Scheduler::Removal::kDropped);
  s.Ended("p1", Result::kPass);
  EXPECT_EQ(s.Next(), std::vector<std::string>{});
  EXPECT_EQ(s.Removed("unknown"), Scheduler::Removal::kNone);
}

// The mode-switch interface leaves during its job and the upgrade interface arrives on the same
// port, before or after the job ended: either way the job goes on there, ahead of the others.
TEST(StationScheduler, AControllerBackFromItsSwitchGoesOnFirst) {
  for (const bool back_before_end : {true, false}) {
    SCOPED_TRACE(back_before_end);
    Scheduler s(1);
    EXPECT_EQ(s.Arrived("p1", kSw1, device::Identity::kSwitch), Scheduler::Arrival::kNew);
    s.Arrived("p2", kUp2, device::Identity::kUpgrade);
    EXPECT_EQ(s.Next(), std::vector<std::string>{"p1"});
    EXPECT_EQ(s.Removed(kSw1), Scheduler::Removal::kNone);
    if (back_before_end) {
      EXPECT_EQ(s.Arrived("p1", kUp1Back, device::Identity::kUpgrade), Scheduler::Arrival::kSame);
    }
    s.Ended("p1", Result::kSwitched);
    if (!back_before_end) {
      EXPECT_EQ(s.AwaitingReturn(), std::vector<std::string>{"p1"});
      EXPECT_EQ(s.Next(), std::vector<std::string>{"p2"});
      s.Ended("p2", Result::kPass);
      EXPECT_EQ(s.Arrived("p1", kUp1Back, device::Identity::kUpgrade),
                Scheduler::Arrival::kReturned);
    }
    EXPECT_EQ(s.Next(), std::vector<std::string>{"p1"});
    EXPECT_EQ(s.ArrivedAs("p1"), device::Identity::kSwitch);
    s.Ended("p1", Result::kPass);
    EXPECT_EQ(s.Removed(kUp1Back), Scheduler::Removal::kGoneAfterEnd);
  }
}

TEST(StationScheduler, AfterStopTakingOnlyReturnsComeBack) {
  Scheduler s(0);
  s.Arrived("p1", kSw1, device::Identity::kSwitch);
  s.Next();
  s.Ended("p1", Result::kSwitched);
  s.StopTaking();
  EXPECT_EQ(s.Arrived("p2", kUp2, device::Identity::kUpgrade), Scheduler::Arrival::kRefused);
  EXPECT_EQ(s.Arrived("p1", kUp1Back, device::Identity::kUpgrade), Scheduler::Arrival::kReturned);
  EXPECT_EQ(s.Next(), std::vector<std::string>{"p1"});
}

using cli::EventLine;
using cli::RenderRow;
using cli::Row;
using cli::SummaryText;

TEST(StationRows, RenderAtTheirWidth) {
  const Row row{"usb-0000:00:14.0-1.2", "upgrade", "Downloading", 45, true, "0403.0201"};
  EXPECT_EQ(RenderRow(row, 20, 80),
            "usb-0000:00:14.0-1.2  upgrade      Downloading  [######        ]  45%  0403.0201");
  // A narrow terminal: the bar keeps 10 columns, the line is cut at the width.
  EXPECT_EQ(RenderRow(row, 20, 60), "usb-0000:00:14.0-1.2  upgrade      Downloading  [####      ]");
  // A long port is cut to its column; no bar before the transfer.
  const Row waiting{"usb-0000:00:14.0-1.2.3.4", "mode switch", "Connected", 0, false, ""};
  EXPECT_EQ(RenderRow(waiting, 12, 80),
            "usb-0000:...  mode switch  Connected    [                      ]");
  const Row done{"sim-1", "upgrade", "PASS", 100, true, "0807.0605"};
  EXPECT_EQ(RenderRow(done, 5, 200),
            "sim-1  upgrade      PASS         [########################################] 100%  "
            "0807.0605");
}

// A port beyond ASCII is cut between two characters and lined up by the columns it takes on the
// screen: an accented letter takes one, a CJK character two.
TEST(StationRows, TextBeyondAsciiIsCutBetweenCharactersAndLinedUpOnScreen) {
  const std::string bar26(26, ' '), bar29(29, ' '), bar31(31, ' ');
  const Row accented{
      "b\xc3\xa9nch-\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", "upgrade", "PASS", 0, false, ""};
  EXPECT_EQ(RenderRow(accented, 8, 80),
            "b\xc3\xa9nch...  upgrade      PASS         [" + bar26 + "]");
  const Row cjk{"\xe5\x8f\xb0\xe4\xb8\x80", "upgrade", "PASS", 0, false, ""};  // two wide
  EXPECT_EQ(RenderRow(cjk, 5, 80),
            "\xe5\x8f\xb0\xe4\xb8\x80   upgrade      PASS         [" + bar29 + "]");
  // Too narrow a column for the second character: the first, and the column filled up.
  EXPECT_EQ(RenderRow(cjk, 3, 80), "\xe5\x8f\xb0   upgrade      PASS         [" + bar31 + "]");
  // The width of the whole line: never half a character at its end.
  EXPECT_EQ(RenderRow(cjk, 5, 6), "\xe5\x8f\xb0\xe4\xb8\x80  ");
  EXPECT_EQ(RenderRow(cjk, 5, 3), "\xe5\x8f\xb0");
}

// Ports sim-1 .. sim-`n`, each as `state(i)` says: 'r' running, 'p' passed, 'f' failed.
std::vector<PortView> Ports(int n, char (*state)(int)) {
  std::vector<PortView> ports;
  for (int i = 1; i <= n; ++i) {
    PortView v;
    v.port = "sim-" + std::to_string(i);
    v.arrived_as = "upgrade";
    const char s = state(i);
    v.running = s == 'r';
    v.status = s == 'r' ? "Downloading" : s == 'p' ? "PASS" : "FAIL";
    if (s != 'r') {
      v.end = Record{};
      v.end->port = v.port;
      v.end->result = s == 'p' ? device::Result::kPass : device::Result::kFail;
    }
    ports.push_back(v);
  }
  return ports;
}

// What a line of the rows is: the port of a row, or the head of a folded line.
std::string Head(const std::string& line) {
  const std::size_t colon = line.find(':');
  if (line.rfind("sim-", 0) == 0 && colon == std::string::npos)
    return line.substr(0, line.find(' '));
  return line.substr(0, colon);
}

TEST(StationRows, AShortTerminalKeepsTheRunningAndFailedAndFoldsThePassed) {
  struct Case {
    const char* what;
    int ports;
    int height;
    char (*state)(int);
    std::vector<std::string> heads;  // each line's port or folded head, top to bottom
  };
  const std::vector<Case> cases = {
      {"40 ports on 24 rows: 3 failed, 11 at work, 26 passed",
       40,
       24,
       [](int i) { return i % 13 == 0             ? 'f'
                          : i > 28 && i % 13 != 0 ? 'r'
                                                  : 'p'; },
       {"sim-13", "sim-26", "sim-39", "sim-29", "sim-30", "sim-31", "sim-32", "sim-33", "sim-34",
        "sim-35", "sim-36", "sim-37", "sim-38", "sim-40", "26 passed"}},
      {"everything fits: every port in its place, the passed too",
       6,
       24,
       [](int i) { return i == 2  ? 'f'
                          : i % 2 ? 'p'
                                  : 'r'; },
       {"sim-1", "sim-2", "sim-3", "sim-4", "sim-5", "sim-6"}},
      {"unknown height: every row", 30, 0, [](int) { return 'p'; }, {}},
      {"all 40 at work on 24 rows: 22 rows and one line for the rest",
       40,
       24,
       [](int) { return 'r'; },
       {}},
      {"all passed on 24 rows: one line", 40, 24, [](int) { return 'p'; }, {"40 passed"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::string> lines = cli::RenderRows(Ports(c.ports, c.state), 80, c.height);
    // Nothing scrolls away: the rows and the cursor's line fit the terminal.
    if (c.height > 0) {
      EXPECT_LE(static_cast<int>(lines.size()), c.height - 1);
    }
    for (const std::string& line : lines) EXPECT_LE(line.size(), 80u) << line;
    std::vector<std::string> heads;
    for (const std::string& line : lines) heads.push_back(Head(line));
    if (!c.heads.empty()) {
      EXPECT_EQ(heads, c.heads);
    } else if (c.height == 0) {
      EXPECT_EQ(static_cast<int>(lines.size()), c.ports);
    } else {
      ASSERT_EQ(lines.size(), 23u);
      EXPECT_EQ(heads[0], "sim-1");
      EXPECT_EQ(heads[21], "sim-22");
      EXPECT_EQ(heads[22], "+ 18 more");
      EXPECT_EQ(lines[22].substr(0, 25), "+ 18 more: sim-23, sim-24");
    }
  }
  // A folded row still says its result: a failed port's row shows FAIL.
  const auto lines = cli::RenderRows(Ports(40, [](int i) { return i == 7 ? 'f' : 'p'; }), 80, 24);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("FAIL"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1].substr(0, 30), "39 passed: sim-1, sim-2, sim-3");
}

TEST(StationLines, PipedEventLines) {
  EXPECT_EQ(EventLine("usb-1-1.2", "PASS", "0807.0605", 10.94),
            "usb-1-1.2: PASS, version 0807.0605, 10.9 s");
  EXPECT_EQ(EventLine("sim-3", "FAIL: no SUCC after Complete", "", 4.25),
            "sim-3: FAIL: no SUCC after Complete, 4.2 s");
  EXPECT_EQ(EventLine("sim-1", "Connected", "", std::nullopt), "sim-1: Connected");
}

TEST(StationLines, Summary) {
  RunEnd end;
  end.passed = 3;
  EXPECT_EQ(SummaryText(end), "3 passed, 0 failed");
  end.passed = 6;
  end.failed = 2;
  end.failed_ports = {"sim-2", "sim-7"};
  EXPECT_EQ(SummaryText(end), "6 passed, 2 failed: sim-2, sim-7");
}

TEST(StationLog, OneObjectPerController) {
  const RunInfo run{"vantor-flash", "0.2.0", "ab12", "bench-3", "0f0f"};
  Record e;
  e.port = "usb-0000:00:14.0-1.2";
  e.path = "\\\\?\\HID#VID_1D79&PID_05C5#/dev/hidraw5";
  e.arrived_as = "mode switch";
  e.switched = true;
  e.version_before = "0403.0201";
  e.version_after = "0807.0605";
  e.result = Result::kPass;
  e.start_unix_ms = 1797337822123;  // 2026-12-15T12:30:22.123Z
  e.seconds = 12.3456;
  e.phases = {2012.4, 10712.6, 10.2};
  EXPECT_EQ(LogLine(run, e),
            "{\"schema\":1,\"program\":\"vantor-flash\",\"program_version\":\"0.2.0\","
            "\"image_sha256\":\"ab12\",\"host\":\"bench-3\",\"run\":\"0f0f\","
            "\"port\":\"usb-0000:00:14.0-1.2\",\"path\":\"\\\\\\\\?\\\\HID#VID_1D79&PID_05C5#/dev/"
            "hidraw5\",\"arrived_as\":\"mode switch\",\"switched\":true,\"version_before\":"
            "\"0403.0201\",\"version_after\":\"0807.0605\",\"result\":\"PASS\",\"reason_word\":"
            "\"\",\"reason\":\"\",\"start\":\"2026-12-15T12:30:22.123Z\",\"seconds\":12.346,"
            "\"phases_ms\":{\"wait\":2012,\"transfer\":10713,\"verify\":10}}");
  Record f;
  f.port = "p\"1";
  f.result = Result::kCantOpen;
  f.error = {Reason::kCantOpen, "no controller found: 21 attempts of both identities"};
  f.start_unix_ms = 0;
  const std::string line = LogLine(run, f);
  EXPECT_NE(
      line.find("\"port\":\"p\\\"1\",\"path\":\"\",\"arrived_as\":\"\",\"switched\":false,"
                "\"version_before\":null,\"version_after\":null,\"result\":\"can't open\","
                "\"reason_word\":\"cant-open\",\"reason\":\"no controller found: 21 attempts "
                "of both identities\",\"start\":\"1970-01-01T00:00:00.000Z\",\"seconds\":0.000,"),
      std::string::npos)
      << line;
}

// Every reason has a word of its own, and the words never change (logs are read by machines).
TEST(StationLog, ReasonWordsAreStable) {
  const std::vector<std::pair<Reason, std::string>> words = {
      {Reason::kNone, ""},
      {Reason::kWriteFailed, "write-failed"},
      {Reason::kNoReply, "no-reply"},
      {Reason::kChecksum, "checksum"},
      {Reason::kRemoved, "removed"},
      {Reason::kSilent, "silent"},
      {Reason::kCancelled, "cancelled"},
      {Reason::kCantOpen, "cant-open"},
      {Reason::kReplay, "replay"},
      {Reason::kNotReturned, "not-returned"},
  };
  for (const auto& [reason, word] : words) EXPECT_EQ(ReasonWord(reason), word);
}

TEST(StationRecording, NamedByPortAndStartSafely) {
  EXPECT_EQ(RecordingName("usb-0000:00:14.0-1.2", 1797337822123),
            "usb-0000_00_14.0-1.2_20261215T123022.123Z.jsonl");
  EXPECT_EQ(RecordingName("../../etc/passwd", 0), "_.._.._etc_passwd_19700101T000000.000Z.jsonl");
  EXPECT_EQ(RecordingName("\\\\?\\HID#VID_1D79", 0), "____HID_VID_1D79_19700101T000000.000Z.jsonl");
  EXPECT_EQ(RecordingName("", 0), "__19700101T000000.000Z.jsonl");
  EXPECT_EQ(RecordingName(std::string(300, 'a'), 0).size(), 100u + 1 + 20 + 6);
}

}  // namespace
}  // namespace vantor::station
