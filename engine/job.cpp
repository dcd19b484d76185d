/*
 * Keeps what a job shows in atomics and locked texts, so other threads can copy it while the job
 * runs. Changes of status and version text are stored first and then told to the observer;
 * progress is only stored, so readers have to poll for it.
 */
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

// Each field is read on its own, so a copy taken during SetStatus can pair the new code with the
// old text.
JobView Job::View() const {
  JobView v;
  v.status = status_.load();
  v.status_text = status_text_.Get();
  v.progress = progress_.load();
  v.progress_text = progress_text_.Get();
  v.version_text = version_text_.Get();
  return v;
}

void Job::SetStatus(std::int32_t status, std::string_view text) {
  status_.store(status);
  SetStatusText(text);
}

void Job::SetStatusText(std::string_view text) {
  status_text_.Set(text);
  if (JobObserver* observer = observer_.load()) observer->OnStatusText(text);
}

void Job::SetVersionText(std::string_view text) {
  version_text_.Set(text);
  if (JobObserver* observer = observer_.load()) observer->OnVersionText(text);
}

void Job::SetProgress(std::int32_t percent) {
  progress_.store(percent);
}

void Job::SetProgressText(std::string_view text) {
  progress_text_.Set(text);
}

}  // namespace vantor
