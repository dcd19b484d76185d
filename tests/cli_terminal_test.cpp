// What vantor-flash shows on the terminal: the progress, the trace of -v and the message of an
// interface that will not open.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "cli/console.h"
#include "cli/files.h"
#include "cli/options.h"
#include "cli/session.h"
#include "device/discovery.h"
#include "device/job_runner.h"
#include "device/trace.h"
#include "platform/hid/read_limit.h"
#include "platform/hid/record.h"
#include "tests/test_support.h"

namespace vantor::test {
namespace {

using cli::Options;
using cli::ParseOptions;
namespace fs = std::filesystem;

// The progress of a whole job ends at 100 %, in plain lines as on a terminal, and a bar never
// runs past the terminal's width.
class Progress : public ::testing::Test {
 protected:
  Progress() {
    job_.SetProgress(42);
    job_.SetProgressText("42%");
  }
  // Runs the progress of a job that went through, and returns what was written.
  std::string Run(bool terminal, int columns) {
    std::FILE* out = std::tmpfile();
    {
      cli::Console console(out, terminal, [columns] { return columns; });
      console.StartProgress([this] { return job_.View(); });
      console.StopProgress(true);
    }
    std::rewind(out);
    std::string text;
    for (int c; (c = std::fgetc(out)) != EOF;) text += static_cast<char>(c);
    std::fclose(out);
    return text;
  }
  Job job_;
};

TEST_F(Progress, PlainLinesCarryNoControlSequenceAndEndAt100) {
  const std::string text = Run(false, 0);
  EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
  EXPECT_EQ(text.find('\r'), std::string::npos) << text;
  // The refresh may or may not have drawn 42 % before the end.
  EXPECT_TRUE(text == "progress: 42%\nprogress: 100%\n" || text == "progress: 100%\n") << text;
}

TEST_F(Progress, TheBarFitsTheTerminal) {
  struct Case {
    int columns;
    std::string last;  // the last redraw
  };
  const Case cases[] = {
      {80, "\r\x1b[K[########################################] 100%\n"},
      {30, "\r\x1b[K[######################] 100%\n"},                   // 28 columns of 30
      {18, "\r\x1b[K[##########] 100%\n"},                               // the narrowest bar
      {17, "\r\x1b[K100%\n"},                                            // too narrow for a bar
      {0, "\r\x1b[K[########################################] 100%\n"},  // unknown: 80
  };
  for (const Case& c : cases) {
    const std::string text = Run(true, c.columns);
    const std::size_t last = text.rfind('\r');
    ASSERT_NE(last, std::string::npos) << text;
    EXPECT_EQ(text.substr(last), c.last) << c.columns << " columns";
  }
}

// -v tells the steps of a whole job: the interface looked at and opened, each command, each
// reply, the versions read, and the image data as one line.
TEST_F(JobTest, TheTraceTellsEachStepOfAJob) {
  auto controller = std::make_shared<sim::SimController>(bus_, sim::Identity::kUpgrade);
  controller->Plug();
  std::vector<std::string> lines;
  std::mutex mutex;
  {
    device::JobSetup setup;
    setup.bus = &bus_;
    setup.trace = [&](const std::string& line) {
      std::lock_guard lock(mutex);
      lines.push_back(line);
    };
    setup.clock = &clock_;
    setup.image = g_TestFirmwareImage.bytes;
    device::JobSession session(std::move(setup));
    EXPECT_EQ(session.Run().result, device::Result::kPass);
  }
  const std::string path =
      "\\\\?\\HID#VID_1D79&PID_05C5#SIM&0#{4d1e55b2-f16f-11cf-88cb-001111000030}";
  const std::vector<std::string> expected{
      "looked at " + path + ": 1d79:05c5, usage 000c:0001, input 65, output 65",
      "opened " + path,
      "sent Get Version",
      "read Ver: version 0403.0201",
      "sent Begin Download",
      "read OK",
      "sent the start of the transfer",
      "sent image data (2254 reports)",
      "sent Complete",
      "read SUCC",
      "sent ReadBack",
      "read checksums",
      "sent ReadBack",
      "read checksums",
      "sent ReadBack",
      "read checksums",
      "sent Get Version",
      "read Ver: version 0807.0605",
      "sent FileIsOK",
      "closed " + path,
  };
  EXPECT_EQ(lines, expected);
}

// An interface that will not open: the message names each refusal with the system's words, and
// gives the hint on access where the system has one and access was denied.
TEST(OpenFailure, NamesEveryRefusalAndTheHintOnAccess) {
  class Refusing final : public platform::hid::Backend {
   public:
    std::optional<std::vector<std::string>> ListInterfaces() override {
      return std::vector<std::string>{"/dev/hidraw4", "/dev/hidraw7", "/dev/hidraw9"};
    }
    std::unique_ptr<platform::hid::Handle> Open(const std::string& path,
                                                platform::hid::OpenFailure* why) override {
      if (path == "/dev/hidraw4")
        *why = {platform::hid::OpenError::kGone, "no such device: /dev/hidraw4"};
      else if (path == "/dev/hidraw7")
        *why = {platform::hid::OpenError::kAccessDenied, "permission denied: /dev/hidraw7"};
      else
        *why = {platform::hid::OpenError::kOther, ""};  // no reason given: not listed
      return nullptr;
    }
    std::unique_ptr<platform::hid::Watch> WatchChanges(platform::hid::ChangeCallback,
                                                       std::string*) override {
      return nullptr;
    }
  } refusing;
  const std::string text = cli::OpenFailureText(refusing, "Please check device: Can't open device");
  const std::string reasons =
      "Please check device: Can't open device\n"
      "    no such device: /dev/hidraw4\n"
      "    permission denied: /dev/hidraw7";
#ifdef _WIN32
  EXPECT_EQ(text, reasons);  // Windows: no setting of ours grants access
#else
  EXPECT_EQ(text, reasons +
                      "\nSome HID devices refused access. If the controller is one of them, give "
                      "your user\n"
                      "access with the udev rule that comes with this tool, then reconnect the "
                      "controller:\n"
                      "    sudo cp 70-vantor.rules /etc/udev/rules.d/   (installed with the tool "
                      "in\n"
                      "        <prefix>/lib/udev/rules.d; not needed when installed to /usr)\n"
                      "    sudo udevadm control --reload-rules && sudo udevadm trigger");
#endif
}

}  // namespace
}  // namespace vantor::test
