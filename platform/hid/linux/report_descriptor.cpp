/*
 * Walks a report descriptor item by item, keeping global state that lasts until changed and local
 * state that lasts until the next main item, and adds up the bits each report declares. The totals
 * are kept twice, over the whole descriptor and per top-level collection, and become byte lengths
 * only after the last item, because one report may be declared by several items. Any failure
 * discards the partial result. InterfaceOf then picks from a finished result what one handle
 * presents.
 */
#include "platform/hid/linux/report_descriptor.h"

#include <array>
#include <map>

namespace vantor::platform::hid::hidraw {
namespace {

// Item types of the short item prefix (bits 2-3).
constexpr unsigned kTypeMain = 0;
constexpr unsigned kTypeGlobal = 1;
constexpr unsigned kTypeLocal = 2;

// Main item tags.
constexpr unsigned kMainInput = 0x8;
constexpr unsigned kMainOutput = 0x9;
constexpr unsigned kMainCollection = 0xA;
constexpr unsigned kMainFeature = 0xB;
constexpr unsigned kMainEndCollection = 0xC;

// Global item tags.
constexpr unsigned kGlobalUsagePage = 0x0;
constexpr unsigned kGlobalReportSize = 0x7;
constexpr unsigned kGlobalReportId = 0x8;
constexpr unsigned kGlobalReportCount = 0x9;
constexpr unsigned kGlobalPush = 0xA;
constexpr unsigned kGlobalPop = 0xB;

// Local item tags.
constexpr unsigned kLocalUsage = 0x0;

// The prefix that introduces a long item.
constexpr std::uint8_t kLongItemPrefix = 0xFE;

// The values index the three-element arrays of ReportBits, so they must stay 0 to 2.
enum Kind { kInput = 0, kOutput = 1, kFeature = 2 };

// Bits declared per report id, for each kind.
using ReportBits = std::map<std::uint8_t, std::array<std::uint64_t, 3>>;

// Push and pop copy this state whole, report id included. A report_id of 0 means no id has been
// set.
struct GlobalState {
  std::uint32_t usage_page = 0;
  std::uint32_t report_size = 0;
  std::uint32_t report_count = 0;
  std::uint8_t report_id = 0;
};

// Returns nullopt so that a check can record its reason and leave the parser in one return
// statement. A null error pointer just drops the text.
struct Failure {
  std::string* error;
  std::optional<ReportDescriptorInfo> operator()(const char* why, std::size_t offset) const {
    if (error) *error = std::string(why) + " at byte " + std::to_string(offset);
    return std::nullopt;
  }
};

// Rounds bits up to whole bytes, then adds the id byte: 12 bits give 2 + 1 = 3, and 512 bits give
// 65. The cast loses nothing because the parser caps a report at kMaxBits.
std::uint16_t LengthOf(std::uint64_t bits) {
  if (bits == 0) return 0;
  return static_cast<std::uint16_t>((bits + 7) / 8 + 1);
}

ReportLengths LengthsOf(const ReportBits& reports) {
  // Each kind is maximised by itself, so the three lengths may come from reports with different
  // ids.
  std::array<std::uint64_t, 3> longest{};
  for (const auto& [id, bits] : reports)
    for (std::size_t k = 0; k < 3; ++k)
      if (bits[k] > longest[k]) longest[k] = bits[k];
  return {LengthOf(longest[kInput]), LengthOf(longest[kOutput]), LengthOf(longest[kFeature])};
}

}  // namespace

std::optional<ReportDescriptorInfo> ParseReportDescriptor(std::span<const std::uint8_t> bytes,
                                                          std::string* error) {
  const Failure fail{error};
  // 65534 * 8 = 524272 bits, for which LengthOf gives 65535, the largest value 16 bits hold.
  constexpr std::uint64_t kMaxBits = std::uint64_t{kMaxReportBytes} * 8;

  GlobalState global;
  std::vector<GlobalState> global_stack;
  // Local state: the first usage since the last main item; its page is taken from
  // the item when the usage was given in its 32-bit extended form.
  struct FirstUsage {
    bool given = false;
    bool has_page = false;  // given in the extended form
    std::uint16_t page = 0;
    std::uint16_t usage = 0;
  } first_usage;
  std::size_t depth = 0;
  bool numbered = false;

  ReportBits all_reports;
  // Runs parallel to info.collections: entry i holds the bits of collection i, so both must grow
  // together.
  std::vector<ReportBits> tlc_reports;
  ReportDescriptorInfo info;

  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const std::size_t item_offset = pos;
    const std::uint8_t prefix = bytes[pos];

    if (prefix == kLongItemPrefix) {
      // Long item: prefix, data size, tag, data. No long item tags are defined; skip it whole.
      if (bytes.size() - pos < 3) return fail("truncated long item", item_offset);
      const std::size_t size = bytes[pos + 1];
      // The header check above must come first, or this unsigned subtraction could wrap and let a
      // truncated item through.
      if (bytes.size() - pos - 3 < size) return fail("truncated long item", item_offset);
      pos += 3 + size;
      continue;
    }

    // The two size bits encode 0, 1, 2 or 4 data bytes. For example, prefix 0xA1 has size 1, type
    // 0 (main) and tag 0xA, which opens a collection.
    const std::size_t size = (prefix & 0x3) == 3 ? 4 : (prefix & 0x3);
    const unsigned type = (prefix >> 2) & 0x3;
    const unsigned tag = (prefix >> 4) & 0xF;
    if (bytes.size() - pos - 1 < size) return fail("truncated item", item_offset);
    // Data is little-endian and read as unsigned. An item without data keeps the value 0, so a
    // report id item of size 0 is refused below.
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < size; ++i)
      value |= static_cast<std::uint32_t>(bytes[pos + 1 + i]) << (8 * i);
    pos += 1 + size;

