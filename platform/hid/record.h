// Recording and replaying a device exchange, one JSON object per line:
//   {"type":"device","path":"…","vendor_id":7545,"product_id":1477,"usage_page":12,"usage":1,
//    "input_report_length":65,"output_report_length":65}
//   {"type":"write","t_ms":2000.412,"ok":true,"data":"00cd…"}
//   {"type":"read","t_ms":2001.020,"ok":true,"data":"0056…"}
// t_ms counts milliseconds (microsecond precision) from the opening of the device to the start
// of the call; data is the lower-case hex of the bytes written or read ("" for a failed read).
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/hid/forwarding.h"
#include "platform/hid/hid.h"

namespace vantor::platform::hid {

// Wraps a backend so that the exchange with the first interface that sees a report written or
// read is recorded to `out` (a line is flushed as soon as it is complete). `out` should be opened
// in binary mode, so that lines end in \n on every system. A line that cannot be written stops
// the recording (the exchange itself goes on) and is kept as the failure.
class RecordingBackend final : public ForwardingBackend {
 public:
  RecordingBackend(Backend& inner, std::FILE* out);

  // Why the recording is incomplete (the system's text for the first error); empty while every
  // line has been written.
  std::string failure() const;

  std::unique_ptr<Handle> Open(const std::string& path, OpenFailure* why = nullptr) override;

  struct Sink;

 private:
  std::shared_ptr<Sink> sink_;
};

// One recorded call.
struct RecordedCall {
  bool ok = true;
  std::optional<std::vector<std::uint8_t>> data;
  double t_ms = 0;
  int line = 0;
};

struct Recording {
  std::string path;
  Attributes attributes;
  Caps caps;
  std::vector<RecordedCall> writes;
  std::vector<RecordedCall> reads;
};

// Parses a recording. On failure returns nullopt and an error that names the line.
std::optional<Recording> ParseRecording(std::string_view text, std::string* error);

// An emulated device that answers from a recording: reads get the recorded reads in order (a
// failed one fails). A recording that holds writes is checked write by write: each write gets
// its recorded result, and the replay ends, every call failing at once from then on, at the
// first write whose bytes differ from the recorded ones ("write 5 (line 7) differs from the
// recording at byte 2: recorded cd, written ce") or at a write or read past the end of the
// recording ("the recording ends after 12 reports"). A recording that holds no writes answers
// reads only and never fails a write. The text of the end goes to `report` and is kept as
// failure().
class ReplayBackend final : public Backend {
 public:
  ReplayBackend(Recording recording, std::function<void(const std::string&)> report);

  std::optional<std::vector<std::string>> ListInterfaces() override;
  std::unique_ptr<Handle> Open(const std::string& path, OpenFailure* why = nullptr) override;
  std::unique_ptr<Watch> WatchChanges(ChangeCallback callback, std::string* why = nullptr) override;

  // How many writes differed from the recording (the replay ends at the first).
  int divergences() const;
  // Why the replay ended early; empty while it follows the recording.
  std::string failure() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace vantor::platform::hid
