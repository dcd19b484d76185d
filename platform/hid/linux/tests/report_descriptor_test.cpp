#include "platform/hid/linux/report_descriptor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/hid/linux/tests/composite_descriptors.h"

namespace vantor::platform::hid::hidraw {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Valid {
  const char* name;
  Bytes bytes;
  std::uint16_t usage_page;
  std::uint16_t usage;
  ReportLengths lengths;
  bool numbered;
  std::size_t collections;
};

void PrintTo(const Valid& v, std::ostream* os) {
  *os << v.name;
}

// Descriptors written out from the public descriptions of common devices, plus the two
// identities of the controller as the uhid provider presents them.
const Valid kValid[] = {
    {"boot_keyboard",
     {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15,
      0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x08, 0x81, 0x02, 0x95, 0x01, 0x75, 0x08,
      0x81, 0x01, 0x95, 0x05, 0x75, 0x01, 0x05, 0x08, 0x19, 0x01, 0x29, 0x05, 0x91,
      0x02, 0x95, 0x01, 0x75, 0x03, 0x91, 0x01, 0x95, 0x06, 0x75, 0x08, 0x15, 0x00,
      0x25, 0x65, 0x05, 0x07, 0x19, 0x00, 0x29, 0x65, 0x81, 0x00, 0xC0},
     0x01,
     0x06,
     {9, 2, 0},
     false,
     1},
    {"boot_mouse",
     {0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x09, 0x01, 0xA1, 0x00, 0x05, 0x09, 0x19,
      0x01, 0x29, 0x03, 0x15, 0x00, 0x25, 0x01, 0x95, 0x03, 0x75, 0x01, 0x81, 0x02,
      0x95, 0x01, 0x75, 0x05, 0x81, 0x01, 0x05, 0x01, 0x09, 0x30, 0x09, 0x31, 0x15,
      0x81, 0x25, 0x7F, 0x75, 0x08, 0x95, 0x02, 0x81, 0x06, 0xC0, 0xC0},
     0x01,
     0x02,
     {4, 0, 0},
     false,
     1},
    {"gamepad_16_buttons_4_axes",
     {0x05, 0x01, 0x09, 0x05, 0xA1, 0x01, 0x15, 0x00, 0x25, 0x01, 0x35, 0x00,
      0x45, 0x01, 0x75, 0x01, 0x95, 0x10, 0x05, 0x09, 0x19, 0x01, 0x29, 0x10,
      0x81, 0x02, 0x05, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95,
      0x04, 0x09, 0x30, 0x09, 0x31, 0x09, 0x32, 0x09, 0x35, 0x81, 0x02, 0xC0},
     0x01,
     0x05,
     {7, 0, 0},
     false,
     1},
    {"vendor_page_with_report_ids",
     {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x01, 0x75, 0x08, 0x95, 0x3F,
      0x15, 0x00, 0x26, 0xFF, 0x00, 0x09, 0x01, 0x81, 0x02, 0x85, 0x02, 0x95, 0x07,
      0x09, 0x01, 0x91, 0x02, 0x85, 0x03, 0x95, 0x10, 0x09, 0x01, 0xB1, 0x02, 0xC0},
     0xFF00,
     0x01,
     {64, 8, 17},
     true,
     1},
    // A multimedia keyboard: keys on report 1, consumer keys on report 2, in two collections.
    {"keyboard_and_consumer_control",
     {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x85, 0x01, 0x05, 0x07, 0x19, 0xE0, 0x29,
      0xE7, 0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x08, 0x81, 0x02, 0x95, 0x06,
      0x75, 0x08, 0x26, 0xFF, 0x00, 0x19, 0x00, 0x2A, 0xFF, 0x00, 0x81, 0x00, 0xC0,
      0x05, 0x0C, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x02, 0x15, 0x00, 0x26, 0xFF, 0x03,
      0x19, 0x00, 0x2A, 0xFF, 0x03, 0x75, 0x10, 0x95, 0x01, 0x81, 0x00, 0xC0},
     0x01,
     0x06,
     {8, 0, 0},
     true,
     2},
    {"controller_upgrade_identity",
     {0x05, 0x0C, 0x09, 0x01, 0xA1, 0x01, 0x06, 0x00, 0xFF, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75,
      0x08, 0x95, 0x40, 0x09, 0x01, 0x81, 0x02, 0x95, 0x40, 0x09, 0x01, 0x91, 0x02, 0xC0},
     0x0C,
     0x01,
     {65, 65, 0},
     false,
     1},
    {"controller_mode_switch_identity",
     {0x05, 0x01, 0x09, 0x05, 0xA1, 0x01, 0x85, 0x03, 0x06, 0x00, 0xFF,
      0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x1F, 0x09, 0x01,
      0x81, 0x02, 0x95, 0x1F, 0x09, 0x01, 0x91, 0x02, 0xC0},
     0x01,
     0x05,
     {32, 32, 0},
     true,
     1},
    // Usage given in its 32-bit form (page in the high half), no Usage Page item at all.
    {"extended_usage",
     {0x0B, 0x01, 0x00, 0x0C, 0x00, 0xA1, 0x01, 0x75, 0x08, 0x95, 0x02, 0x81, 0x02, 0xC0},
     0x0C,
     0x01,
     {3, 0, 0},
     false,
     1},
    // Push saves size 8 count 4; the inner item uses 16x2; pop restores 8x4: 64 bits in all.
    {"push_pop",
     {0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x75, 0x08, 0x95, 0x04, 0xA4,
      0x75, 0x10, 0x95, 0x02, 0x81, 0x02, 0xB4, 0x81, 0x02, 0xC0},
     0x01,
     0x02,
     {9, 0, 0},
     false,
     1},
    {"long_item_skipped",
     {0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0xFE, 0x02, 0xF0, 0xAA, 0xBB, 0x75, 0x08, 0x95, 0x01,
      0x81, 0x02, 0xC0},
     0x01,
     0x02,
     {2, 0, 0},
     false,
     1},
    // 3 bits round up to one byte.
    {"unaligned_bits",
     {0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x75, 0x01, 0x95, 0x03, 0x81, 0x02, 0xC0},
     0x01,
     0x02,
     {2, 0, 0},
     false,
     1},
    // The longest of several reports of one kind counts, not their sum.
    {"longest_report_wins",
     {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x75, 0x08, 0x85, 0x01, 0x95, 0x04, 0x81,
      0x02, 0x85, 0x02, 0x95, 0x0A, 0x81, 0x02, 0x85, 0x03, 0x95, 0x02, 0x81, 0x02, 0xC0},
     0xFF00,
     0x01,
     {11, 0, 0},
     true,
     1},
    // The first usage before the collection names it; later usages do not.
    {"first_usage_names_collection",
     {0x05, 0x0C, 0x09, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02, 0xC0},
     0x0C,
     0x01,
     {2, 0, 0},
     false,
     1},
};

class ValidDescriptor : public ::testing::TestWithParam<Valid> {};

TEST_P(ValidDescriptor, GivesUsageAndLengths) {
  const Valid& v = GetParam();
  std::string error;
  const auto info = ParseReportDescriptor(v.bytes, &error);
  ASSERT_TRUE(info.has_value()) << error;
  EXPECT_EQ(info->usage_page, v.usage_page);
  EXPECT_EQ(info->usage, v.usage);
  EXPECT_EQ(info->lengths.input, v.lengths.input);
  EXPECT_EQ(info->lengths.output, v.lengths.output);
  EXPECT_EQ(info->lengths.feature, v.lengths.feature);
  EXPECT_EQ(info->numbered_reports, v.numbered);
  EXPECT_EQ(info->collections.size(), v.collections);
}

// A descriptor cut short ends inside an item or inside an open collection and is refused; only a
// cut right after a complete top-level collection leaves a (smaller) usable descriptor.
TEST_P(ValidDescriptor, StrictPrefixesAreRefusedUnlessWholeCollectionsRemain) {
  const Valid& v = GetParam();
  for (std::size_t n = 0; n < v.bytes.size(); ++n) {
    const Bytes prefix(v.bytes.begin(), v.bytes.begin() + static_cast<std::ptrdiff_t>(n));
    const auto info = ParseReportDescriptor(prefix);
    if (info) {
      EXPECT_LT(info->collections.size(), v.collections) << "prefix of " << n << " bytes";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(RealWorld, ValidDescriptor, ::testing::ValuesIn(kValid),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(ReportDescriptor, SeveralCollectionsKeepTheirOwnUsageAndLengths) {
  const auto info = ParseReportDescriptor(kValid[4].bytes);
  ASSERT_TRUE(info.has_value());
  ASSERT_EQ(info->collections.size(), 2u);
  EXPECT_EQ(info->collections[0].usage_page, 0x01);
  EXPECT_EQ(info->collections[0].usage, 0x06);
  EXPECT_EQ(info->collections[0].lengths.input, 8);
  EXPECT_EQ(info->collections[1].usage_page, 0x0C);
  EXPECT_EQ(info->collections[1].usage, 0x01);
  EXPECT_EQ(info->collections[1].lengths.input, 3);
}

// Devices with several top-level collections: each collection keeps its own usage, lengths and
// input report ids, which is what a hidraw node with several collections lists per collection.
struct Composite {
  const char* name;
  Bytes bytes;
  struct Collection {
    std::uint16_t usage_page;
    std::uint16_t usage;
    ReportLengths lengths;
    std::vector<std::uint8_t> input_ids;
  };
  std::vector<Collection> collections;
};

void PrintTo(const Composite& c, std::ostream* os) {
  *os << c.name;
}

const Composite kComposite[] = {
    // A mouse on report 1, then the upgrade identity's collection on report 2 (as the uhid
    // provider presents the two-collection controller).
    {"mouse_then_consumer",
     descriptors::kMouseThenConsumer,
     {{0x01, 0x02, {4, 0, 0}, {1}}, {0x0C, 0x01, {65, 65, 0}, {2}}}},
    // A gamepad on report 1 with a long output report, then the mode-switch collection on
    // report 3: over the whole node the output length would be 49, not 32.
    {"gamepad_then_mode_switch",
     descriptors::kGamepadThenModeSwitch,
     {{0x01, 0x05, {7, 49, 0}, {1}}, {0xFF00, 0x01, {32, 32, 0}, {3}}}},
    // Without report ids every collection's input belongs to the one report 0; a collection
    // without input items has no input report at all.
    {"unnumbered_two_collections",
     descriptors::kUnnumberedTwoCollections,
     {{0x01, 0x02, {3, 0, 0}, {0}}, {0xFF00, 0x01, {0, 5, 0}, {}}}},
    // One collection with several input reports, one with a feature report only.
    {"several_ids_in_one_collection",
     {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x75, 0x08, 0x85, 0x05, 0x95, 0x04, 0x81,
      0x02, 0x85, 0x07, 0x95, 0x02, 0x81, 0x02, 0x85, 0x06, 0x95, 0x01, 0x91, 0x02, 0xC0,
      0x06, 0x01, 0xFF, 0x09, 0x02, 0xA1, 0x01, 0x85, 0x09, 0x95, 0x08, 0xB1, 0x02, 0xC0},
     {{0xFF00, 0x01, {5, 2, 0}, {5, 7}}, {0xFF01, 0x02, {0, 0, 9}, {}}}},
};

class CompositeDescriptor : public ::testing::TestWithParam<Composite> {};

TEST_P(CompositeDescriptor, EachCollectionHasItsOwnUsageLengthsAndInputIds) {
  const Composite& c = GetParam();
  std::string error;
  const auto info = ParseReportDescriptor(c.bytes, &error);
  ASSERT_TRUE(info.has_value()) << error;
  ASSERT_EQ(info->collections.size(), c.collections.size());
  for (std::size_t i = 0; i < c.collections.size(); ++i) {
    SCOPED_TRACE("collection " + std::to_string(i + 1));
    const auto& got = info->collections[i];
    const auto& want = c.collections[i];
    EXPECT_EQ(got.usage_page, want.usage_page);
    EXPECT_EQ(got.usage, want.usage);
    EXPECT_EQ(got.lengths.input, want.lengths.input);
    EXPECT_EQ(got.lengths.output, want.lengths.output);
    EXPECT_EQ(got.lengths.feature, want.lengths.feature);
    EXPECT_EQ(got.input_report_ids, want.input_ids);
  }
  // The whole node still answers as the first collection, with the longest report of all.
  EXPECT_EQ(info->usage_page, c.collections.front().usage_page);
  EXPECT_EQ(info->usage, c.collections.front().usage);
}

INSTANTIATE_TEST_SUITE_P(SeveralCollections, CompositeDescriptor, ::testing::ValuesIn(kComposite),
                         [](const auto& p) { return std::string(p.param.name); });

struct Malformed {
  const char* name;
  Bytes bytes;
  const char* reason;  // part of the error text
};

void PrintTo(const Malformed& m, std::ostream* os) {
  *os << m.name;
}

Bytes Repeat(const Bytes& unit, std::size_t times, Bytes head = {}, Bytes tail = {}) {
  for (std::size_t i = 0; i < times; ++i) head.insert(head.end(), unit.begin(), unit.end());
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

const Malformed kMalformed[] = {
    {"empty", {}, "no top-level collection"},
    {"no_collection", {0x75, 0x08, 0x95, 0x01, 0x81, 0x02}, "no top-level collection"},
    {"truncated_short_item", {0x05}, "truncated item"},
    {"truncated_four_byte_item",
     {0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x27, 0xFF, 0xFF},
     "truncated item"},
    {"long_item_prefix_only", {0xFE}, "truncated long item"},
    {"long_item_data_cut", {0xA1, 0x01, 0xFE, 0x05, 0x00, 0x01, 0x02, 0xC0}, "truncated long item"},
    {"report_id_zero", {0xA1, 0x01, 0x85, 0x00, 0xC0}, "invalid report id"},
    {"report_id_too_big", {0xA1, 0x01, 0x86, 0x00, 0x01, 0xC0}, "invalid report id"},
    {"pop_without_push", {0xA1, 0x01, 0xB4, 0xC0}, "pop without push"},
    {"end_collection_alone", {0xC0}, "End Collection without a collection"},
    {"collection_not_closed", {0x05, 0x01, 0x09, 0x02, 0xA1, 0x01}, "collection not closed"},
    // Size and count of 2^32-1 each: their product must not wrap into something small.
    {"huge_count_times_size",
     {0xA1, 0x01, 0x77, 0xFF, 0xFF, 0xFF, 0xFF, 0x97, 0xFF, 0xFF, 0xFF, 0xFF, 0x81, 0x02, 0xC0},
     "report longer than supported"},
    // Many items each under the limit, adding up past it.
    {"reports_add_up_past_limit",
     Repeat({0x81, 0x02}, 3, {0xA1, 0x01, 0x75, 0x08, 0x96, 0xFF, 0x7F}, {0xC0}),
     "report longer than supported"},
};

class MalformedDescriptor : public ::testing::TestWithParam<Malformed> {};

TEST_P(MalformedDescriptor, IsRefusedWithAReason) {
  const Malformed& m = GetParam();
  std::string error;
  EXPECT_FALSE(ParseReportDescriptor(m.bytes, &error).has_value());
  EXPECT_NE(error.find(m.reason), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(Hostile, MalformedDescriptor, ::testing::ValuesIn(kMalformed),
                         [](const auto& p) { return std::string(p.param.name); });

// The limits that keep hostile input cheap, each at its value (accepted) and one past it (refused):
// 16 nested pushes, collections nested 64 deep, 256 top-level collections, a report of 65,534
// bytes (so that its length with the id byte, 65,535, fits in 16 bits).
struct Limit {
  const char* name;
  Bytes at_limit;
  std::size_t collections;     // of the accepted descriptor
  std::uint16_t input_length;  // of the accepted descriptor
  Bytes past_limit;
  const char* reason;  // part of the error text
};

void PrintTo(const Limit& l, std::ostream* os) {
  *os << l.name;
}

const Limit kLimits[] = {
    {"push_depth", Repeat({0xA4}, 16, {0xA1, 0x01}, {0xC0}), 1, 0,
     Repeat({0xA4}, 17, {0xA1, 0x01}, {0xC0}), "push nested too deep"},
    {"collection_depth", Repeat({0xC0}, 64, Repeat({0xA1, 0x00}, 64)), 1, 0,
     Repeat({0xC0}, 65, Repeat({0xA1, 0x00}, 65)), "collections nested too deep"},
    {"top_level_collections", Repeat({0xA1, 0x01, 0xC0}, 256), 256, 0,
     Repeat({0xA1, 0x01, 0xC0}, 257), "too many top-level collections"},
    // Report Size 8, Report Count 65,534 (0xFFFE) or 65,535 (0xFFFF), one Input item.
    {"report_bytes",
     {0xA1, 0x01, 0x75, 0x08, 0x96, 0xFE, 0xFF, 0x81, 0x02, 0xC0},
     1,
     65'535,
     {0xA1, 0x01, 0x75, 0x08, 0x96, 0xFF, 0xFF, 0x81, 0x02, 0xC0},
     "report longer than supported"},
};

class DescriptorLimit : public ::testing::TestWithParam<Limit> {};

TEST_P(DescriptorLimit, IsAcceptedAtItsValueAndRefusedOnePast) {
  const Limit& l = GetParam();
  std::string error;
  const auto info = ParseReportDescriptor(l.at_limit, &error);
  ASSERT_TRUE(info.has_value()) << error;
  EXPECT_EQ(info->collections.size(), l.collections);
  EXPECT_EQ(info->lengths.input, l.input_length);
  EXPECT_FALSE(ParseReportDescriptor(l.past_limit, &error).has_value());
  EXPECT_NE(error.find(l.reason), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(Hostile, DescriptorLimit, ::testing::ValuesIn(kLimits),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(ReportDescriptor, ErrorNamesTheOffsetOfTheBadItem) {
  std::string error;
  const Bytes bytes = {0xA1, 0x01, 0x75, 0x08, 0x85, 0x00, 0xC0};
  ASSERT_FALSE(ParseReportDescriptor(bytes, &error).has_value());
  EXPECT_NE(error.find("at byte 4"), std::string::npos) << error;
}

}  // namespace
}  // namespace vantor::platform::hid::hidraw
