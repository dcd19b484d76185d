// Recording an exchange and answering from a recording.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "platform/hid/jsonl.h"
#include "platform/hid/record.h"
#include "tests/test_support.h"

namespace vantor::test {
namespace {

using platform::hid::ParseRecording;
using platform::hid::RecordingBackend;
using platform::hid::ReplayBackend;

class RecordReplay : public JobTest {
 protected:
  // Runs one job against the simulated controller, recorded; returns the recording's text.
  std::string RecordJob(sim::Faults faults, bool* result) {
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
      EXPECT_TRUE(vantor::Open(downloader));
      FirmwareVersion v{};
      *result = downloader.Download(false, v);
      controller->Unplug();
    }
    std::fclose(out);
    std::ifstream in(path, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    in.close();
    std::filesystem::remove(path);
    return text;
  }

  bool Replay(const std::string& text, int* divergences) {
    std::string error;
    auto recording = ParseRecording(text, &error);
    EXPECT_TRUE(recording) << error;
    if (!recording) return false;
    ReplayBackend replay(std::move(*recording), [](const std::string&) {});
    CDownloader downloader(replay, g_TestFirmwareImage.bytes);
    EXPECT_TRUE(vantor::Open(downloader));
    FirmwareVersion v{};
    const bool ok = downloader.Download(false, v);
    *divergences = replay.divergences();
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
  EXPECT_TRUE(Replay(text, &divergences));
  EXPECT_EQ(divergences, 0);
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

TEST_F(RecordReplay, ADifferentWriteIsReportedAsADivergence) {
  bool result = false;
  std::string text = RecordJob({}, &result);
  // Change one image byte of the first data packet in the recording.
  const std::size_t packet = text.find("\"data\":\"00da");
  ASSERT_NE(packet, std::string::npos);
  char& digit = text[packet + 12];
  digit = digit == '0' ? '1' : '0';
  int divergences = 0;
  Replay(text, &divergences);
  EXPECT_EQ(divergences, 1);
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

}  // namespace
}  // namespace vantor::test
