// Command line of vantor-flash.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vantor::cli {

struct Options {
  bool simulate = false;
  std::string replay;  // recording to answer from; empty: none
  std::string record;  // file to record the exchange to; empty: none
  bool version_only = false;
  bool list = false;
  bool help = false;
};

// Parses the arguments (without the program name). On failure returns nullopt and the reason.
std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string* error);

std::string Usage();

}  // namespace vantor::cli
