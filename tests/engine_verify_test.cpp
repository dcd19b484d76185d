// Readback verification against a device that answers from a script.
#include <gtest/gtest.h>

#include "tests/test_support.h"

namespace vantor::test {
namespace {

// Keeps the expected checksum table in both forms: the entries that go to the downloader, and the
// bytes from which the scripted device's answers are cut.
class Verify : public JobTest {
 protected:
  Verify() {
    // 28 is the fill of the last packet: 141,974 + 28 = 142,002 = 2254 * 63.
    table_ = BuildSectorChecksumTable(28, g_TestFirmwareImage.bytes);
    bytes_ = table_.Bytes();
  }
  // The device's payload for slice k (0, 1, 2), optionally spoiled.
  std::vector<std::uint8_t> Payload(std::size_t k, bool spoil = false, std::uint8_t tail = 0) {
    std::vector<std::uint8_t> r(65, tail);
    r[0] = 0;
    // Gives 64, 64 and 140 - 128 = 12 bytes. k must not exceed 2, because the unsigned subtraction
    // would wrap for a larger one. The copy starts at byte 1, after the report id.
    const std::size_t n = std::min<std::size_t>(64, bytes_.size() - 64 * k);
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(64 * k), n, r.begin() + 1);
    // Inverting every bit makes the first table byte differ whatever its value is.
    if (spoil) r[1] ^= 0xFF;
    return r;
  }
  int CountWrites(const Report& r) {
    int n = 0;
    // Compares as many bytes as were written, so a report must be at least as long as the logged
    // write. Failed writes are in the log and count too.
    for (const Event& e : Writes())
      if (std::equal(e.bytes.begin(), e.bytes.end(), r.begin())) ++n;
    return n;
  }

  SectorChecksumTable table_;
  std::vector<std::uint8_t> bytes_;
};

TEST_F(Verify, MatchingPayloadsInThreeSlicesTheLastComparedOver12Bytes) {
  ASSERT_EQ(bytes_.size(), 140u);
  ScriptedDevice& dev = AttachScripted();
  for (int i = 0; i < 3; ++i) dev.QueueRead(ScriptedDevice::Token("XXXX"));
  dev.QueueRead(ScriptedDevice::Token("SUCC"));  // the fourth report after Complete
  dev.QueueRead(Payload(0));
  dev.QueueRead(Payload(1));
  dev.QueueRead(Payload(2, false, 0xA5));  // bytes 13..64 hold anything
  EXPECT_TRUE(downloader_.VerifySectorChecksums(table_));
  EXPECT_EQ(CountWrites(g_CompleteReport), 1);
  EXPECT_EQ(CountWrites(g_ReadBackReport), 3);
  // Four reports up to SUCC and one payload for each of the three slices.
  EXPECT_EQ(dev.reads, 7);
  EXPECT_EQ(status_.Texts(), (std::vector<std::string>{"Checking"}));
  // 3 ms before each ReadBack, nothing else.
  std::vector<std::uint32_t> pauses;
  for (const Event& e : log_)
    if (e.kind == Event::kPause) pauses.push_back(e.ms);
  EXPECT_EQ(pauses, (std::vector<std::uint32_t>{3, 3, 3}));
}

TEST_F(Verify, NoSuccInFourReportsEndsWithoutChecking) {
  ScriptedDevice& dev = AttachScripted();
  for (int i = 0; i < 4; ++i) dev.QueueRead(ScriptedDevice::Token("succ"));
  // A fifth report that would match; it must stay unread, since the wait ends after four.
  dev.QueueRead(ScriptedDevice::Token("SUCC"));
  EXPECT_FALSE(downloader_.VerifySectorChecksums(table_));
  EXPECT_EQ(dev.reads, 4);
  EXPECT_EQ(dev.writes, 1);
  EXPECT_TRUE(status_.Texts().empty());
}

TEST_F(Verify, FourMismatchesAreToleratedBeforeEachSlice) {
  ScriptedDevice& dev = AttachScripted();
  dev.QueueRead(ScriptedDevice::Token("SUCC"));
  // Slice 0 and slice 1 each differ four times, eight in all, so the job passes only if the count
  // starts again with each slice. A differing payload is followed by another read, not by another
  // ReadBack.
  for (int i = 0; i < 4; ++i) dev.QueueRead(Payload(0, true));
  dev.QueueRead(Payload(0));
  dev.QueueFailedRead();  // a failed read counts as a differing payload
  for (int i = 0; i < 3; ++i) dev.QueueRead(Payload(1, true));
  dev.QueueRead(Payload(1));
  dev.QueueRead(Payload(2));
  // The failed second ReadBack is neither repeated nor fatal: reading goes on, and the total stays
  // at three. A failed first ReadBack does end a job, as the first_readback_not_written path
  // shows.
  dev.QueueWrites({true, true, false});  // Complete, ReadBack, a failed second ReadBack
  EXPECT_TRUE(downloader_.VerifySectorChecksums(table_));
  EXPECT_EQ(CountWrites(g_ReadBackReport), 3);  // one new ReadBack per confirmed slice
  EXPECT_EQ(CountWrites(g_WrongDataReport), 0);
}

TEST_F(Verify, FifthMismatchInARowSendsWrongDataEvenIfThatWriteFails) {
  for (bool wrong_data_written : {true, false}) {
    for (const auto& path : bus_.Attached()) bus_.Detach(path);
    log_.clear();
    ScriptedDevice& dev = AttachScripted();
    dev.QueueRead(ScriptedDevice::Token("SUCC"));
    dev.QueueRead(Payload(0));
    // One more than is needed: the fifth ends the verification and the sixth must stay unread,
    // giving 1 SUCC + 1 good slice + 5 differing reads.
    for (int i = 0; i < 6; ++i) dev.QueueRead(Payload(1, true));
    // Complete, two ReadBacks, then Wrong Data. Its own failure changes nothing: the verdict is
    // still false and it is not sent again.
    dev.QueueWrites({true, true, true, wrong_data_written});
    EXPECT_FALSE(downloader_.VerifySectorChecksums(table_));
    EXPECT_EQ(dev.reads, 1 + 1 + 5);
    const auto writes = Writes();
    ASSERT_FALSE(writes.empty());
    EXPECT_TRUE(std::equal(writes.back().bytes.begin(), writes.back().bytes.end(),
                           g_WrongDataReport.begin()));
    EXPECT_EQ(CountWrites(g_WrongDataReport), 1);
  }
}

}  // namespace
}  // namespace vantor::test
