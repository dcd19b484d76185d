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

namespace {

// Which options that take a value were given, so that none is given twice.
struct Seen {
  bool replay = false, record = false, timeout = false, path = false, jobs = false, count = false,
       log = false, record_dir = false;
};

// Reads the arguments one option at a time into an Options.
class Parser {
 public:
  Parser(const std::vector<std::string>& args, std::string* error) : args_(args), error_(error) {}

  // False with the error when an argument is wrong.
  bool ReadAll() {
    for (i_ = 0; i_ < args_.size(); ++i_)
      if (!ReadOne()) return false;
    return true;
  }
  const Options& options() const { return o_; }
  const Seen& seen() const { return seen_; }

 private:
  bool Fail(std::string why) {
    *error_ = std::move(why);
    return false;
  }

  // The value of an option that takes one: attached, or the next argument unless that is itself
  // an option (a forgotten value must not swallow the next option).
  bool Value(const char* what, std::string& out) {
    if (attached_) {
      out = *attached_;
    } else if (i_ + 1 < args_.size() && !(args_[i_ + 1].size() > 1 && args_[i_ + 1][0] == '-')) {
      out = args_[++i_];
    } else if (i_ + 1 < args_.size()) {
      return Fail(name_ + " needs " + what + ", not the option " + args_[i_ + 1]);
    } else {
      return Fail(name_ + " needs " + what);
    }
    if (out.empty()) return Fail(name_ + " needs " + what);
    return true;
  }

  bool Once(bool& seen) {
    if (seen) return Fail(name_ + " is given twice");
    seen = true;
    return true;
  }

  bool Number(bool& seen, int max, int* out) {
    std::string text;
    if (!Once(seen) || !Value("a number", text)) return false;
    if (ParseNumber(text, max, out)) return true;
    return Fail(name_ + " " + text + ": a whole number from 1 to " + std::to_string(max) +
                " expected");
  }

  bool Simulate() {
    o_.simulate = true;
    if (!attached_) return true;
    const std::string& value = *attached_;
    if (value == "switch") {
      o_.simulate_switch = true;
    } else if (!value.empty() && std::isdigit(static_cast<unsigned char>(value[0]))) {
      if (!ParseNumber(value, kMaxControllers, &o_.simulate_count))
        return Fail("--simulate=" + value + ": a number of controllers from 1 to " +
                    std::to_string(kMaxControllers) + " expected");
    } else if (value != "upgrade") {
      return Fail("--simulate=" + value +
                  ": the start identity is upgrade or switch (or, with --station, a number of "
                  "controllers)");
    }
    return true;
  }

  bool ReadOne() {
    name_ = args_[i_];
    attached_.reset();  // the value of --name=value
    if (name_.rfind("--", 0) == 0) {
      if (const auto eq = name_.find('='); eq != std::string::npos) {
        attached_ = name_.substr(eq + 1);
        name_.resize(eq);
      }
    }
    const OptionRow* row = FindOption(name_);
    if (!row) {
      if (name_.size() > 1 && name_[0] == '-') return Fail("unknown option " + name_);
      return Fail("unexpected argument " + name_);
    }
    if (attached_ && row->value.empty()) return Fail(name_ + " takes no value");
    // By the option's long name, whichever name was typed.
    const std::string_view option = row->name;
    if (option == "--simulate") return Simulate();
    if (option == "--replay") return Once(seen_.replay) && Value("a file name", o_.replay);
    if (option == "--record") return Once(seen_.record) && Value("a file name", o_.record);
    if (option == "--path") return Once(seen_.path) && Value("an interface path", o_.path);
    if (option == "--timeout") {
      std::string text;
      if (!Once(seen_.timeout) || !Value("a number of seconds", text)) return false;
      if (!ParseSeconds(text, &o_.timeout_s))
        return Fail("--timeout " + text + ": a number of seconds above 0 expected");
      return true;
    }
    if (option == "--jobs") return Number(seen_.jobs, kMaxControllers, &o_.jobs);
    if (option == "--count") return Number(seen_.count, kMaxCount, &o_.count);
    if (option == "--log") return Once(seen_.log) && Value("a file name", o_.log);
    if (option == "--record-dir")
      return Once(seen_.record_dir) && Value("a directory", o_.record_dir);
    const std::pair<std::string_view, bool Options::*> flags[] = {
        {"--station", &Options::station},
        {"--journal", &Options::journal},
        {"--version-only", &Options::version_only},
        {"--list", &Options::list},
        {"--verbose", &Options::verbose},
        {"--version", &Options::version},
        {"--help", &Options::help}};
    for (const auto& [flag, member] : flags)
      if (option == flag) o_.*member = true;
    return true;
  }

  const std::vector<std::string>& args_;
  std::string* error_;
  std::size_t i_ = 0;
  std::string name_;
  std::optional<std::string> attached_;
  Options o_;
  Seen seen_;
};

// What the options given together cannot mean; empty when they go together.
std::string Conflict(const Options& o, const Seen& seen) {
  if (o.simulate && seen.replay) return "--simulate and --replay exclude each other";
  if (o.list && seen.record) return "--list records nothing: leave out --record";
  if (o.list && o.version_only) return "--list runs no job: leave out --version-only";
  if (o.list && seen.timeout) return "--list waits for nothing: leave out --timeout";
  if (o.list && seen.path) return "--list shows every interface: leave out --path";
  if (o.station) {
    if (o.list) return "--list runs no job: leave out --station";
    if (seen.replay) return "--station runs no recording: a recording holds one controller";
    if (seen.record)
      return "--station records one file per job: use --record-dir DIR, not --record";
    if (o.version_only) return "--station upgrades: leave out --version-only";
    if (seen.path) return "--station takes every controller: leave out --path";
    if (o.simulate && o.simulate_count == 0)
      return "--station --simulate needs the number of controllers: --simulate=N";
    return {};
  }
  if (o.simulate_count > 0)
    return "--simulate=" + std::to_string(o.simulate_count) +
           " needs --station (one simulated controller: --simulate)";
  for (const auto& [given, option] : {std::pair{seen.jobs, "--jobs"},
                                      {seen.count, "--count"},
                                      {seen.log, "--log"},
                                      {seen.record_dir, "--record-dir"},
                                      {o.journal, "--journal"}})
    if (given) return std::string(option) + " needs --station";
  return {};
}

}  // namespace

std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string* error) {
  Parser parser(args, error);
  if (!parser.ReadAll()) return std::nullopt;
  const Options& o = parser.options();
  if (o.help || o.version) return o;
  if (std::string why = Conflict(o, parser.seen()); !why.empty()) {
    *error = std::move(why);
    return std::nullopt;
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
