// Command line of vantor-flash, and the one table of its options and exit statuses that the
// help is made from and the man page, the bash completion and docs/vantor-flash.md are checked
// against.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process/command_line.h"

namespace vantor::cli {

struct Options {
  bool simulate = false;
  bool simulate_switch = false;  // the simulated controller attaches as the mode-switch identity
  int simulate_count = 0;        // --station --simulate=N: N simulated controllers; 0 otherwise
  std::string replay;            // recording to answer from; empty: none
  std::string record;            // file to record the exchange to; empty: none
  std::string path;              // --path: the one interface to upgrade; empty: any
  bool version_only = false;
  bool list = false;
  double timeout_s = 0;    // 0: wait as long as it takes
  bool station = false;    // every controller that arrives, each in a job of its own
  int jobs = 0;            // --jobs: most jobs at once with --station; 0: no cap
  int count = 0;           // --count: stop after this many ended with PASS or FAIL; 0: never
  std::string log;         // --log: JSON lines, one per controller that ended; empty: none
  std::string record_dir;  // --record-dir: one recording per job; empty: none
  bool journal = false;    // --journal: each record to the systemd journal too
  bool verbose = false;
  bool help = false;
  bool version = false;
};

// Parses the arguments (without the program name). On failure returns nullopt and one line
// saying what is wrong.
std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string* error);

// The rows of the table (platform/process/command_line.h): an option may have two rows
// (--simulate: one per form).
using platform::process::Completion;
using platform::process::Heading;
using platform::process::OptionRow;

// One exit status and its meaning (lower case, no final full stop).
struct ExitRow {
  int status;
  std::string_view meaning;
};

std::span<const OptionRow> OptionTable();
std::span<const ExitRow> ExitTable();
// The forms of the command, each without the program name's "usage: " and unwrapped:
// "vantor-flash [--simulate[=switch] | --replay FILE] ...".
std::span<const std::string_view> SynopsisTable();

// The help: the synopsis, what the program does, the options and the exit statuses, in lines
// of at most 80 columns.
std::string Usage();
// The help that --help prints: Usage() and the firmware image built in.
std::string Help();

// The program's version, from the project version of the build.
std::string ProgramVersion();

}  // namespace vantor::cli
