// The hidraw handle's reports on a node with several collections. One end of a SOCK_SEQPACKET
// socket pair stands in for the node: like hidraw it keeps report boundaries, polls and reads one
// report per call, and takes one report per write.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/hid/linux/hidraw_backend.h"
#include "platform/hid/linux/tests/composite_descriptors.h"

namespace vantor::platform::hid::hidraw {
namespace {

using Bytes = std::vector<std::uint8_t>;

class NodeOnSocket : public ::testing::Test {
 protected:
  // A handle on `collection` (0: no suffix) of a node with this descriptor.
  std::unique_ptr<Handle> Open(const Bytes& descriptor, unsigned collection) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) return nullptr;
    device_ = fds[1];
    const auto info = ParseReportDescriptor(descriptor);
    if (!info) return nullptr;
    auto iface = InterfaceOf(*info, collection);
    if (!iface) return nullptr;
    return MakeHidrawHandle(fds[0], "/dev/hidraw-test", std::move(iface), nullptr);
  }
  void TearDown() override {
    if (device_ >= 0) ::close(device_);
  }
  // The device sends one input report as hidraw hands it out.
  void Send(const Bytes& report) {
    ASSERT_EQ(::send(device_, report.data(), report.size(), 0),
              static_cast<ssize_t>(report.size()));
  }
  Bytes Received() {
    Bytes buf(256);
    const ssize_t n = ::recv(device_, buf.data(), buf.size(), MSG_DONTWAIT);
    buf.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    return buf;
  }
  static Bytes Report(std::uint8_t id, std::size_t data_bytes, std::uint8_t fill) {
    Bytes r(data_bytes + 1, fill);
    r[0] = id;
    return r;
  }

  int device_ = -1;
};

TEST_F(NodeOnSocket, EachCollectionHasItsOwnCapsAndReadsOnlyItsOwnReports) {
  struct Case {
    const char* name;
    const Bytes& descriptor;
    unsigned collection;
    Caps caps;
    std::uint8_t own_id, other_id;
    std::size_t own_bytes, other_bytes;
  };
  const Case cases[] = {
      {"upgrade collection after a mouse",
       descriptors::kMouseThenConsumer,
       2,
       {1, 0x0C, 65, 65, 0},
       2,
       1,
       64,
       3},
      {"the mouse itself", descriptors::kMouseThenConsumer, 1, {2, 0x01, 4, 0, 0}, 1, 2, 3, 64},
      {"mode-switch collection after a gamepad",
       descriptors::kGamepadThenModeSwitch,
       2,
       {1, 0xFF00, 32, 32, 0},
       3,
       1,
       31,
       6},
      {"a path without a suffix names the first",
       descriptors::kGamepadThenModeSwitch,
       0,
       {5, 0x01, 7, 49, 0},
       1,
       3,
       6,
       31},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto handle = Open(c.descriptor, c.collection);
    ASSERT_NE(handle, nullptr);
    Caps caps;
    ASSERT_TRUE(handle->GetCaps(caps));
    EXPECT_EQ(caps.Usage, c.caps.Usage);
    EXPECT_EQ(caps.UsagePage, c.caps.UsagePage);
    EXPECT_EQ(caps.InputReportByteLength, c.caps.InputReportByteLength);
    EXPECT_EQ(caps.OutputReportByteLength, c.caps.OutputReportByteLength);
    // The other collection's stream around and between this one's reports never reaches it.
    Send(Report(c.other_id, c.other_bytes, 0xEE));
    Send(Report(c.own_id, c.own_bytes, 0x11));
    Send(Report(c.other_id, c.other_bytes, 0xEE));
    Send(Report(c.other_id, c.other_bytes, 0xEE));
    Send(Report(c.own_id, c.own_bytes, 0x22));
    Bytes buf(caps.InputReportByteLength);
    for (const std::uint8_t fill : {std::uint8_t{0x11}, std::uint8_t{0x22}}) {
      ASSERT_TRUE(handle->Read(buf));
      EXPECT_EQ(buf, Report(c.own_id, c.own_bytes, fill));
    }
    handle.reset();
    ::close(device_);
    device_ = -1;
  }
}

// Writes go to the node as the caller gives them, whatever report id byte 0 holds, at the
// collection's own output length.
TEST_F(NodeOnSocket, WritesPassAsGivenAtTheCollectionsLength) {
  auto handle = Open(descriptors::kGamepadThenModeSwitch, 2);
  ASSERT_NE(handle, nullptr);
  Bytes get_version(32, 0);
  get_version[1] = 0xCD;
  Bytes begin_download = get_version;
  begin_download[0] = 3;
  ASSERT_TRUE(handle->Write(get_version));
  EXPECT_EQ(Received(), get_version);
  ASSERT_TRUE(handle->Write(begin_download));
  EXPECT_EQ(Received(), begin_download);
  // The whole node's longest output report (the gamepad's 49 bytes) is not this interface's.
  EXPECT_FALSE(handle->Write(Bytes(49, 0)));
  EXPECT_TRUE(Received().empty());
}

