#include "cli/options.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "engine/firmware_image.h"

#ifndef VANTOR_VERSION
#error "VANTOR_VERSION must be defined by the build"
#endif

namespace vantor::cli {
namespace {

// Longest accepted --timeout: a year, far beyond any wait a script means.
constexpr double kMaxTimeoutS = 365.0 * 24 * 3600;
// Most simulated controllers and most jobs at once: far more than the USB ports of a bench.
constexpr int kMaxControllers = 128;
// Most controllers a station run may be told to wait for.
constexpr int kMaxCount = 1000000;

constexpr std::array kOptions{
    OptionRow{"--simulate", "", "[=switch]", false, Completion::kNothing,
              "run against the built-in simulated controller; with =switch it arrives in its "
              "mode-switch identity first"},
    OptionRow{"--simulate", "", "=N", false, Completion::kNothing,
              "with --station: N simulated controllers arriving 0.5 s apart, every third in its "
              "mode-switch identity"},
    OptionRow{"--replay", "", " FILE", true, Completion::kFile,
              "run against a device that answers from a recording; a write that differs from "
              "the recording, or a recording that ends, fails the job"},
    OptionRow{"--record", "", " FILE", true, Completion::kFile,
              "record every report written and read, with times, to FILE"},
    OptionRow{"--path", "", " PATH", true, Completion::kNothing,
              "upgrade only the interface at PATH (after a mode switch: the upgrade identity on "
              "the same port)"},
    OptionRow{"--version-only", "", "", false, Completion::kNothing,
              "only read the controller's firmware version"},
    OptionRow{"--list", "", "", false, Completion::kNothing,
              "list the HID interfaces present and which one is the controller"},
    OptionRow{"--timeout", "", " SECONDS", true, Completion::kNothing,
              "give up waiting for the controller after SECONDS (exit 3), and fail the job when "
              "the controller sends nothing for SECONDS; with --station: stop when none arrived "
              "for SECONDS and none is running"},
    OptionRow{"--station", "", "", false, Completion::kNothing,
              "upgrade every controller that arrives, each in a job of its own, all at once, "
              "once per attachment"},
    OptionRow{"--jobs", "", " N", true, Completion::kNothing,
              "with --station: run at most N jobs at once; the others wait their turn"},
    OptionRow{"--count", "", " N", true, Completion::kNothing,
              "with --station: stop after N controllers ended with PASS or FAIL"},
    OptionRow{"--log", "", " FILE", true, Completion::kFile,
              "with --station: append one JSON line to FILE for each controller that ended"},
    OptionRow{"--record-dir", "", " DIR", true, Completion::kDirectory,
              "with --station: one recording per job in DIR, named by port and start time"},
    OptionRow{"--journal", "", "", false, Completion::kNothing,
              "with --station: also send each controller's record to the systemd journal (done "
              "without asking when the station runs as a systemd service)"},
    OptionRow{"--verbose", "-v", "", false, Completion::kNothing,
              "print the debug output of the device search and the job on standard error"},
    OptionRow{"--version", "", "", false, Completion::kNothing,
              "print the version and name the built-in firmware image"},
    OptionRow{"--help", "-h", "", false, Completion::kNothing, "print this help"},
};

constexpr std::array kExits{
    ExitRow{0,
            "the job succeeded (PASS, or the version was read); with --station: at least one "
            "controller ended and every one passed"},
    ExitRow{1, "the job failed; with --station: a controller failed"},
    ExitRow{2, "usage error, or this build refuses the request"},
    ExitRow{3, "no controller could be opened, or none arrived within --timeout"},
    ExitRow{4, "the job passed but its recording or log could not be written completely"},
    ExitRow{130, "cancelled by Ctrl-C (SIGINT)"},
    ExitRow{143, "cancelled by SIGTERM"},
};

constexpr std::array<std::string_view, 4> kSynopsis{
    "vantor-flash [--simulate[=switch] | --replay FILE] [--record FILE] [--path PATH] "
    "[--version-only] [--timeout SECONDS] [-v]",
    "vantor-flash --station [--simulate=N] [--jobs N] [--count N] [--log FILE] "
    "[--record-dir DIR] [--journal] [--timeout SECONDS] [-v]",
    "vantor-flash --list [--simulate[=switch] | --replay FILE] [-v]",
    "vantor-flash --help | --version",
};

constexpr std::size_t kColumns = 80;

// Appends `text` filled into lines of at most kColumns: the first starts after `first` (which
// is appended as is), the rest are indented by `indent` columns. Words are broken at spaces
// outside brackets, so "[--record FILE]" stays whole.
void Fill(std::string& out, std::string_view first, std::string_view text, std::size_t indent) {
  std::vector<std::string_view> words;
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] == '[') ++depth;
    if (i < text.size() && text[i] == ']') --depth;
    if (i == text.size() || (text[i] == ' ' && depth == 0)) {
      if (i > start) words.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  std::string line(first);
  bool empty = true;  // no word on this line yet
  for (const std::string_view word : words) {
    if (!empty && line.size() + 1 + word.size() > kColumns) {
      out += line + "\n";
      line.assign(indent, ' ');
      empty = true;
    }
    if (!empty) line += ' ';
    line += word;
    empty = false;
  }
  out += line + "\n";
}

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

// A whole number from 1 to `max`, in decimal digits only.
bool ParseNumber(const std::string& text, int max, int* out) {
  if (text.empty() || text.size() > 9 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  const int value = std::atoi(text.c_str());
  if (value < 1 || value > max) return false;
  *out = value;
  return true;
}

const OptionRow* FindOption(const std::string& name) {
  for (const OptionRow& row : kOptions)
    if (name == row.name || (!row.short_name.empty() && name == row.short_name)) return &row;
  return nullptr;
}

}  // namespace

std::span<const OptionRow> OptionTable() {
  return kOptions;
}
std::span<const ExitRow> ExitTable() {
  return kExits;
}
std::span<const std::string_view> SynopsisTable() {
  return kSynopsis;
}

std::string Heading(const OptionRow& row) {
  std::string heading;
  if (!row.short_name.empty()) heading = std::string(row.short_name) + ", ";
  return heading + std::string(row.name) + std::string(row.value);
}

std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string* error) {
  Options o;
  bool have_replay = false, have_record = false, have_timeout = false, have_path = false,
       have_jobs = false, have_count = false, have_log = false, have_record_dir = false;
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
    const OptionRow* row = FindOption(name);
    if (!row) {
      if (name.size() > 1 && name[0] == '-') return fail("unknown option " + name);
      return fail("unexpected argument " + name);
    }
    if (attached && row->value.empty()) return fail(name + " takes no value");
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
    auto number = [&](bool& seen, int max, int* out) -> bool {
      std::string text;
      if (!once(seen) || !value("a number", text)) return false;
      if (ParseNumber(text, max, out)) return true;
      *error =
          name + " " + text + ": a whole number from 1 to " + std::to_string(max) + " expected";
      return false;
    };

    // By the option's long name, whichever name was typed.
    const std::string_view option = row->name;
    if (option == "--simulate") {
      o.simulate = true;
      if (attached) {
        if (*attached == "switch") {
          o.simulate_switch = true;
        } else if (!attached->empty() && std::isdigit(static_cast<unsigned char>((*attached)[0]))) {
          if (!ParseNumber(*attached, kMaxControllers, &o.simulate_count))
            return fail("--simulate=" + *attached + ": a number of controllers from 1 to " +
                        std::to_string(kMaxControllers) + " expected");
        } else if (*attached != "upgrade") {
          return fail("--simulate=" + *attached +
                      ": the start identity is upgrade or switch (or, with --station, a number "
                      "of controllers)");
        }
      }
    } else if (option == "--replay") {
      if (!once(have_replay) || !value("a file name", o.replay)) return std::nullopt;
    } else if (option == "--record") {
      if (!once(have_record) || !value("a file name", o.record)) return std::nullopt;
    } else if (option == "--path") {
      if (!once(have_path) || !value("an interface path", o.path)) return std::nullopt;
    } else if (option == "--timeout") {
      std::string text;
      if (!once(have_timeout) || !value("a number of seconds", text)) return std::nullopt;
      if (!ParseSeconds(text, &o.timeout_s))
        return fail("--timeout " + text + ": a number of seconds above 0 expected");
    } else if (option == "--station") {
      o.station = true;
    } else if (option == "--jobs") {
      if (!number(have_jobs, kMaxControllers, &o.jobs)) return std::nullopt;
    } else if (option == "--count") {
      if (!number(have_count, kMaxCount, &o.count)) return std::nullopt;
    } else if (option == "--log") {
      if (!once(have_log) || !value("a file name", o.log)) return std::nullopt;
    } else if (option == "--record-dir") {
      if (!once(have_record_dir) || !value("a directory", o.record_dir)) return std::nullopt;
    } else if (option == "--journal") {
      o.journal = true;
    } else if (option == "--version-only") {
      o.version_only = true;
    } else if (option == "--list") {
      o.list = true;
    } else if (option == "--verbose") {
      o.verbose = true;
    } else if (option == "--version") {
      o.version = true;
    } else if (option == "--help") {
      o.help = true;
    }
  }
  if (o.help || o.version) return o;
  if (o.simulate && have_replay) return fail("--simulate and --replay exclude each other");
  if (o.list && have_record) return fail("--list records nothing: leave out --record");
  if (o.list && o.version_only) return fail("--list runs no job: leave out --version-only");
  if (o.list && have_timeout) return fail("--list waits for nothing: leave out --timeout");
  if (o.list && have_path) return fail("--list shows every interface: leave out --path");
  if (o.station) {
    if (o.list) return fail("--list runs no job: leave out --station");
    if (have_replay) return fail("--station runs no recording: a recording holds one controller");
    if (have_record)
      return fail("--station records one file per job: use --record-dir DIR, not --record");
    if (o.version_only) return fail("--station upgrades: leave out --version-only");
    if (have_path) return fail("--station takes every controller: leave out --path");
    if (o.simulate && o.simulate_count == 0)
      return fail("--station --simulate needs the number of controllers: --simulate=N");
  } else {
    if (o.simulate_count > 0)
      return fail("--simulate=" + std::to_string(o.simulate_count) +
                  " needs --station (one simulated controller: --simulate)");
    for (const auto& [seen, option] : {std::pair{have_jobs, "--jobs"},
                                       {have_count, "--count"},
                                       {have_log, "--log"},
                                       {have_record_dir, "--record-dir"},
                                       {o.journal, "--journal"}})
      if (seen) return fail(std::string(option) + " needs --station");
  }
  return o;
}