    switch (type) {
      case kTypeMain: {
        if (tag == kMainInput || tag == kMainOutput || tag == kMainFeature) {
          const Kind kind = tag == kMainInput ? kInput : tag == kMainOutput ? kOutput : kFeature;
          // Widened before multiplying, since two 32-bit factors could overflow 32 bits and slip
          // under the limit.
          const std::uint64_t bits = std::uint64_t{global.report_size} * global.report_count;
          auto add = [&](ReportBits& reports) {
            // The first item for an id creates its entry with zero bits. Later items with the same
            // id and kind extend that report, even when other ids come between them.
            std::uint64_t& total = reports[global.report_id][kind];
            // Both terms are below 2^33 after the checks, so the sum cannot wrap.
            total += bits;
            return total <= kMaxBits;
          };
          // The size of the single item is tested first, so add never sees an oversized term.
          if (bits > kMaxBits || !add(all_reports))
            return fail("report longer than supported", item_offset);
          // While depth is above 0 the last entry is the open top-level collection, however deeply
          // the item is nested. Items outside any collection count only towards the whole
          // descriptor.
          if (depth > 0 && !tlc_reports.empty() && !add(tlc_reports.back()))
            return fail("report longer than supported", item_offset);
        } else if (tag == kMainCollection) {
          // Only a collection opened at depth 0 gets an entry; nested ones just raise the depth.
          if (depth == 0) {
            if (info.collections.size() >= kMaxTopLevelCollections)
              return fail("too many top-level collections", item_offset);
            TopLevelCollection tlc;
            if (first_usage.given) {
              // A short usage takes the usage page in force here, at the collection item, not the
              // one in force when the usage was read.
              tlc.usage_page = first_usage.has_page ? first_usage.page
                                                    : static_cast<std::uint16_t>(global.usage_page);
              tlc.usage = first_usage.usage;
            } else {
              tlc.usage_page = static_cast<std::uint16_t>(global.usage_page);
            }
            info.collections.push_back(tlc);
            tlc_reports.emplace_back();
          }
          if (++depth > kMaxCollectionDepth)
            return fail("collections nested too deep", item_offset);
        } else if (tag == kMainEndCollection) {
          if (depth == 0) return fail("End Collection without a collection", item_offset);
          --depth;
        }
        // Other main tags are reserved; like every main item they end the local state.
        first_usage = {};
        break;
      }
      case kTypeGlobal:
        switch (tag) {
          case kGlobalUsagePage:
            global.usage_page = value;
            break;
          case kGlobalReportSize:
            global.report_size = value;
            break;
          case kGlobalReportCount:
            global.report_count = value;
            break;
          case kGlobalReportId:
            if (value == 0 || value > 0xFF) return fail("invalid report id", item_offset);
            global.report_id = static_cast<std::uint8_t>(value);
            // Stays true even if a later pop restores a report id of 0.
            numbered = true;
            break;
          case kGlobalPush:
            if (global_stack.size() >= kMaxGlobalStackDepth)
              return fail("push nested too deep", item_offset);
            global_stack.push_back(global);
            break;
          case kGlobalPop:
            if (global_stack.empty()) return fail("pop without push", item_offset);
            global = global_stack.back();
            global_stack.pop_back();
            break;
          default:
            break;  // logical and physical ranges, units: not needed here
        }
        break;
      case kTypeLocal:
        // Later usages before the same main item are ignored, so the first one names the
        // collection.
        if (tag == kLocalUsage && !first_usage.given) {
          first_usage.given = true;
          first_usage.has_page = size == 4;
          first_usage.page = static_cast<std::uint16_t>(value >> 16);
          first_usage.usage = static_cast<std::uint16_t>(value & 0xFFFF);
        }
        break;
      default:
        break;  // reserved item type: skipped by its size
    }
  }

  // These two conditions can be judged only after all items are read, so the offset given is the
  // descriptor's length.
  if (depth != 0) return fail("collection not closed", bytes.size());
  if (info.collections.empty()) return fail("no top-level collection", bytes.size());

  info.usage_page = info.collections.front().usage_page;
  info.usage = info.collections.front().usage;
  info.lengths = LengthsOf(all_reports);
  info.numbered_reports = numbered;
  for (std::size_t i = 0; i < info.collections.size(); ++i) {
    info.collections[i].lengths = LengthsOf(tlc_reports[i]);
    // The map iterates in ascending id order, which gives the list its order. An id with only
    // output or feature bits, or with an input item of zero bits, is left out.
    for (const auto& [id, bits] : tlc_reports[i])
      if (bits[kInput] != 0) info.collections[i].input_report_ids.push_back(id);
  }
  return info;
}

std::optional<NodeInterface> InterfaceOf(const ReportDescriptorInfo& info, unsigned collection) {
  const std::size_t count = info.collections.size();
  // With three collections, 3 is accepted and 4 gives nullopt.
  if (collection > count) return std::nullopt;
  NodeInterface iface;
  iface.numbered = info.numbered_reports;
  // Numbers 0 and 1 both end here with a single collection. The result keeps collection 0 and an
  // empty input_report_ids, even when the reports are numbered.
  if (count <= 1) {
    iface.usage_page = info.usage_page;
    iface.usage = info.usage;
    iface.lengths = info.lengths;
    return iface;
  }
  const std::size_t index = collection == 0 ? 0 : collection - 1;
  const TopLevelCollection& tlc = info.collections[index];
  // Stores the resolved number, so a request for 0 comes back as collection 1.
  iface.collection = static_cast<unsigned>(index + 1);
  iface.usage_page = tlc.usage_page;
  iface.usage = tlc.usage;
  iface.lengths = tlc.lengths;
  iface.input_report_ids = tlc.input_report_ids;
  return iface;
}

}  // namespace vantor::platform::hid::hidraw
