/*
 * Passes calls through to the wrapped handles and writes one JSON line for each call of a single
 * handle. All handles share one sink, whose mutex guards the output, the failure text and the
 * choice of the recorded handle. The first handle to finish a read or write claims the sink and
 * writes the device line, so that line comes before the calls.
 */
#include "platform/hid/record.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/hid/jsonl.h"
#include "platform/time/clock.h"

namespace vantor::platform::hid {

struct RecordingBackend::Sink {
  std::mutex mutex;
  std::FILE* out = nullptr;
  int owner = 0;  // id of the handle whose exchange is recorded; 0 until one has done I/O
  int next_id = 0;
  std::string failure;  // first error; nothing more is written after it

  // Callers hold the mutex. errno is cleared first because a stdio call may fail without setting
  // it, and a stale value would then give the wrong reason.
  void Line(const std::string& text) {
    if (!failure.empty()) return;
    errno = 0;
    if (std::fputs(text.c_str(), out) < 0 || std::fputc('\n', out) == EOF ||
        std::fflush(out) != 0) {
      const int err = errno;
      failure = err ? std::strerror(err) : "write error";
    }
  }
};

namespace {

class RecordingHandle final : public ForwardingHandle {
 public:
  RecordingHandle(std::unique_ptr<Handle> inner, std::string path,
                  std::shared_ptr<RecordingBackend::Sink> sink)
      : ForwardingHandle(std::move(inner)),
        path_(std::move(path)),
        sink_(std::move(sink)),
        opened_ns_(CurrentClock().NowNs()) {
    std::lock_guard lock(sink_->mutex);
    // Ids start at 1, which leaves 0 free to mean that no handle owns the recording yet.
    id_ = ++sink_->next_id;
  }

  bool Write(std::span<const std::uint8_t> data) override {
    const double t = Elapsed();
    const bool ok = inner().Write(data);
    Log("write", t, ok, ToHex(data));
    return ok;
  }

  bool Read(std::span<std::uint8_t> buf) override {
    const double t = Elapsed();
    const bool ok = inner().Read(buf);
    Log("read", t, ok, ok ? ToHex(buf) : std::string());
    return ok;
  }

 private:
  // Nanoseconds to milliseconds: 2000412000 ns after the opening gives 2000.412.
  double Elapsed() const { return static_cast<double>(CurrentClock().NowNs() - opened_ns_) / 1e6; }

  void Log(const char* type, double t_ms, bool ok, const std::string& hex) {
    // Taken only after the inner call has returned, so a blocked read does not hold up a write on
    // another thread. Lines therefore follow the order in which calls end, and t_ms can step
    // backwards.
    std::lock_guard lock(sink_->mutex);
    if (!sink_->owner) {
      sink_->owner = id_;
      Attributes a;
      Caps c;
      inner().GetAttributes(a);
      inner().GetCaps(c);
      sink_->Line("{\"type\":\"device\",\"path\":" + JsonQuote(path_) + ",\"vendor_id\":" +
                  std::to_string(a.VendorID) + ",\"product_id\":" + std::to_string(a.ProductID) +
                  ",\"usage_page\":" + std::to_string(c.UsagePage) +
                  ",\"usage\":" + std::to_string(c.Usage) +
                  ",\"input_report_length\":" + std::to_string(c.InputReportByteLength) +
                  ",\"output_report_length\":" + std::to_string(c.OutputReportByteLength) + "}");
    }
    // Calls of other handles are dropped, even those of a second handle opened on the same path.
    if (sink_->owner != id_) return;
    char t[32];
    std::snprintf(t, sizeof t, "%.3f", t_ms);
    sink_->Line(std::string("{\"type\":\"") + type + "\",\"t_ms\":" + t +
                ",\"ok\":" + (ok ? "true" : "false") + ",\"data\":\"" + hex + "\"}");
  }

  std::string path_;
  std::shared_ptr<RecordingBackend::Sink> sink_;
  std::uint64_t opened_ns_;
  int id_ = 0;
};

}  // namespace

RecordingBackend::RecordingBackend(Backend& inner, std::FILE* out)
    : ForwardingBackend(inner), sink_(std::make_shared<Sink>()) {
  // The stream is borrowed and not closed here; it must stay open as long as a handle may still
  // write to it.
  sink_->out = out;
}

std::string RecordingBackend::failure() const {
  std::lock_guard lock(sink_->mutex);
  return sink_->failure;
}

std::unique_ptr<Handle> RecordingBackend::Open(const std::string& path, OpenFailure* why) {
  auto handle = inner().Open(path, why);
  if (!handle) return nullptr;
  return std::make_unique<RecordingHandle>(std::move(handle), path, sink_);
}

}  // namespace vantor::platform::hid
