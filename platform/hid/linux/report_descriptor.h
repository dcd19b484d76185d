// A small HID report descriptor parser: from the raw bytes a device announces, it finds what the
// tool matches interfaces on, the top-level usage and the report lengths.
//
// Lengths are computed the way Windows reports them in HIDP_CAPS: for each kind of report
// (input, output, feature) the longest report of that kind in bytes, plus one byte for the report
// id. That byte is counted even for a device without numbered reports, where it is sent and
// received as 0, so a device with unnumbered 64-byte reports has length 65. A kind with no report
// at all has length 0.
//
// The parser is a pure function of its input and accepts untrusted bytes: it never reads outside
// the span, every step consumes at least one byte, and nesting is bounded. Descriptors the kernel
// would refuse (a truncated item, report id 0, a pop without a push, an unbalanced End
// Collection) are refused here too, with a reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vantor::platform::hid::hidraw {

// Byte lengths of the longest report of each kind, counting the report-id byte (0 when the
// descriptor has no report of that kind).
struct ReportLengths {
  std::uint16_t input = 0;
  std::uint16_t output = 0;
  std::uint16_t feature = 0;
};

struct TopLevelCollection {
  std::uint16_t usage_page = 0;
  std::uint16_t usage = 0;
  ReportLengths lengths;  // of the reports declared inside this collection only
  // Report ids of the input reports declared inside this collection, ascending (0 stands for the
  // one report of a descriptor without report ids).
  std::vector<std::uint8_t> input_report_ids;
};

struct ReportDescriptorInfo {
  // Usage of the first top-level collection, and the lengths over the whole descriptor: what a
  // hidraw node with a single collection presents (it carries every report of the device).
  std::uint16_t usage_page = 0;
  std::uint16_t usage = 0;
  ReportLengths lengths;
  bool numbered_reports = false;  // the descriptor declares report ids
  std::vector<TopLevelCollection> collections;
};

// Limits that keep hostile input cheap.
inline constexpr std::size_t kMaxGlobalStackDepth = 16;
inline constexpr std::size_t kMaxCollectionDepth = 64;
inline constexpr std::size_t kMaxTopLevelCollections = 256;
// The longest report accepted, in bytes without the report-id byte (so lengths fit in 16 bits).
inline constexpr std::uint32_t kMaxReportBytes = 0xFFFE;

// Parses a report descriptor. nullopt when the bytes are not a usable descriptor; `error` (if
// given) then says why and at which byte offset.
std::optional<ReportDescriptorInfo> ParseReportDescriptor(std::span<const std::uint8_t> bytes,
                                                          std::string* error = nullptr);

// What one handle on a hidraw node presents: the whole node, or one top-level collection of it.
struct NodeInterface {
  unsigned collection = 0;  // from 1; 0 for the whole node (a single collection)
  std::uint16_t usage_page = 0;
  std::uint16_t usage = 0;
  ReportLengths lengths;
  bool numbered = false;                       // the node's reports carry ids
  std::vector<std::uint8_t> input_report_ids;  // with a collection: the input reports read
};

// The interface a path's collection number names in a descriptor: the whole node for a single
// collection, the first collection for 0 on a node with several; nullopt past the last one.
std::optional<NodeInterface> InterfaceOf(const ReportDescriptorInfo& info, unsigned collection);

}  // namespace vantor::platform::hid::hidraw
