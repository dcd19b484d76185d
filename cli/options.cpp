#include "cli/options.h"

namespace vantor::cli {

std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string* error) {
  Options o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        *error = a + " needs a file name";
        return false;
      }
      out = args[++i];
      return true;
    };
    if (a == "--simulate") {
      o.simulate = true;
    } else if (a == "--replay") {
      if (!value(o.replay)) return std::nullopt;
    } else if (a == "--record") {
      if (!value(o.record)) return std::nullopt;
    } else if (a == "--version-only") {
      o.version_only = true;
    } else if (a == "--list") {
      o.list = true;
    } else if (a == "--help" || a == "-h") {
      o.help = true;
    } else {
      *error = "unknown argument: " + a;
      return std::nullopt;
    }
  }
  if (o.simulate && !o.replay.empty()) {
    *error = "--simulate and --replay exclude each other";
    return std::nullopt;
  }
  return o;
}

std::string Usage() {
  return "usage: vantor-flash [--simulate | --replay FILE] [--record FILE] [--version-only]\n"
         "       vantor-flash --list\n"
         "       vantor-flash --help\n"
         "\n"
         "Writes the firmware built into this program to the game controller: turn the\n"
         "controller off, hold its A key and connect it by USB cable.\n"
         "\n"
         "  --simulate      run against the built-in simulated controller\n"
         "  --replay FILE   run against a device that answers from a recording\n"
         "  --record FILE   record every report written and read, with times, to FILE\n"
         "  --version-only  only read the controller's firmware version\n"
         "  --list          list the HID interfaces present and which one is the controller\n"
         "\n"
         "Exit status: 0 job succeeded, 1 job failed, 2 usage or build refusal,\n"
         "3 no device could be opened.\n";
}

}  // namespace vantor::cli
