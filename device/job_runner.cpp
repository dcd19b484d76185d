#include "device/job_runner.h"

#include <cstdio>

#include "device/discovery.h"

namespace vantor::device {
namespace {

std::string SecondsText(std::chrono::milliseconds limit) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(limit.count()) / 1000.0);
  return text;
}

// Adds what the backend's wrappers know to a failure.
void Explain(JobOutcome& o, const JobOptions& options) {
  if (o.Succeeded() || o.result == Result::kCancelled) return;
  if (options.read_limit && options.read_limit->Expired())
    o.error = {Reason::kSilent, "the controller sent nothing for " +
                                    SecondsText(options.read_limit->limit()) + " s"};
  if (options.replay && !options.replay->failure().empty()) {
    const std::string replay = "replay: " + options.replay->failure();
    o.error = {Reason::kReplay, o.error.text.empty() ? replay : o.error.text + "; " + replay};
  }
}

}  // namespace

std::string_view ResultText(Result result) {
  switch (result) {
    case Result::kPass:
      return "PASS";
    case Result::kFail:
    case Result::kCancelled:
      return "FAIL";
    case Result::kReadFail:
      return "Read Fail";
    case Result::kCantOpen:
      return "can't open";
    case Result::kSwitched:
      return "switched";
    case Result::kVersionRead:
      return "version read";
  }
  return "FAIL";
}

void SetArrivalStatus(Job& job) {
  if (job.OnSwitchInterface()) {
    job.SetStatus(STATUS_BUSY, job.bSwitchSent.load() ? TEXT_DOWNLOADING : TEXT_PLUG_AGAIN);
  } else {
    job.SetStatus(STATUS_OK, TEXT_CONNECTED);
  }
}

JobOutcome RunJob(CDownloader& downloader, const JobOptions& options) {
  JobOutcome o;
  Job& job = downloader.GetJob();
  if (StepStatus opened = Open(downloader); !opened.ok()) {
    o.result = opened.error().reason == Reason::kCancelled ? Result::kCancelled : Result::kCantOpen;
    o.error = opened.error();
    return o;
  }
  o.path = downloader.m_Device.szDevicePath;

  FirmwareVersion v{};
  const StepStatus s = downloader.Download(options.read_only, v);
  const DownloadRecord& record = downloader.LastRecord();
  if (record.version_before) o.version_before = FormatVersion(*record.version_before);
  if (record.version_after) o.version_after = FormatVersion(*record.version_after);
  o.phases = record.phases;
  o.error = s.error();
  const bool cancelled = !s.ok() && s.error().reason == Reason::kCancelled;

  if (options.read_only) {
    // The interface stays open until the next opening or the end of the downloader.
    o.result = s.ok() ? Result::kVersionRead : cancelled ? Result::kCancelled : Result::kReadFail;
  } else if (job.OnSwitchInterface()) {
    job.bSwitchSent.store(s.ok());
    o.result = s.ok() ? Result::kSwitched : cancelled ? Result::kCancelled : Result::kFail;
    downloader.Close();
  } else {
    // A cancelled job has no verdict: its status word stays as it was.
    if (s.ok())
      job.SetStatus(STATUS_OK, TEXT_PASS);
    else if (!cancelled)
      job.SetStatus(STATUS_ERROR, TEXT_FAIL);
    o.result = s.ok() ? Result::kPass : cancelled ? Result::kCancelled : Result::kFail;
    downloader.Close();
  }
  Explain(o, options);
  return o;
}

}  // namespace vantor::device
