/*
 * Turns recorded text into a device that can be opened, written and read. ParseRecording() checks
 * the lines and sorts the calls into writes and reads; ReplayBackend moves the result into a state
 * that it shares with its handles. Writes and reads advance separate positions there, so their
 * order relative to each other is not checked. A differing write, or a call past the end, stores a
 * failure that makes later reads and writes on every handle fail.
 */
#include <algorithm>
#include <cmath>
#include <mutex>

#include "platform/hid/jsonl.h"
#include "platform/hid/record.h"

namespace vantor::platform::hid {
namespace {

std::string At(int line, const std::string& what) {
  return "line " + std::to_string(line) + ": " + what;
}

// A field of the wrong kind gives nullptr just like an absent one, so a caller that must tell them
// apart has to look the key up itself.
const JsonValue* Field(const JsonObject& obj, std::string_view key, JsonValue::Kind kind) {
  const auto it = obj.find(key);
  if (it == obj.end() || it->second.kind != kind) return nullptr;
  return &it->second;
}

// The range and whole-number tests come before the cast, which would be undefined for a number out
// of range. 65535 passes; -1, 65536 and 1.5 are refused and leave `out` untouched.
bool Uint16Field(const JsonObject& obj, std::string_view key, std::uint16_t& out) {
  const JsonValue* v = Field(obj, key, JsonValue::Kind::kNumber);
  if (!v || v->number < 0 || v->number > 65535 || std::floor(v->number) != v->number) return false;
  out = static_cast<std::uint16_t>(v->number);
  return true;
}

}  // namespace

std::optional<Recording> ParseRecording(std::string_view text, std::string* error) {
  auto fail = [error](int line, const std::string& what) -> std::optional<Recording> {
    if (error) *error = At(line, what);
    return std::nullopt;
  };

  Recording rec;
  bool have_device = false;
  int line_no = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    // The last line may lack its newline. `pos` then lands one past the end of the text, which
    // ends the loop.
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++line_no;
    // Blank lines are skipped but still counted, so the numbers in errors match the text. The \r
    // covers blank lines that end in \r\n.
    if (line.find_first_not_of(" \t\r") == std::string_view::npos) continue;

    std::string why;
    const auto obj = ParseJsonObject(line, &why);
    if (!obj) return fail(line_no, "not a JSON object: " + why);
    const JsonValue* type = Field(*obj, "type", JsonValue::Kind::kString);
    if (!type) return fail(line_no, "missing \"type\"");

    if (!have_device) {
      if (type->string != "device") return fail(line_no, "the first line must describe the device");
      const JsonValue* path = Field(*obj, "path", JsonValue::Kind::kString);
      if (!path) return fail(line_no, "missing \"path\"");
      rec.path = path->string;
      if (!Uint16Field(*obj, "vendor_id", rec.attributes.VendorID) ||
          !Uint16Field(*obj, "product_id", rec.attributes.ProductID) ||
          !Uint16Field(*obj, "usage_page", rec.caps.UsagePage) ||
          !Uint16Field(*obj, "usage", rec.caps.Usage) ||
          !Uint16Field(*obj, "input_report_length", rec.caps.InputReportByteLength) ||
          !Uint16Field(*obj, "output_report_length", rec.caps.OutputReportByteLength))
        return fail(line_no,
                    "the device needs vendor_id, product_id, usage_page, usage, "
                    "input_report_length and output_report_length as numbers 0..65535");
      have_device = true;
      continue;
    }

    const bool is_write = type->string == "write";
    if (!is_write && type->string != "read")
      return fail(line_no, "unknown type \"" + type->string + "\" (write or read expected)");
    RecordedCall call;
    call.line = line_no;
    const JsonValue* ok = Field(*obj, "ok", JsonValue::Kind::kBool);
    if (!ok) return fail(line_no, "missing \"ok\" (true or false)");
    call.ok = ok->boolean;
    if (const JsonValue* t = Field(*obj, "t_ms", JsonValue::Kind::kNumber)) call.t_ms = t->number;
    // The time is optional, but one of another kind is an error; the count tells that case from an
    // absent field.
    if (obj->count("t_ms") && !Field(*obj, "t_ms", JsonValue::Kind::kNumber))
      return fail(line_no, "\"t_ms\" must be a number");

    // Without "data" the call keeps an empty optional. For a write this means that its bytes are
    // not compared in the replay.
    const auto data_it = obj->find("data");
    if (data_it != obj->end()) {
      if (data_it->second.kind != JsonValue::Kind::kString)
        return fail(line_no, "\"data\" must be a hex string");
      auto bytes = FromHex(data_it->second.string);
      if (!bytes) return fail(line_no, "\"data\" is not an even-length hex string");
      call.data = std::move(*bytes);
    }
    if (is_write) {
      rec.writes.push_back(std::move(call));
    } else {
      // ReplayHandle::Read() dereferences the data of a successful read without a test and relies
      // on this check.
      if (call.ok && (!call.data || call.data->empty()))
        return fail(line_no, "a successful read needs its \"data\"");
      rec.reads.push_back(std::move(call));
    }
  }
  if (!have_device) return fail(line_no + (line_no == 0), "no device line");
  return rec;
}

