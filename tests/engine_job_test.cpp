// A whole upgrade job against the simulated controller on the virtual clock, and the result of
// every path a job can end on.
#include <gtest/gtest.h>

#include <map>
#include <numeric>

#include "tests/test_support.h"

namespace vantor::test {
namespace {

using FullJob = JobTest;

std::vector<std::uint8_t> Bytes(const Report& r, std::size_t n = REPORT_SIZE) {
  return {r.begin(), r.begin() + static_cast<std::ptrdiff_t>(n)};
}

TEST_F(FullJob, ExchangePacingProgressAndChecksumsAreExact) {
  auto controller = AttachController();
  const ImageView image = g_TestFirmwareImage.bytes;
  FirmwareVersion v{};
  ASSERT_TRUE(downloader_.Download(false, v));

  // The reports, in order.
  const std::vector<Event> writes = Writes();
  ASSERT_EQ(writes.size(), 2263u);
  EXPECT_EQ(writes[0].bytes, Bytes(g_GetVersionReport));
  EXPECT_EQ(writes[1].bytes, Bytes(INITIAL_BEGIN_DOWNLOAD_REPORT));
  EXPECT_EQ(writes[2].bytes, Bytes(START_TRANSFER));
  for (std::size_t k = 0; k < 2254; ++k) {
    const auto& p = writes[3 + k].bytes;
    ASSERT_EQ(p.size(), 65u);
    ASSERT_EQ(p[0], 0);
    ASSERT_EQ(p[1], DATA_MARKER);
    const std::size_t offset = k * 63;
    const std::size_t n = std::min<std::size_t>(63, image.size() - offset);
    ASSERT_TRUE(std::equal(p.begin() + 2, p.begin() + 2 + static_cast<std::ptrdiff_t>(n),
                           image.begin() + static_cast<std::ptrdiff_t>(offset)))
        << "packet " << k + 1;
  }
  // The last packet: 35 image bytes, then 28 bytes of 0xFF.
  const auto& last = writes[3 + 2253].bytes;
  EXPECT_TRUE(std::equal(last.begin() + 2, last.begin() + 37, image.begin() + 141939));
  EXPECT_TRUE(std::all_of(last.begin() + 37, last.end(), [](std::uint8_t b) { return b == 0xFF; }));
  EXPECT_EQ(writes[2257].bytes, Bytes(g_CompleteReport));
  for (std::size_t i = 2258; i < 2261; ++i) EXPECT_EQ(writes[i].bytes, Bytes(g_ReadBackReport));
  EXPECT_EQ(writes[2261].bytes, Bytes(g_GetVersionReport));
  EXPECT_EQ(writes[2262].bytes, Bytes(g_FileIsOKReport));

  // The pauses, in order: 2000 first; after each packet 60 when it completes a sector, else 3;
  // 3 before each ReadBack, before the second query and before FileIsOK.
  std::vector<std::uint32_t> expected_pauses = {2000};
  for (std::size_t k = 0; k < 2254; ++k) {
    const std::size_t offset = k * 63;
    const bool completes = (offset / 4096) != ((offset + 62) / 4096);
    expected_pauses.push_back(completes ? 60 : 3);
  }
  for (int i = 0; i < 5; ++i) expected_pauses.push_back(3);
  std::vector<std::uint32_t> pauses;
  for (const Event& e : log_)
    if (e.kind == Event::kPause) pauses.push_back(e.ms);
  EXPECT_EQ(pauses, expected_pauses);
  EXPECT_EQ(std::count(pauses.begin(), pauses.end(), 60u), 34);
  EXPECT_EQ(std::accumulate(pauses.begin(), pauses.end(), 0u), 10715u);
  // The clock's own record: the 5 ms before the opening found the controller, then the job's.
  const std::vector<std::uint32_t> measured = clock_.Delays();
  EXPECT_EQ(measured.size(), 2261u);
  EXPECT_EQ(std::accumulate(measured.begin(), measured.end(), 0u), 10720u);

  // Where the pauses fall: none between START_TRANSFER and the first packet, the 60 ms ones right
  // after packets 66, 131, ...; three reads between Complete's pause-free "SUCC" and the rest.
  std::vector<Event::Kind> kinds;
  for (const Event& e : log_) kinds.push_back(e.kind);
  const std::size_t start = IndicesOf(CMD_MARKER, 0x01).front();
  EXPECT_EQ(kinds[start + 1], Event::kWrite);  // first packet straight after START_TRANSFER
  // Progress after packet k counts the bytes before it (63 per packet of 141,974): 0 through
  // packet 23, 1 from packet 24, 50 from packet 1128, 99 from packet 2233 to the last.
  const std::map<std::size_t, std::int32_t> progress_after = {
      {1, 0},     {2, 0},     {23, 0},    {24, 1},    {46, 1},   {47, 2},
      {1127, 49}, {1128, 50}, {2232, 98}, {2233, 99}, {2254, 99}};
  std::size_t packet = 0;
  std::int32_t before = 0;
  for (std::size_t i = start + 1; i < log_.size() && packet < 2254; ++i) {
    if (log_[i].kind != Event::kWrite) continue;
    ++packet;
    ASSERT_EQ(log_[i + 1].kind, Event::kPause) << "packet " << packet;
    if (packet == 65 || packet == 67) {
      EXPECT_EQ(log_[i + 1].ms, 3u);
    }
    if (packet == 66 || packet == 131 || packet == 196) {
      EXPECT_EQ(log_[i + 1].ms, 60u);
    }
    const std::int32_t progress = log_[i + 1].progress;
    ASSERT_GE(progress, before) << "packet " << packet;
    ASSERT_LE(progress, before + 1) << "packet " << packet;
    before = progress;
    if (const auto it = progress_after.find(packet); it != progress_after.end()) {
      EXPECT_EQ(progress, it->second) << "packet " << packet;
    }
  }
  EXPECT_EQ(packet, 2254u);
  EXPECT_EQ(log_[IndicesOf(DATA_MARKER, image[0]).front() + 1].progress, 0);

  // The device's table, which the tool accepted byte for byte, against its meaning.
  const std::vector<std::uint32_t> sums = IndependentSectorSums(image, 142002);
  ASSERT_EQ(sums.size(), 35u);
  std::vector<std::uint8_t> sum_bytes;
  for (std::uint32_t s : sums)
    for (int b = 0; b < 4; ++b) sum_bytes.push_back(static_cast<std::uint8_t>(s >> (8 * b)));
  EXPECT_EQ(BuildSectorChecksumTable(28, image).Bytes(), sum_bytes);
  EXPECT_EQ(controller->Inspect([](const sim::ControllerModel& m) { return m.ChecksumBytes(); }),
            sum_bytes);
  EXPECT_TRUE(controller->Inspect([&](const sim::ControllerModel& m) {
    return std::equal(image.begin(), image.end(), m.Flash().begin()) && m.FileIsOKReceived();
  }));

  // What the job leaves: 100 and "100%", the version read after the upgrade, "Checking".
  EXPECT_EQ(job_.View().progress, 100);
  EXPECT_EQ(job_.View().progress_text, "100%");
  EXPECT_EQ(version_.Texts(), (std::vector<std::string>{"0403.0201", "0807.0605"}));
  EXPECT_EQ(status_.Texts(), (std::vector<std::string>{"Checking"}));
  EXPECT_EQ(v, (FirmwareVersion{5, 6, 7, 8}));
}

TEST(ChecksumTable, EntriesFollowTheirMeaning) {
  const ImageView image = g_TestFirmwareImage.bytes;
  const SectorChecksumTable t = BuildSectorChecksumTable(28, image);
  ASSERT_EQ(t.count, 35);
  std::uint32_t first = 0, second = 0;
  for (std::size_t i = 0; i < 8192; i += 4) {
    const std::uint32_t w = image[i] | image[i + 1] << 8 | image[i + 2] << 16 |
                            static_cast<std::uint32_t>(image[i + 3]) << 24;
    (i < 4096 ? first : second) += w;
  }
  EXPECT_EQ(t.entries[0], first);
  EXPECT_EQ(t.entries[1], first + second);
  // The 35th: the 35,494 words of bytes 0..141,975 (the last two read as 0xFF), minus 7.
  const auto words = IndependentSectorSums(image, 141976);
  EXPECT_EQ(t.entries[34], words.back() - 7u);
  // A fill of 2 or less adds nothing to the table.
  const SectorChecksumTable none = BuildSectorChecksumTable(0, image);
  for (std::int32_t fill : {1, 2})
    EXPECT_EQ(BuildSectorChecksumTable(fill, image).Bytes(), none.Bytes());
  EXPECT_EQ(none.entries[34], words.back());
  EXPECT_EQ(t.entries[35], 0u);  // entries past the count stay 0
}

}  // namespace
}  // namespace vantor::test
