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
  return job.nActivePid.load() == SWITCH_PID ? SWITCH_REPORT_SIZE : REPORT_SIZE;
}

}  // namespace

void HidDevice::SetHandle(std::unique_ptr<platform::hid::Handle> handle) {
  std::unique_ptr<platform::hid::Handle> old;
  {
    std::lock_guard lock(handleMutex);
    old = std::move(hDevice);
    hDevice = std::move(handle);
    if (hDevice && cancelled.load()) hDevice->Cancel();
  }
  // `old` closes here, outside the lock.
}

void HidDevice::Cancel() {
  std::lock_guard lock(handleMutex);
  cancelled.store(true);
  if (hDevice) hDevice->Cancel();
}

CDownloader::CDownloader(platform::hid::Backend& backend, Job& job, ImageView image)
    : m_Device(backend), m_pJob(&job), m_Image(image) {}

CDownloader::CDownloader(platform::hid::Backend& backend, ImageView image)
    : m_Device(backend),
      m_OwnJob(std::make_unique<Job>()),
      m_pJob(m_OwnJob.get()),
      m_Image(image) {}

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
  m_pJob->JobClock().DelayMs(ms, &m_Device.cancelled);
}

bool CDownloader::WriteReport(const Report& report) {
  if (!m_Device.hDevice) return false;
  return m_Device.hDevice->Write(std::span(report.data(), CurrentReportLength(*m_pJob)));
}

bool CDownloader::ReadReport() {
  if (!m_Device.hDevice) return false;
  // Read into a scratch buffer so that a failed read leaves the report buffer as it was.
  Report in{};
  const std::size_t length = CurrentReportLength(*m_pJob);
  if (!m_Device.hDevice->Read(std::span(in.data(), length))) return false;
  std::copy_n(in.begin(), length, m_pJob->ReportBuf.begin());
  return true;
}

bool CDownloader::WaitReply(std::string_view token, int maxReads) {
  for (int i = 0; i < maxReads; ++i) {
    // Only a report that was actually read is compared: a failed read leaves the buffer with
    // whatever an earlier exchange put there, which must never pass for this reply.
    if (!ReadReport()) continue;
    if (std::memcmp(m_pJob->ReportBuf.data() + 1, token.data(), token.size()) == 0) return true;
  }
  return false;
}

bool CDownloader::GetVersion(FirmwareVersion& v) {
  int writes = 0;
  bool written = false;
  while (!written && writes < 3) {
    ++writes;
    written = WriteReport(g_GetVersionReport);
  }
  if (!written) {
    platform::DebugOutput("Get Version not written: 3 attempts failed\n");
    return false;
  }
  if (!WaitReply(TOKEN_VER, REPLY_READS)) {
    platform::DebugOutput("no Ver after Get Version: " + std::to_string(REPLY_READS) +
                          " reports read\n");
    return false;
  }
  std::copy_n(m_pJob->ReportBuf.begin() + 4, 4, v.begin());
  return true;
}

}  // namespace vantor
