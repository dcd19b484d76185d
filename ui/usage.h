// The command line of the window programs: their usage made from their table of options (as
// vantor-flash's is), --help, and a usage error told where the user can see it.
#pragma once

#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process/command_line.h"
#include "platform/ui/dialog.h"

namespace vantor::ui {

// The status of a program that ends on a usage error, as vantor-flash's.
inline constexpr int kUsageStatus = 2;

// A window program's command line: its name, its options and what it does.
struct CommandLine {
  std::string_view program;  // "vantor-station"
  std::span<const platform::process::OptionRow> options;
  std::string_view about;  // what the program does, one paragraph (filled into lines)
};

// The forms of the command, unwrapped: the program with each option but --help in brackets
// ("vantor-station [--jobs N] [--count N] ..."), then "vantor-station --help".
std::vector<std::string> Synopsis(const CommandLine& line);
// The help --help prints: the synopsis, what the program does and its options, in lines of at
// most 80 columns.
std::string Usage(const CommandLine& line);

// Whether a usage error is shown in a message box as well as on standard error: when the window
// system is there and standard error is no terminal. A program started from a desktop icon or
// menu has no terminal: on Linux its standard error goes to a log nobody reads, on Windows a
// window program has no console at all, so only a box reaches the user. Typed in a terminal, the
// line there says it, and a box would only be one more thing to close.
bool UsageErrorInBox(bool window_system, bool stderr_is_terminal);

// Tells a usage error: "<program>: <error> (try --help)" on `err`, and, when `box` is not null,
// the error and the synopsis in its message box. Returns kUsageStatus.
int ReportUsageError(const CommandLine& line, std::string_view error, std::FILE* err,
                     platform::ui::Backend* box);

// The box a usage error is also shown in, as UsageErrorInBox decides for this process: the
// window system's, or null (standard error only).
platform::ui::Backend* UsageErrorBox(platform::ui::Backend* window_system);

// Ends a program whose command line asked for its help or was wrong: the help on `out` (status
// 0), or the error told as ReportUsageError tells it (kUsageStatus). Nothing when `error` is
// empty and no help was asked for: the program goes on.
std::optional<int> EndOnHelpOrError(const CommandLine& line, bool help, std::string_view error,
                                    std::FILE* out, std::FILE* err, platform::ui::Backend* box);

}  // namespace vantor::ui