TEST_F(NodeOnSocket, ASingleCollectionNodeHandsOutEveryReport) {
  // Report ids 1 and 2 in one collection: nothing is filtered, as before collections counted.
  const Bytes descriptor = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x75, 0x08, 0x85, 0x01,
                            0x95, 0x04, 0x81, 0x02, 0x85, 0x02, 0x95, 0x0A, 0x81, 0x02, 0xC0};
  auto handle = Open(descriptor, 0);
  ASSERT_NE(handle, nullptr);
  Send(Report(2, 10, 0x22));
  Send(Report(1, 4, 0x11));
  Bytes buf(11);
  ASSERT_TRUE(handle->Read(buf));
  EXPECT_EQ(buf, Report(2, 10, 0x22));
  ASSERT_TRUE(handle->Read(buf));
  Bytes first = Report(1, 4, 0x11);
  first.resize(11, 0);  // zero-filled past the report
  EXPECT_EQ(buf, first);
}

// Without report ids the collections' reports cannot be told apart: the collection with input
// gets every report (id byte 0 added), the one without input fails its reads at once.
TEST_F(NodeOnSocket, AnUnnumberedNodeGivesEveryReportToTheCollectionsWithInput) {
  auto with_input = Open(descriptors::kUnnumberedTwoCollections, 1);
  ASSERT_NE(with_input, nullptr);
  Send({0xAB, 0xCD});
  Bytes buf(3);
  ASSERT_TRUE(with_input->Read(buf));
  EXPECT_EQ(buf, (Bytes{0x00, 0xAB, 0xCD}));
  with_input.reset();
  ::close(device_);

  auto output_only = Open(descriptors::kUnnumberedTwoCollections, 2);
  ASSERT_NE(output_only, nullptr);
  Send({0xAB, 0xCD});
  EXPECT_FALSE(output_only->Read(buf));
}

// Whether the thread `tid` of this process sleeps in the kernel (state S in its stat line): after
// it announced that it calls Read, it then waits in poll() for a report.
bool Sleeping(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S';
}

// A read blocked on another thread ends, failed, when the handle is cancelled or the device hangs
// up (hidraw reports POLLHUP on removal, as the socket does when its other end closes), and every
// later call fails at once. Reports still queued at the hang-up are not handed out.
TEST_F(NodeOnSocket, ABlockedReadEndsOnCancelOrHangUpAndLaterCallsFail) {
  // Writes to a socket whose other end is gone would raise SIGPIPE instead of failing.
  std::signal(SIGPIPE, SIG_IGN);
  struct Case {
    const char* name;
    bool hang_up;        // else cancel from this thread
    bool report_queued;  // a report waits on the node at the hang-up, before the read
  };
  const Case cases[] = {
      {"cancel", false, false},
      {"hang-up", true, false},
      {"hang-up with a report queued", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto handle = Open(descriptors::kMouseThenConsumer, 2);
    ASSERT_NE(handle, nullptr);
    if (c.report_queued) {
      Send(Report(2, 64, 0x11));
      ::close(device_);
      device_ = -1;
    }
    std::atomic<pid_t> reader_tid{0};
    auto read = std::async(std::launch::async, [&] {
      reader_tid = static_cast<pid_t>(::syscall(SYS_gettid));
      Bytes buf(65);
      return handle->Read(buf);
    });
    if (!c.report_queued) {
      // The read is blocked in the kernel before it is ended, so the end must wake it up (a
      // cancel before the read only has to be noticed on entry).
      const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while ((reader_tid == 0 || !Sleeping(reader_tid)) && std::chrono::steady_clock::now() < limit)
        std::this_thread::yield();
      if (c.hang_up) {
        ::close(device_);
        device_ = -1;
      } else {
        handle->Cancel();
      }
    }
    const bool ended = read.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    if (!ended && device_ >= 0) {
      // Releases the reader so that the test can end.
      ::close(device_);
      device_ = -1;
    }
    ASSERT_TRUE(ended) << "the blocked read did not end";
    EXPECT_FALSE(read.get());
    Bytes buf(65);
    EXPECT_FALSE(handle->Read(buf));
    EXPECT_FALSE(handle->Write(Bytes(65, 0)));
    handle.reset();
    if (device_ >= 0) {
      ::close(device_);
      device_ = -1;
    }
  }
}

TEST(InterfaceOf, ACollectionPastTheLastIsNone) {
  const auto info = ParseReportDescriptor(descriptors::kMouseThenConsumer);
  ASSERT_TRUE(info.has_value());
  EXPECT_TRUE(InterfaceOf(*info, 2).has_value());
  EXPECT_FALSE(InterfaceOf(*info, 3).has_value());
}

}  // namespace
}  // namespace vantor::platform::hid::hidraw
