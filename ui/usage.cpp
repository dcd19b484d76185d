/*
 * Turns a program's option table into its synopsis and help, and decides whether the command line
 * ends the program early. EndOnHelpOrError is the way in: an error goes to ReportUsageError and a
 * help request to Usage, and both build on Synopsis. The caller chooses the message box beforehand
 * with UsageErrorBox and passes it in.
 */
#include "ui/usage.h"

#include "platform/process/process.h"

namespace vantor::ui {

std::vector<std::string> Synopsis(const CommandLine& line) {
  std::string form(line.program);
  // No space is put between name and value, so the row's value must bring its own: "--jobs" and "
  // N" give " [--jobs N]".
  for (const platform::process::OptionRow& row : line.options)
    if (row.name != "--help") form += " [" + std::string(row.name) + std::string(row.value) + "]";
  return {form, std::string(line.program) + " --help"};
}

std::string Usage(const CommandLine& line) {
  const std::vector<std::string> forms = Synopsis(line);
  // The views point into the strings of `forms`, which must stay alive and unchanged while they
  // are used.
  const std::vector<std::string_view> views(forms.begin(), forms.end());
  std::string out = platform::process::SynopsisLines(views);
  out += "\n";
  platform::process::Fill(out, "", line.about, 0);
  out += "\n";
  out += platform::process::OptionLines(line.options);
  return out;
}

bool UsageErrorInBox(bool window_system, bool stderr_is_terminal) {
  return window_system && !stderr_is_terminal;
}

int ReportUsageError(const CommandLine& line, std::string_view error, std::FILE* err,
                     platform::ui::Backend* box) {
  std::fprintf(err, "%.*s: %.*s (try --help)\n", static_cast<int>(line.program.size()),
               line.program.data(), static_cast<int>(error.size()), error.data());
  std::fflush(err);
  if (box) {
    const std::vector<std::string> forms = Synopsis(line);
    const std::vector<std::string_view> views(forms.begin(), forms.end());
    box->ShowErrorBox(std::string(error) + "\n\n" + platform::process::SynopsisLines(views),
                      line.program);
  }
  return kUsageStatus;
}

platform::ui::Backend* UsageErrorBox(platform::ui::Backend* window_system) {
  return UsageErrorInBox(window_system != nullptr, platform::process::IsTerminal(stderr))
             ? window_system
             : nullptr;
}

std::optional<int> EndOnHelpOrError(const CommandLine& line, bool help, std::string_view error,
                                    std::FILE* out, std::FILE* err, platform::ui::Backend* box) {
  // An error wins over a help request: a command line with both ends with kUsageStatus and prints
  // no help.
  if (!error.empty()) return ReportUsageError(line, error, err, box);
  if (!help) return std::nullopt;
  std::fputs(Usage(line).c_str(), out);
  std::fflush(out);
  return 0;
}

}  // namespace vantor::ui
