// Report exchange: lengths, reply recognition, read budgets and the version query.
#include <gtest/gtest.h>

#include "tests/test_support.h"

namespace vantor::test {
namespace {

using Exchange = JobTest;

TEST(FormatVersion, PrintsTheHighWordFirstInLowerCaseHex) {
  struct Case {
    FirmwareVersion v;
    const char* text;
  } cases[] = {
      {{0x01, 0x02, 0x03, 0x04}, "0403.0201"},
      {{0x00, 0x00, 0x00, 0x00}, "0000.0000"},
      {{0xFF, 0xFF, 0xFF, 0xFF}, "ffff.ffff"},
      {{0xAB, 0x00, 0x00, 0x1C}, "1c00.00ab"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatVersion(c.v), c.text);
}

TEST_F(Exchange, ReportLengthAndIdFollowTheOpenedInterface) {
  // Upgrade interface: 65 bytes, id 0. Mode-switch interface: the first 32 bytes.
  ScriptedDevice& dev = AttachScripted();
  ASSERT_EQ(job_.ActiveInterface(), Interface::kUpgrade);
  EXPECT_TRUE(downloader_.WriteReport(g_GetVersionReport));
  dev.QueueRead(ScriptedDevice::Token("OK"));
  EXPECT_TRUE(downloader_.ReadReport());
  ASSERT_EQ(log_.size(), 2u);
  EXPECT_EQ(log_[0].bytes.size(), 65u);
  EXPECT_EQ(log_[0].bytes[0], 0);

  bus_.Detach(bus_.Attached().front());
  log_.clear();
  AttachScripted(/*switch_identity=*/true);
  ASSERT_EQ(job_.ActiveInterface(), Interface::kSwitch);
  Report begin = INITIAL_BEGIN_DOWNLOAD_REPORT;
  begin[0] = SWITCH_REPORT_ID;
  EXPECT_TRUE(downloader_.WriteReport(begin));
  const std::vector<std::uint8_t> expected(begin.begin(), begin.begin() + 32);
  ASSERT_EQ(Writes().size(), 1u);
  EXPECT_EQ(Writes()[0].bytes, expected);
  // A read there asks for 32 bytes: the bus refuses shorter buffers than the input length, and
  // the switch interface's input length is 32, so a 65-byte read would also work; check the
  // buffer really is filled only up to 32.
  scripted_->QueueRead(ScriptedDevice::Token("Ver", 32));
  job_.ReportBuffer().fill(0xEE);
  EXPECT_TRUE(downloader_.ReadReport());
  EXPECT_EQ(job_.ReportBuffer()[1], 'V');
  EXPECT_EQ(job_.ReportBuffer()[31], 0);
  EXPECT_EQ(job_.ReportBuffer()[32], 0xEE);
}

TEST_F(Exchange, ReplyIsRecognisedByItsTokenAlone) {
  ScriptedDevice& dev = AttachScripted();
  auto ok_with_id_5 = ScriptedDevice::Token("OK");
  ok_with_id_5[0] = 5;
  ok_with_id_5[3] = 0x77;  // anything after the token
  dev.QueueRead(ok_with_id_5);
  EXPECT_TRUE(downloader_.WaitReply(TOKEN_OK, 4));

  // "Ok" is not "OK": four of them use up the budget and no fifth report is read.
  for (int i = 0; i < 5; ++i) dev.QueueRead(ScriptedDevice::Token("Ok"));
  const int before = dev.reads;
  EXPECT_FALSE(downloader_.WaitReply(TOKEN_OK, 4));
  EXPECT_EQ(dev.reads - before, 4);

  // A reply that only begins like the word is not the word: the whole token must be there.
  struct Near {
    std::string_view token;
    const char* reply;
  };
  for (const Near& n : {Near{TOKEN_SUCC, "SUCX"}, Near{TOKEN_SUCC, "SUC"}, Near{TOKEN_SUCC, "sUCC"},
                        Near{TOKEN_VER, "Ve"}, Near{TOKEN_OK, "O"}}) {
    SCOPED_TRACE(n.reply);
    for (int i = 0; i < 4; ++i) dev.QueueRead(ScriptedDevice::Token(n.reply));
    EXPECT_FALSE(downloader_.WaitReply(n.token, 4));
  }
  dev.QueueRead(ScriptedDevice::Token("SUCC"));
  EXPECT_TRUE(downloader_.WaitReply(TOKEN_SUCC, 4));
}

TEST_F(Exchange, AFailedReadIsNeverTakenForAReply) {
  // The buffer still holds a "Ver" reply from an earlier exchange; reads that fail must not let
  // it pass for this device's answer.
  ScriptedDevice& dev = AttachScripted();
  job_.ReportBuffer() = {};
  const auto stale = ScriptedDevice::Reply({'V', 'e', 'r', 9, 9, 9, 9});
  std::copy(stale.begin(), stale.end(), job_.ReportBuffer().begin());
  for (int i = 0; i < 4; ++i) dev.QueueFailedRead();
  FirmwareVersion v{1, 2, 3, 4};
  EXPECT_FALSE(downloader_.GetVersion(v));
  EXPECT_EQ(v, (FirmwareVersion{1, 2, 3, 4}));
  EXPECT_EQ(dev.reads, 4);
}

TEST_F(Exchange, VersionQueryWriteAndReadCounts) {
  struct Case {
    const char* name;
    std::vector<bool> writes;
    std::vector<int> reads;  // 0 junk, 1 "Ver" with 01 02 03 04
    bool result;
    int expected_writes;
    int expected_reads;
  } cases[] = {
      {"three failed writes", {false, false, false}, {1}, false, 3, 0},
      {"no Ver in four reports", {true}, {0, 0, 0, 0, 1}, false, 1, 4},
      {"third write, Ver second", {false, false, true}, {0, 1}, true, 3, 2},
      {"Ver in the fourth report", {true}, {0, 0, 0, 1}, true, 1, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& path : bus_.Attached()) bus_.Detach(path);
    ScriptedDevice& dev = AttachScripted();
    for (bool w : c.writes) dev.QueueWrites({w});
    for (int r : c.reads)
      dev.QueueRead(r ? ScriptedDevice::Reply({'V', 'e', 'r', 1, 2, 3, 4})
                      : ScriptedDevice::Token("SUCC"));
    FirmwareVersion v{0xAA, 0xAA, 0xAA, 0xAA};
    EXPECT_EQ(downloader_.GetVersion(v).ok(), c.result);
    EXPECT_EQ(dev.writes, c.expected_writes);
    EXPECT_EQ(dev.reads, c.expected_reads);
    const FirmwareVersion expected =
        c.result ? FirmwareVersion{1, 2, 3, 4} : FirmwareVersion{0xAA, 0xAA, 0xAA, 0xAA};
    EXPECT_EQ(v, expected);
  }
}

}  // namespace
}  // namespace vantor::test
