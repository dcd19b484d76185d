#include "cli/options.h"

#include <cmath>
#include <cstdlib>

#ifndef VANTOR_VERSION
#error "VANTOR_VERSION must be defined by the build"
#endif

namespace vantor::cli {
namespace {

// Longest accepted --timeout: a year, far beyond any wait a script means.
constexpr double kMaxTimeoutS = 365.0 * 24 * 3600;

bool ParseSeconds(const std::string& text, double* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || !std::isfinite(value) || value <= 0 ||
      value > kMaxTimeoutS)
    return false;
  *out = value;
  return true;
}

}  // namespace

std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string* error) {
  Options o;
  bool have_replay = false, have_record = false, have_timeout = false;
  auto fail = [error](std::string why) -> std::optional<Options> {
    *error = std::move(why);
    return std::nullopt;
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::optional<std::string> attached;  // the value of --name=value
    if (name.rfind("--", 0) == 0) {
      if (const auto eq = name.find('='); eq != std::string::npos) {
        attached = name.substr(eq + 1);
        name.resize(eq);
      }
    }
    // The value of an option that takes one: attached, or the next argument unless that is
    // itself an option (a forgotten value must not swallow the next option).
    auto value = [&](const char* what, std::string& out) -> bool {
      if (attached) {
        out = *attached;
      } else if (i + 1 < args.size() && !(args[i + 1].size() > 1 && args[i + 1][0] == '-')) {
        out = args[++i];
      } else if (i + 1 < args.size()) {
        *error = name + " needs " + what + ", not the option " + args[i + 1];
        return false;
      } else {
        *error = name + " needs " + what;
        return false;
      }
      if (out.empty()) {
        *error = name + " needs " + what;
        return false;
      }
      return true;
    };
    auto once = [&](bool& seen) {
      if (seen) *error = name + " is given twice";
      const bool first = !seen;
      seen = true;
      return first;
    };
    const bool takes_value =
        name == "--replay" || name == "--record" || name == "--timeout" || name == "--simulate";
    if (attached && !takes_value) return fail(name + " takes no value");

    if (name == "--simulate") {
      o.simulate = true;
      if (attached) {
        if (*attached == "switch") {
          o.simulate_switch = true;
        } else if (*attached != "upgrade") {
          return fail("--simulate=" + *attached + ": the start identity is upgrade or switch");
        }
      }
    } else if (name == "--replay") {
      if (!once(have_replay) || !value("a file name", o.replay)) return std::nullopt;
    } else if (name == "--record") {
      if (!once(have_record) || !value("a file name", o.record)) return std::nullopt;
    } else if (name == "--timeout") {
      std::string text;
      if (!once(have_timeout) || !value("a number of seconds", text)) return std::nullopt;
      if (!ParseSeconds(text, &o.timeout_s))
        return fail("--timeout " + text + ": a number of seconds above 0 expected");
    } else if (name == "--version-only") {
      o.version_only = true;
    } else if (name == "--list") {
      o.list = true;
    } else if (name == "--verbose" || name == "-v") {
      o.verbose = true;
    } else if (name == "--version") {
      o.version = true;
    } else if (name == "--help" || name == "-h") {
      o.help = true;
    } else if (name.size() > 1 && name[0] == '-') {
      return fail("unknown option " + name);
    } else {
      return fail("unexpected argument " + name);
    }
  }
  if (o.help || o.version) return o;
  if (o.simulate && have_replay) return fail("--simulate and --replay exclude each other");
  if (o.list && have_record) return fail("--list records nothing: leave out --record");
  if (o.list && o.version_only) return fail("--list runs no job: leave out --version-only");
  if (o.list && have_timeout) return fail("--list waits for nothing: leave out --timeout");
  return o;
}

std::string Usage() {
  return "usage: vantor-flash [--simulate[=switch] | --replay FILE] [--record FILE]\n"
         "                    [--version-only] [--timeout SECONDS] [-v]\n"
         "       vantor-flash --list [--simulate[=switch] | --replay FILE] [-v]\n"
         "       vantor-flash --help | --version\n"
         "\n"
         "Writes the firmware built into this program to the game controller: turn the\n"
         "controller off, hold its A key and connect it by USB cable. A controller that\n"
         "arrives in its mode-switch identity is restarted into its upgrade mode and then\n"
         "upgraded.\n"
         "\n"
         "  --simulate         run against the built-in simulated controller\n"
         "  --simulate=switch  the same, the simulated controller arriving in its mode-switch\n"
         "                     identity first\n"
         "  --replay FILE      run against a device that answers from a recording\n"
         "  --record FILE      record every report written and read, with times, to FILE\n"
         "  --version-only     only read the controller's firmware version\n"
         "  --list             list the HID interfaces present and which one is the controller\n"
         "  --timeout SECONDS  give up waiting for the controller after SECONDS (exit 3), and\n"
         "                     fail the job when the controller sends nothing for SECONDS\n"
         "  -v, --verbose      print the debug output of the device search and the job on\n"
         "                     standard error\n"
         "  --version          print the program's version\n"
         "  -h, --help         print this help\n"
         "\n"
         "Ctrl-C cancels a running job.\n"
         "\n"
         "Exit status: 0 job succeeded, 1 job failed, 2 usage or build refusal,\n"
         "3 no device could be opened, 4 the job ran but its recording could not be written\n"
         "completely, 130 interrupted (Ctrl-C), 143 terminated.\n";
}

std::string ProgramVersion() {
  return VANTOR_VERSION;
}

}  // namespace vantor::cli