struct ReplayBackend::State {
  std::mutex mutex;
  Recording rec;
  std::size_t next_write = 0;
  std::size_t next_read = 0;
  int divergences = 0;
  // Why the replay ended early: the first write that differs, or the end of the recording.
  // Once set, every call fails at once.
  std::string failure;
  std::function<void(const std::string&)> divergence;

  // Ends the replay with `why`; the text to report, once.
  std::string End(std::string why) {
    // Call with the mutex held. The text doubles as the flag for an ended replay, so it must not
    // be empty. The returned copy lets the caller report it after unlocking.
    failure = std::move(why);
    return failure;
  }
  std::string RanOut() const {
    // Counts both lists, whichever ran out: with 5 writes and 7 reads, a sixth write gives "after
    // 12 reports".
    return "the recording ends after " + std::to_string(rec.writes.size() + rec.reads.size()) +
           " reports";
  }
};

namespace {

// "write 5 (line 7) differs from the recording at byte 2: recorded cd, written ce"; a
// length that differs is named when the bytes they share agree.
std::string Difference(std::size_t index, const RecordedCall& call,
                       std::span<const std::uint8_t> written) {
  // The caller has checked that the call has data and that the bytes differ.
  const std::vector<std::uint8_t>& recorded = *call.data;
  const auto [r, w] =
      std::mismatch(recorded.begin(), recorded.end(), written.begin(), written.end());
  const std::string which = "write " + std::to_string(index + 1) + " (line " +
                            std::to_string(call.line) + ") differs from the recording";
  // Offsets count from 0: recorded 00 cd against written 00 ce differs at byte 1. If one side is
  // merely longer, mismatch() stops at the end of the shorter one and the lengths are named
  // instead.
  if (r != recorded.end() && w != written.end()) {
    const std::uint8_t a = *r, b = *w;
    return which + " at byte " + std::to_string(r - recorded.begin()) + ": recorded " +
           ToHex(std::span(&a, 1)) + ", written " + ToHex(std::span(&b, 1));
  }
  return which + " in length: recorded " + std::to_string(recorded.size()) + " bytes, written " +
         std::to_string(written.size());
}

class ReplayHandle final : public Handle {
 public:
  explicit ReplayHandle(std::shared_ptr<ReplayBackend::State> state) : state_(std::move(state)) {}

  bool GetAttributes(Attributes& out) override {
    out = state_->rec.attributes;
    return true;
  }
  bool GetCaps(Caps& out) override {
    out = state_->rec.caps;
    return true;
  }

