// Report exchange: one output report at a time, replies recognised by their token.
#include <algorithm>
#include <cstring>
#include <string>

#include "engine/downloader.h"
#include "platform/time/debug_output.h"

namespace vantor {
namespace {

// Every write and read on the mode-switch interface is 32 bytes long, 65 everywhere else.
std::size_t CurrentReportLength(const Job& job) {
  // Looked up at each write and read, so the job's active interface must match the open handle. A
  // Report holds 65 bytes, enough for both lengths.
  return job.OnSwitchInterface() ? SWITCH_REPORT_SIZE : REPORT_SIZE;
}

}  // namespace

// The cancelled check shares the lock with Cancel: a cancel either finds the new handle stored or
// has set the flag before this check, so no new handle escapes it.
void HidDevice::SetHandle(std::unique_ptr<platform::hid::Handle> handle) {
  std::unique_ptr<platform::hid::Handle> old;
  {
    std::lock_guard lock(handle_mutex);
    old = std::move(hDevice);
    hDevice = std::move(handle);
    if (hDevice && cancelled.load()) hDevice->Cancel();
  }
  // `old` closes here, outside the lock.
}

void HidDevice::Cancel() {
  std::lock_guard lock(handle_mutex);
  cancelled.store(true);
  if (hDevice) hDevice->Cancel();
}

CDownloader::CDownloader(platform::hid::Backend& backend, Job& job, ImageView image)
    : m_Device(backend), job_(&job), image_(image) {}

// own_job_ is declared before job_ and so is initialised first; with the declarations swapped,
// job_ would read a pointer not yet made.
CDownloader::CDownloader(platform::hid::Backend& backend, ImageView image)
    : m_Device(backend),
      own_job_(std::make_unique<Job>()),
      job_(own_job_.get()),
      image_(image) {}

CDownloader::~CDownloader() {
  Close();
}

void CDownloader::Close() {
  m_Device.SetHandle(nullptr);
}

bool CDownloader::IsOpen() const {
  return m_Device.hDevice != nullptr;
}

void CDownloader::Pause(std::uint32_t ms) {
  job_->JobClock().DelayMs(ms, &m_Device.cancelled);
}

bool CDownloader::WriteReport(const Report& report) {
  if (!m_Device.hDevice) return false;
  return m_Device.hDevice->Write(std::span(report.data(), CurrentReportLength(*job_)));
}

bool CDownloader::ReadReport() {
  if (!m_Device.hDevice) return false;
  // Read into a scratch buffer so that a failed read leaves the report buffer as it was.
  Report in{};
  const std::size_t length = CurrentReportLength(*job_);
  if (!m_Device.hDevice->Read(std::span(in.data(), length))) return false;
  // On the mode-switch interface only bytes 0 to 31 are replaced; the rest of the buffer keeps its
  // earlier contents.
  std::copy_n(in.begin(), length, job_->report_buf_.begin());
  return true;
}

// A failed read and a report with another token each use up one of maxReads. On success the
// matching reply stays in report_buf_, where GetVersion picks up its bytes. The comparison starts
// after the report id and covers only the token's length: "OK" is matched against bytes 1 and 2,
// whatever follows.
bool CDownloader::WaitReply(std::string_view token, int maxReads) {
  for (int i = 0; i < maxReads; ++i) {
    // Only a report that was actually read is compared: a failed read leaves the buffer with
    // whatever an earlier exchange put there, which must never pass for this reply.
    if (!ReadReport()) continue;
    if (std::memcmp(job_->report_buf_.data() + 1, token.data(), token.size()) == 0) return true;
  }
  return false;
}

std::string_view ReasonWord(Reason reason) {
  switch (reason) {
    case Reason::kNone:
      return "";
    case Reason::kWriteFailed:
      return "write-failed";
    case Reason::kNoReply:
      return "no-reply";
    case Reason::kChecksum:
      return "checksum";
    case Reason::kRemoved:
      return "removed";
    case Reason::kSilent:
      return "silent";
    case Reason::kCancelled:
      return "cancelled";
    case Reason::kCantOpen:
      return "cant-open";
    case Reason::kReplay:
      return "replay";
    case Reason::kNotReturned:
      return "not-returned";
  }
  return "";
}

// With no path known, or when the listing fails, the answer is false, so the failure keeps the
// reason its step gave.
bool CDownloader::DeviceGone() {
  if (m_Device.szDevicePath.empty()) return false;
  const auto list = m_Device.backend->ListInterfaces();
  return list && std::find(list->begin(), list->end(), m_Device.szDevicePath) == list->end();
}

// The step's own text is logged first because a cancellation drops it from the result.
// Cancellation is tested before removal, so a cancelled job is reported as cancelled even if the
// controller has gone too, and the interfaces are not listed.
StepStatus CDownloader::Fail(Reason reason, std::string text) {
  platform::DebugOutput(text + "\n");
  if (m_Device.Cancelled()) return StepStatus(Reason::kCancelled, "cancelled");
  if (DeviceGone()) return StepStatus(Reason::kRemoved, "the controller was unplugged: " + text);
  return StepStatus(reason, std::move(text));
}

StepStatus CDownloader::Send(const Report& report, std::string_view what, std::string_view where) {
  if (WriteReport(report)) return {};
  return Fail(Reason::kWriteFailed, std::string(what) + " not written" + std::string(where));
}

StepStatus CDownloader::Await(std::string_view token, std::string_view after) {
  if (WaitReply(token, REPLY_READS)) return {};
  return Fail(Reason::kNoReply, "no " + std::string(token) + " after " + std::string(after) + ": " +
                                    std::to_string(REPLY_READS) + " reports read");
}

StepStatus CDownloader::GetVersion(FirmwareVersion& v) {
  int writes = 0;
  bool written = false;
  // Only the write is repeated, without a pause; once one succeeds the query is not sent again,
  // even if no reply comes.
  while (!written && writes < GET_VERSION_WRITES) {
    ++writes;
    written = WriteReport(g_GetVersionReport);
  }
  if (!written)
    return Fail(Reason::kWriteFailed, "Get Version not written: " +
                                          std::to_string(GET_VERSION_WRITES) + " attempts failed");
  if (StepStatus s = Await(TOKEN_VER, "Get Version"); !s.ok()) return s;
  // "Ver" fills bytes 1 to 3, so the version starts at byte 4. Bytes 34 12 01 00 (hex) are shown
  // by FormatVersion as "0001.1234". On a failure above, v keeps its old value.
  std::copy_n(job_->report_buf_.begin() + 4, 4, v.begin());
  return {};
}

}  // namespace vantor
