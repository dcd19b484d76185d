/*
 * Puts the traffic between a job and its interface into words while passing every call on
 * unchanged. The backend wraps each handle it opens; the handle turns reports into steps, merges
 * equal ones in a row, and hands finished lines back to the backend's callback. A line therefore
 * appears only when a different step follows or the handle closes.
 */
#include "device/trace.h"

#include <cstdio>
#include <cstring>

#include "engine/reports.h"

namespace vantor::device {
namespace {

// What one report is, in words: "sent Get Version", "read Ver: version 0102.0304".
std::string WrittenStep(std::span<const std::uint8_t> data) {
  if (data.size() < 2) return "sent a short report";
  if (data[1] == DATA_MARKER) return "sent image data";
  if (data[1] != CMD_MARKER) return "sent a report";
  // Tested before the name is gathered: 0x01 is not printable, so this report would otherwise read
  // "sent a command".
  if (data.size() >= 4 && data[2] == 0x01 && data[3] == 0xFF)
    return "sent the start of the transfer";
  std::string name;
  // The name runs from byte 2 to the first byte outside printable ASCII, so 'O', 'K', 0 gives
  // "sent OK".
  for (std::size_t i = 2; i < data.size() && data[i] >= 0x20 && data[i] < 0x7F; ++i)
    name += static_cast<char>(data[i]);
  return name.empty() ? "sent a command" : "sent " + name;
}

// `after` is the step written last: what a read answers.
std::string ReadStep(std::span<const std::uint8_t> data, const std::string& after) {
  auto starts = [&](std::string_view token) {
    // The token is compared from byte 1, so a four-byte token needs at least five bytes of data.
    return data.size() > token.size() &&
           std::memcmp(data.data() + 1, token.data(), token.size()) == 0;
  };
  if (starts(TOKEN_VER) && data.size() >= 8)
    return "read Ver: version " + FormatVersion({data[4], data[5], data[6], data[7]});
  if (starts(TOKEN_SUCC)) return "read SUCC";
  if (starts(TOKEN_OK)) return "read OK";
  // Checksum payloads carry no token of their own; only the command written before tells what they
  // are.
  if (after == "sent ReadBack") return "read checksums";
  return "read a report";
}

class TraceHandle final : public platform::hid::ForwardingHandle {
 public:
  TraceHandle(std::unique_ptr<platform::hid::Handle> inner, std::string path, TraceBackend& trace)
      : ForwardingHandle(std::move(inner)), path_(std::move(path)), trace_(trace) {}
  ~TraceHandle() override {
    // An interface that was only looked at has no opening line, so it gets no closing one.
    // Otherwise the step still held back is told first.
    if (!used_) return;
    std::lock_guard lock(mutex_);
    FlushLocked();
    trace_.Say("closed " + path_);
  }

  bool GetAttributes(platform::hid::Attributes& out) override {
    const bool ok = inner().GetAttributes(out);
    if (ok) attributes_ = out;
    return ok;
  }
  bool GetCaps(platform::hid::Caps& out) override {
    const bool ok = inner().GetCaps(out);
    char text[96];
    // The ids come from the last successful GetAttributes, so that call has to precede this one.
    // The text is filled, and used, only when the capabilities were read.
    if (ok)
      std::snprintf(text, sizeof text, "%04x:%04x, usage %04x:%04x, input %u, output %u",
                    attributes_.VendorID, attributes_.ProductID, out.UsagePage, out.Usage,
                    out.InputReportByteLength, out.OutputReportByteLength);
    trace_.SayOnce("looked at " + path_ + ": " + (ok ? text : "capabilities cannot be read"));
    return ok;
  }
  bool Write(std::span<const std::uint8_t> data) override {
    const bool ok = inner().Write(data);
    std::string step = WrittenStep(data);
    {
      // Released before Step, which takes the same mutex. The step is kept without "(failed)", so
      // ReadStep can compare it exactly.
      std::lock_guard lock(mutex_);
      written_ = step;
    }
    Step(ok ? step : step + " (failed)");
    return ok;
  }
  bool Read(std::span<std::uint8_t> buf) override {
    const bool ok = inner().Read(buf);
    std::string written;
    {
      std::lock_guard lock(mutex_);
      written = written_;
    }
    Step(ok ? ReadStep(buf, written) : "read failed");
    return ok;
  }

 private:
  void Step(std::string step) {
    std::lock_guard lock(mutex_);
    if (!used_) {
      used_ = true;
      trace_.Say("opened " + path_);
    }
    // Three image data writes followed by an OK only count up to 3 here; the OK then flushes "sent
    // image data (3 reports)" and is itself held back.
    if (step == last_) {
      ++repeats_;
      return;
    }
    FlushLocked();
    last_ = std::move(step);
    repeats_ = 1;
  }
  // The caller holds mutex_. A count of zero means nothing is pending, as before the first step.
  void FlushLocked() {
    if (repeats_ == 0) return;
    trace_.Say(repeats_ == 1 ? last_ : last_ + " (" + std::to_string(repeats_) + " reports)");
    repeats_ = 0;
  }

  const std::string path_;
  // The backend must outlive its handles, since even their destructors call it.
  TraceBackend& trace_;
  platform::hid::Attributes attributes_;
  std::mutex mutex_;
  bool used_ = false;    // a report was written or read: this is the interface of the job
  std::string last_;     // the step told last, not yet said while it repeats
  std::string written_;  // the last report written, in words
  int repeats_ = 0;
};

}  // namespace

TraceBackend::TraceBackend(platform::hid::Backend& inner,
                           std::function<void(const std::string&)> say)
    : ForwardingBackend(inner), say_(std::move(say)) {}

std::unique_ptr<platform::hid::Handle> TraceBackend::Open(const std::string& path,
                                                          platform::hid::OpenFailure* why) {
  // A local failure keeps the reason available for the trace when the caller passes null.
  platform::hid::OpenFailure failure;
  auto handle = inner().Open(path, &failure);
  if (why) *why = failure;
  if (!handle) {
    SayOnce("looked at " + path + ": cannot be opened" +
            (failure.reason.empty() ? "" : ": " + failure.reason));
    return nullptr;
  }
  return std::make_unique<TraceHandle>(std::move(handle), path, *this);
}

void TraceBackend::SayOnce(const std::string& line) {
  {
    std::lock_guard lock(mutex_);
    // The lock covers only the set, so the callback runs outside it and may be entered by several
    // threads at once.
    if (!said_.insert(line).second) return;
  }
  say_(line);
}

void TraceBackend::Say(const std::string& line) {
  say_(line);
}

}  // namespace vantor::device