  bool Write(std::span<const std::uint8_t> data) override {
    std::string message;
    bool ok = true;
    {
      std::lock_guard lock(state_->mutex);
      // Tested before the position moves, so a refused call uses up no recorded entry.
      if (cancelled_ || !state_->failure.empty()) return false;
      // A recording without writes (reads only, as hand-made cases often are) answers reads
      // and never fails a write; one with writes is checked write by write and ends where they
      // end.
      if (state_->rec.writes.empty()) return true;
      const std::size_t index = state_->next_write++;
      if (index >= state_->rec.writes.size()) {
        message = state_->End(state_->RanOut());
        ok = false;
      } else {
        const RecordedCall& call = state_->rec.writes[index];
        ok = call.ok;
        // A difference overrides the recorded result, while matching bytes return it, even when it
        // is a failure. A recorded failure alone does not end the replay.
        if (call.data &&
            !std::equal(data.begin(), data.end(), call.data->begin(), call.data->end())) {
          ++state_->divergences;
          message = state_->End(Difference(index, call, data));
          ok = false;
        }
      }
    }
    // Called with the mutex released, because the receiver may ask for failure() or divergences(),
    // which lock it too.
    if (!message.empty() && state_->divergence) state_->divergence(message);
    return ok;
  }

  bool Read(std::span<std::uint8_t> buf) override {
    std::string message;
    {
      std::lock_guard lock(state_->mutex);
      if (cancelled_ || !state_->failure.empty()) return false;
      const std::size_t index = state_->next_read++;
      if (index < state_->rec.reads.size()) {
        const RecordedCall& call = state_->rec.reads[index];
        // The failed entry is used up, so the next read gets the one after it.
        if (!call.ok) return false;
        // Clears what a short report does not fill: 3 recorded bytes in a buffer of 65 are
        // followed by 62 zeros. A report longer than the buffer is cut to fit.
        std::fill(buf.begin(), buf.end(), std::uint8_t{0});
        std::copy_n(call.data->begin(), std::min(call.data->size(), buf.size()), buf.begin());
        return true;
      }
      // Reads have no exception like that for writes: a recording without reads ends at the first
      // Read().
      message = state_->End(state_->RanOut());
    }
    if (state_->divergence) state_->divergence(message);
    return false;
  }

  // Stops this handle only and leaves the failure text alone, so another handle can go on from the
  // shared positions. Reads here do not wait for data, so there is no blocked call to wake.
  void Cancel() override {
    std::lock_guard lock(state_->mutex);
    cancelled_ = true;
  }

 private:
  // Keeps the recording alive even if the backend goes first. Opening the device again continues
  // where the last handle stopped instead of starting over.
  std::shared_ptr<ReplayBackend::State> state_;
  bool cancelled_ = false;  // guarded by state_->mutex
};

// An object rather than nullptr, so that WatchOrList() accepts it as a working watch and does not
// start listing.
class NoWatch final : public Watch {};

}  // namespace

ReplayBackend::ReplayBackend(Recording recording,
                             std::function<void(const std::string&)> divergence)
    : state_(std::make_shared<State>()) {
  // No lock is needed yet, since no handle exists. The recording is not changed after this, which
  // is why its path and device data are read without the mutex elsewhere.
  state_->rec = std::move(recording);
  state_->divergence = std::move(divergence);
}

std::optional<std::vector<std::string>> ReplayBackend::ListInterfaces() {
  return std::vector<std::string>{state_->rec.path};
}

std::unique_ptr<Handle> ReplayBackend::Open(const std::string& path, OpenFailure* why) {
  if (path != state_->rec.path) {
    if (why) *why = {OpenError::kGone, "not the recorded device: " + path};
    return nullptr;
  }
  // Resets the caller's failure, so that a reason left from an earlier attempt does not remain
  // after a success.
  if (why) *why = {};
  return std::make_unique<ReplayHandle>(state_);
}

std::unique_ptr<Watch> ReplayBackend::WatchChanges(ChangeCallback /*callback*/,
                                                   std::string* /*why*/) {
  // The recorded device is present from the start and never leaves: nothing to deliver.
  return std::make_unique<NoWatch>();
}

int ReplayBackend::divergences() const {
  // Handles may be updating the count on other threads.
  std::lock_guard lock(state_->mutex);
  return state_->divergences;
}

std::string ReplayBackend::failure() const {
  std::lock_guard lock(state_->mutex);
  return state_->failure;
}

}  // namespace vantor::platform::hid
