// Command line of vantor-flash.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vantor::cli {

struct Options {
  bool simulate = false;
  bool simulate_switch = false;  // the simulated controller attaches as the mode-switch identity
  std::string replay;            // recording to answer from; empty: none
  std::string record;            // file to record the exchange to; empty: none
  bool version_only = false;
  bool list = false;
  double timeout_s = 0;  // 0: wait as long as it takes
  bool verbose = false;
  bool help = false;
  bool version = false;
};

// Parses the arguments (without the program name). On failure returns nullopt and one line
// saying what is wrong.
std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string* error);

std::string Usage();

// The program's version, from the project version of the build.
std::string ProgramVersion();

}  // namespace vantor::cli
