#include "engine/job.h"

#include <cstdio>

#include "engine/status_texts.h"

namespace vantor {

std::string FormatPercent(std::int32_t percent) {
  char text[16];
  std::snprintf(text, sizeof text, "%d%%", static_cast<int>(percent));
  return text;
}

Job::Job() : Job(platform::CurrentClock()) {}

Job::Job(platform::Clock& clock) : clock_(&clock) {}

void Job::SetStatus(std::int32_t status, std::string_view text) {
  nStatus.store(status);
  SetStatusText(text);
}

void Job::SetStatusText(std::string_view text) {
  strStatus.Set(text);
  Changed();
  if (JobObserver* observer = observer_.load()) observer->OnStatusText(text);
}

void Job::SetVersionText(std::string_view text) {
  strVersion.Set(text);
  Changed();
  if (JobObserver* observer = observer_.load()) observer->OnVersionText(text);
}

void Job::SetProgress(std::int32_t percent) {
  nProgress.store(percent);
  Changed();
}

void Job::SetProgressText(std::string_view text) {
  strProgress.Set(text);
  Changed();
}

}  // namespace vantor
