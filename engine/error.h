// Why a job failed, as a value: a stable word that programs and logs can act on, and a sentence
// for people. The step that fails says what it sent or awaited and what came instead ("no OK
// after Begin Download: 4 reports read"); each level above adds its own context in front.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace vantor {

// The kind of a failure. Each has a stable word (ReasonWord) that logs carry beside the sentence;
// words are only ever added, never changed.
enum class Reason : std::uint8_t {
  kNone,         // no failure
  kWriteFailed,  // a report could not be written
  kNoReply,      // the awaited reply did not come within its reads
  kChecksum,     // the controller's checksum readback differs from the image's
  kRemoved,      // the controller was unplugged during the job
  kSilent,       // the controller sent nothing for the read time limit
  kCancelled,    // the job was cancelled (the tool closing, Ctrl-C, the station cancelling)
  kCantOpen,     // no interface of the controller could be opened
  kReplay,       // a replayed exchange parted from its recording
  kNotReturned,  // after its mode switch the controller did not come back
};

// "write-failed", "no-reply", "checksum", "removed", "silent", "cancelled", "cant-open",
// "replay", "not-returned"; "" for kNone.
std::string_view ReasonWord(Reason reason);

struct Error {
  Reason reason = Reason::kNone;
  std::string text;  // one line, without a line end
};

// The result of a step: success, or the error that ended it.
class [[nodiscard]] StepStatus {
 public:
  StepStatus() = default;
  StepStatus(Reason reason, std::string text) : error_{reason, std::move(text)} {}
  explicit StepStatus(Error error) : error_(std::move(error)) {}

  bool ok() const { return error_.reason == Reason::kNone; }
  explicit operator bool() const { return ok(); }
  const Error& error() const { return error_; }

  // Puts `context` in front of the text ("context: text") of a failure; success stays success.
  StepStatus& Context(std::string_view context) {
    if (!ok()) error_.text = std::string(context) + ": " + error_.text;
    return *this;
  }

 private:
  Error error_;
};

}  // namespace vantor