std::string Usage() {
  std::string out;
  bool first = true;
  for (const std::string_view form : kSynopsis) {
    // "usage: vantor-flash ..." and "       vantor-flash ..." line up, and so do their
    // continuation lines, under the first option.
    const std::string_view program = "vantor-flash ";
    Fill(out, std::string(first ? "usage: " : "       ") + std::string(program),
         form.substr(program.size()), 7 + program.size());
    first = false;
  }
  out +=
      "\n"
      "Writes the firmware built into this program to the game controller: turn the\n"
      "controller off, hold its A key and connect it by USB cable. A controller that\n"
      "arrives in its mode-switch identity is restarted into its upgrade mode and then\n"
      "upgraded.\n"
      "\n";
  constexpr std::size_t kHelpColumn = 23;
  for (const OptionRow& row : kOptions) {
    std::string first_line = "  " + Heading(row);
    if (first_line.size() + 1 > kHelpColumn) {
      out += first_line + "\n";
      first_line.clear();
    }
    first_line.resize(kHelpColumn, ' ');
    Fill(out, first_line, row.help, kHelpColumn);
  }
  out +=
      "\n"
      "Ctrl-C cancels a running job.\n"
      "\n"
      "Exit status:\n";
  constexpr std::size_t kExitColumn = 7;
  for (const ExitRow& row : kExits) {
    std::string first_line = "  " + std::to_string(row.status);
    first_line.resize(kExitColumn, ' ');
    Fill(out, first_line, row.meaning, kExitColumn);
  }
  return out;
}

std::string Help() {
  std::string out = Usage();
  out += "\nFirmware image: " + std::to_string(FIRMWARE_IMAGE_SIZE) + " bytes\n  SHA-256 " +
         std::string(g_FirmwareImage.sha256) + "\n";
  if (g_FirmwareImage.is_test_image)
    out += "  This is the generated test image: this build refuses real controllers.\n";
  return out;
}

std::string ProgramVersion() {
  return VANTOR_VERSION;
}

}  // namespace vantor::cli
