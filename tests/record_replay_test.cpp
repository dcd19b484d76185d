// Recording an exchange and answering from a recording.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>

#include "cli/files.h"
#include "platform/hid/jsonl.h"
#include "platform/hid/record.h"
#include "tests/test_support.h"

namespace vantor::test {
namespace {

using platform::hid::ParseRecording;
using platform::hid::RecordingBackend;
using platform::hid::ReplayBackend;

// Runs the job. A job that has not ended after a minute (a fault that leaves a read waiting for
// ever) is cancelled, and fails the test, instead of blocking it.
bool BoundedDownload(CDownloader& downloader) {
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
  std::thread watchdog([&] {
    std::unique_lock lock(mutex);
    if (cv.wait_for(lock, std::chrono::minutes(1), [&] { return done; })) return;
    ADD_FAILURE() << "the job did not end within a minute: cancelled";
    downloader.Cancel();
  });
  FirmwareVersion v{};
  const bool ok = downloader.Download(false, v).ok();
  {
    std::lock_guard lock(mutex);
    done = true;
  }
  cv.notify_all();
  watchdog.join();
  return ok;
}

class RecordReplay : public JobTest {
 protected:
  // Runs one job against the simulated controller, recorded; returns the recording's text.
  std::string RecordJob(sim::Faults faults, bool* result) {
    // A read the controller has nothing for ends the job at once (the controller leaves), so
    // that a tool that reads more than it should fails fast.
    if (faults.when_starved == sim::Faults::Starved::kWait)
      faults.when_starved = sim::Faults::Starved::kUnplug;
    // A file of its own (every system has files; not every one has memory streams), written
    // in binary mode as the tool writes recordings.
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() /
        ("vantor-record-test-" + std::to_string(std::random_device{}()) + ".jsonl");
    std::FILE* out = std::fopen(path.string().c_str(), "wb");
    if (!out) {
      ADD_FAILURE() << "cannot write " << path;
      return {};
    }
    {
      auto controller = std::make_shared<sim::SimController>(bus_, sim::Identity::kUpgrade, faults);
      controller->Plug();
      RecordingBackend recorder(bus_, out);
      CDownloader downloader(recorder, g_TestFirmwareImage.bytes);
      EXPECT_TRUE(device::Open(downloader));
      *result = BoundedDownload(downloader);
      controller->Unplug();
    }
    std::fclose(out);
    std::ifstream in(path, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    in.close();
    std::filesystem::remove(path);
    return text;
  }

  // Replays `text` to a job; `failure` gets why the replay ended early ("" if it did not).
  bool Replay(const std::string& text, int* divergences, std::string* failure = nullptr) {
    std::string error;
    auto recording = ParseRecording(text, &error);
    EXPECT_TRUE(recording) << error;
    if (!recording) return false;
    std::vector<std::string> reported;
    ReplayBackend replay(std::move(*recording),
                         [&](const std::string& message) { reported.push_back(message); });
    CDownloader downloader(replay, g_TestFirmwareImage.bytes);
    EXPECT_TRUE(device::Open(downloader));
    const bool ok = BoundedDownload(downloader);
    *divergences = replay.divergences();
    // What was reported is what the replay keeps as its failure, once.
    EXPECT_EQ(reported, replay.failure().empty() ? std::vector<std::string>{}
                                                 : std::vector<std::string>{replay.failure()});
    if (failure) *failure = replay.failure();
    return ok;
  }
};

TEST_F(RecordReplay, AGoodJobIsRecordedWholeAndReplaysToPass) {
  bool result = false;
  const std::string text = RecordJob({}, &result);
  ASSERT_TRUE(result);
  std::string error;
  const auto rec = ParseRecording(text, &error);
  ASSERT_TRUE(rec) << error;
  EXPECT_EQ(rec->attributes.VendorID, 7545);
  EXPECT_EQ(rec->attributes.ProductID, 1477);
  EXPECT_EQ(rec->caps.UsagePage, 12);
  EXPECT_EQ(rec->caps.InputReportByteLength, 65);
  EXPECT_EQ(rec->writes.size(), 2263u);
  EXPECT_EQ(rec->reads.size(), 7u);
  // Times count from the opening of the device: the first report follows the 2000 ms pause.
  EXPECT_DOUBLE_EQ(rec->writes[0].t_ms, 2000.0);
  EXPECT_EQ(platform::hid::ToHex(*rec->reads[0].data).substr(0, 16), "0056657201020304");
  EXPECT_NE(text.find("{\"type\":\"write\",\"t_ms\":2000.000,\"ok\":true,\"data\":\"00cd4765"),
            std::string::npos);

  for (const auto& p : bus_.Attached()) bus_.Detach(p);
  int divergences = -1;
  std::string failure = "unset";
  EXPECT_TRUE(Replay(text, &divergences, &failure));
  EXPECT_EQ(divergences, 0);
  EXPECT_EQ(failure, "");
}

TEST_F(RecordReplay, AFailingExchangeReplaysToTheSameFailure) {
  sim::Faults faults;
  faults.corrupt_flash_at = 70000;
  faults.when_starved = sim::Faults::Starved::kRepeatLast;
  bool result = true;
  const std::string text = RecordJob(faults, &result);
  ASSERT_FALSE(result);
  int divergences = -1;
  EXPECT_FALSE(Replay(text, &divergences));
  EXPECT_EQ(divergences, 0);  // the tool wrote exactly what it wrote then, WrongDat included
}

TEST_F(RecordReplay, ADifferentWriteFailsTheJobNamingTheFirstDifference) {
  bool result = false;
  std::string text = RecordJob({}, &result);
  // Change the first image byte of the first data packet in the recording.
  const std::size_t packet = text.find("\"data\":\"00da");
  ASSERT_NE(packet, std::string::npos);
  ASSERT_EQ(text.substr(packet + 12, 2), "8e");
  text[packet + 13] = 'f';
  int divergences = 0;
  std::string failure;
  const std::size_t before = clock_.Delays().size();
  EXPECT_FALSE(Replay(text, &divergences, &failure));
  EXPECT_EQ(divergences, 1);
  EXPECT_EQ(failure,
            "write 4 (line 7) differs from the recording at byte 2: recorded 8f, written 8e");
  // The job ended at that write: the pauses of the opening and the start, none of the transfer.
  EXPECT_EQ(clock_.Delays().size() - before, 2u);
}

TEST_F(RecordReplay, ARecordingThatRunsOutFailsAtOnce) {
  bool result = false;
  const std::string text = RecordJob({}, &result);
  ASSERT_TRUE(result);
  // The first 100 lines: the device, the first writes and reads, part of the transfer.
  std::size_t end = 0;
  for (int line = 0; line < 100; ++line) end = text.find('\n', end) + 1;
  int divergences = -1;
  std::string failure;
  const std::size_t before = clock_.Delays().size();
  EXPECT_FALSE(Replay(text.substr(0, end), &divergences, &failure));
  EXPECT_EQ(divergences, 0);
  EXPECT_EQ(failure, "the recording ends after 99 reports");
  // The job ended at the first call past the end: one pause for each packet recorded, none for
  // the rest of the image.
  EXPECT_EQ(clock_.Delays().size() - before, 96u);
}

// A recording without writes answers reads and never fails a write: a good job's reads alone
// replay to PASS (the last write, FileIsOK, comes after the last read). Cut short, it still fails
// where its reads end.
TEST_F(RecordReplay, AReadsOnlyRecordingAnswersReadsAndNeverFailsAWrite) {
  bool result = false;
  const std::string text = RecordJob({}, &result);
  ASSERT_TRUE(result);
  std::string reads_only;
  std::size_t reads = 0;
  for (std::size_t start = 0, nl; (nl = text.find('\n', start)) != std::string::npos;
       start = nl + 1) {
    const std::string line = text.substr(start, nl + 1 - start);
    if (line.find("\"type\":\"write\"") != std::string::npos) continue;
    reads += line.find("\"type\":\"read\"") != std::string::npos;
    reads_only += line;
  }
  ASSERT_GE(reads, 5u);  // the two versions, OK, SUCC and the checksum payloads
  int divergences = -1;
  std::string failure;
  EXPECT_TRUE(Replay(reads_only, &divergences, &failure)) << failure;
  EXPECT_EQ(divergences, 0);
  EXPECT_EQ(failure, "");
  // Without its last read (the second version), the job fails where the reads end.
  const std::size_t last = reads_only.rfind("{\"type\":\"read\"");
  EXPECT_FALSE(Replay(reads_only.substr(0, last), &divergences, &failure));
  EXPECT_EQ(failure, "the recording ends after " + std::to_string(reads - 1) + " reports");
}

TEST(RecordingParser, MalformedFilesNameTheLine) {
  const std::string device =
      R"({"type":"device","path":"p","vendor_id":7545,"product_id":1477,"usage_page":12,"usage":1,"input_report_length":65,"output_report_length":65})";
  struct Case {
    std::string text;
    const char* error_start;
  } cases[] = {
      {"", "line 1: no device line"},
      {R"({"type":"write","ok":true})", "line 1: the first line must describe the device"},
      {R"({"type":"device","path":"p"})", "line 1: the device needs"},
      {device + "\n{\"type\":\"read\",\"ok\":tru}", "line 2: not a JSON object"},
      {device + "\n\n{\"type\":\"jump\",\"ok\":true}", "line 3: unknown type"},
      {device + "\n{\"type\":\"read\",\"ok\":true,\"data\":\"0g\"}", "line 2: \"data\" is not"},
      {device + "\n{\"type\":\"read\",\"ok\":true}", "line 2: a successful read needs"},
      {device + "\n{\"type\":\"write\",\"data\":\"00\"}", "line 2: missing \"ok\""},
      {device + "\n{\"type\":\"write\",\"ok\":true,\"t_ms\":\"x\"}", "line 2: \"t_ms\" must"},
      {device + "\n{\"type\":\"write\",\"ok\":true} x", "line 2: not a JSON object"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(ParseRecording(c.text, &error)) << c.text;
    EXPECT_EQ(error.rfind(c.error_start, 0), 0u) << error;
  }
}

TEST(RecordingParser, EscapedPathsRoundTrip) {
  const std::string path = "\\\\?\\HID#VID_1D79&PID_05C5#\"x\"\t";
  const std::string line = "{\"type\":\"device\",\"path\":" + platform::hid::JsonQuote(path) +
                           ",\"vendor_id\":1,\"product_id\":2,\"usage_page\":3,\"usage\":4,"
                           "\"input_report_length\":32,\"output_report_length\":32}";
  std::string error;
  const auto rec = ParseRecording(line, &error);
  ASSERT_TRUE(rec) << error;
  EXPECT_EQ(rec->path, path);
  EXPECT_EQ(rec->caps.OutputReportByteLength, 32);
}

// Text that steers a terminal (controls, DEL, a C1 CSI, a right-to-left override, a zero-width
// space) is written as escapes, nothing of it raw in the line, and reads back as it was.
TEST(JsonWriter, SteeringTextIsEscapedAndReadsBackTheSame) {
  const std::string text = "port\x1b[2J\x7f\xc2\x9b"
                           "31m\xe2\x80\xae"
                           "cba\xe2\x80\x8b \xc3\xa9t\xc3\xa9";
  const std::string quoted = platform::hid::JsonQuote(text);
  EXPECT_EQ(quoted, "\"port\\u001b[2J\\u007f\\u009b31m\\u202ecba\\u200b \xc3\xa9t\xc3\xa9\"");
  std::string error;
  const auto object = platform::hid::ParseJsonObject("{\"s\":" + quoted + "}", &error);
  ASSERT_TRUE(object) << error;
  EXPECT_EQ(object->at("s").string, text);
}

namespace fs = std::filesystem;

class ReplayFiles : public ::testing::Test {
 protected:
  ReplayFiles() {
    dir_ =
        fs::temp_directory_path() /
        ("vantor-cli-parts-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  ~ReplayFiles() override { fs::remove_all(dir_); }
  std::string Write(const std::string& name, const std::string& text) {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
  }
  fs::path dir_;
};

constexpr const char* kDeviceLine =
    "{\"type\":\"device\",\"path\":\"p\",\"vendor_id\":7545,\"product_id\":1477,\"usage_page\":12,"
    "\"usage\":1,\"input_report_length\":65,\"output_report_length\":65}\n";

TEST_F(ReplayFiles, RefusedWithTheReason) {
  std::string error;
  EXPECT_TRUE(cli::LoadReplayFile(Write("ok.jsonl", kDeviceLine), &error)) << error;

  std::string other = kDeviceLine;
  other.replace(other.find("1477"), 4, "1478");
  struct Case {
    std::string path;
    std::size_t max_bytes;
    std::string message;  // part of the error
  };
  const Case cases[] = {
      {Write("big.jsonl", std::string(kDeviceLine) + std::string(200, ' ')), 100, "file too large"},
      {dir_.string(), cli::kMaxReplayBytes, "is a directory"},
      {(dir_ / "missing").string(), cli::kMaxReplayBytes, "missing: "},
      {Write("empty.jsonl", ""), cli::kMaxReplayBytes, "no device line"},
      {Write("other.jsonl", other), cli::kMaxReplayBytes,
       "matches neither identity: product_id 1478"},
      // A parse error quoting the file's own text carries no control character.
      {Write("esc.jsonl", std::string(kDeviceLine) + "{\"type\":\"\\u001b[2J\"}\n"),
       cli::kMaxReplayBytes, "\\x1b[2J"},
  };
  for (const Case& c : cases) {
    error.clear();
    EXPECT_FALSE(cli::LoadReplayFile(c.path, &error, c.max_bytes)) << c.path;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_EQ(error.find('\x1b'), std::string::npos) << error;
  }
}

TEST_F(ReplayFiles, SameFileSeesThroughSpellingsAndLinks) {
  const std::string a = Write("a.jsonl", kDeviceLine);
  EXPECT_TRUE(cli::SameFile(a, (dir_ / "." / "a.jsonl").string()));
  fs::create_hard_link(a, dir_ / "hard.jsonl");
  EXPECT_TRUE(cli::SameFile(a, (dir_ / "hard.jsonl").string()));
  // Symbolic links need a privilege on Windows (and are missing under Wine): checked where they
  // can be made.
  std::error_code no_links;
  fs::create_symlink(a, dir_ / "soft.jsonl", no_links);
  if (!no_links) {
    EXPECT_TRUE(cli::SameFile((dir_ / "soft.jsonl").string(), a));
  }
  EXPECT_FALSE(cli::SameFile(a, Write("b.jsonl", kDeviceLine)));
  // A file that does not exist yet is the same as itself, spelled otherwise.
  EXPECT_TRUE(
      cli::SameFile((dir_ / "new.jsonl").string(), (dir_ / "x" / ".." / "new.jsonl").string()));
}

// A recording whose file cannot take the lines says why; the job goes on regardless.
TEST_F(JobTest, ARecordingThatCannotBeWrittenSaysWhy) {
  std::FILE* full = std::fopen("/dev/full", "wb");
  if (!full) GTEST_SKIP() << "no /dev/full here";
  auto controller = std::make_shared<sim::SimController>(bus_, sim::Identity::kUpgrade);
  controller->Plug();
  platform::hid::RecordingBackend recorder(bus_, full);
  CDownloader downloader(recorder, g_TestFirmwareImage.bytes);
  ASSERT_TRUE(device::Open(downloader));
  FirmwareVersion v{};
  EXPECT_TRUE(downloader.Download(false, v));
  EXPECT_EQ(recorder.failure(), "No space left on device");
  std::fclose(full);
}

}  // namespace
}  // namespace vantor::test
