/*
 * Turns the arguments into an Options value or a one-line error, and builds the help text.
 * kOptions drives both: ParseOptions gives it to an ArgReader, and Usage prints the same rows.
 * Parsing has two passes: ReadAll takes the options one by one, passing the settings shared with
 * the station to station::ReadSetting, and Conflict then judges the combination, so the order of
 * the arguments does not matter to it. A failure while reading is kept in the reader, which
 * ReadAll asks once at the end.
 */
#include "cli/options.h"

#include <array>
#include <cctype>
#include <memory>
#include <tuple>

#include "engine/firmware_image.h"
#include "station/options.h"

#ifndef VANTOR_VERSION
#error "VANTOR_VERSION must be defined by the build"
#endif

namespace vantor::cli {
namespace {

using platform::process::ArgReader;

// The station's own row, with its help for vantor-flash, where it applies with --station only.
OptionRow WithStation(const OptionRow& row) {
  // A row's help only refers to text held elsewhere, so the joined text needs an owner that
  // outlives the row. The strings sit behind pointers because a growing vector moves its elements;
  // strings stored directly could move and leave earlier rows dangling.
  static std::vector<std::unique_ptr<const std::string>> helps;  // the rows' help stays put
  helps.push_back(std::make_unique<const std::string>("with --station: " + std::string(row.help)));
  OptionRow with = row;
  with.help = *helps.back();
  return with;
}

// The station's --timeout row with vantor-flash's help: its --timeout also serves a single job.
OptionRow FlashTimeout() {
  // Only the help differs from the station's row, so station::ReadSetting still gets the name it
  // knows. The new help is a literal and needs no stored copy, unlike the text made in
  // WithStation.
  OptionRow row = station::kTimeoutRow;
  row.help =
      "give up waiting for the controller after SECONDS (exit 3), and fail the job when the "
      "controller sends nothing for SECONDS; with --station: stop when none arrived for SECONDS "
      "and none is running";
  return row;
}

// Filled at program start, since WithStation and FlashTimeout run then; initializers of globals in
// other source files must not rely on it. The size is written out: raise it with each new row, as
// a number too high would leave blank rows at the end. A new row also needs a branch in ReadAll,
// or the option is accepted without effect.
const std::array<OptionRow, 17> kOptions{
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
    FlashTimeout(),
    OptionRow{"--station", "", "", false, Completion::kNothing,
              "upgrade every controller that arrives, each in a job of its own, all at once, "
              "once per attachment"},
    WithStation(station::kJobsRow),
    WithStation(station::kCountRow),
    WithStation(station::kLogRow),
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

// The last two follow the shell convention of 128 plus the signal number: SIGINT is 2, giving 130,
// and SIGTERM is 15, giving 143.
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

// Adjacent literals join into one form, so a comma belongs only where a form ends.
constexpr std::array<std::string_view, 4> kSynopsis{
    "vantor-flash [--simulate[=switch] | --replay FILE] [--record FILE] [--path PATH] "
    "[--version-only] [--timeout SECONDS] [-v]",
    "vantor-flash --station [--simulate=N] [--jobs N] [--count N] [--log FILE] "
    "[--record-dir DIR] [--journal] [--timeout SECONDS] [-v]",
    "vantor-flash --list [--simulate[=switch] | --replay FILE] [-v]",
    "vantor-flash --help | --version",
};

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

namespace {

// Reads --simulate and its value, if any, into `o`.
bool Simulate(ArgReader& reader, Options& o) {
  o.simulate = true;
  // Without an attached value the single simulated controller keeps its default, the upgrade
  // identity.
  if (!reader.attached()) return true;
  const std::string& value = *reader.attached();
  if (value == "switch") {
    // The first character picks the reading: "3x" goes to the count parser and gets its message,
    // while "swich" gets the one about identities. An empty value, as in "--simulate=", fails too.
    // "upgrade" passes and changes nothing. The cast is needed because std::isdigit is undefined
    // for negative char values.
    o.simulate_switch = true;
  } else if (!value.empty() && std::isdigit(static_cast<unsigned char>(value[0]))) {
    std::string why;
    if (!station::ParseSimulatedCount(value, &o.simulate_count, &why))
      return reader.Fail(std::move(why));
  } else if (value != "upgrade") {
    return reader.Fail("--simulate=" + value +
                       ": the start identity is upgrade or switch (or, with --station, a number "
                       "of controllers)");
  }
  return true;
}

// Reads the arguments one option at a time into `o`; false with the reader's error.
bool ReadAll(ArgReader& reader, Options& o) {
  station::Settings settings;
  while (const OptionRow* row = reader.Next()) {
    // By the option's long name, whichever name was typed.
    const std::string_view option = row->name;
    if (option == "--simulate") {
      // The result can be dropped: a bad value has already been reported through reader.Fail, and
      // reader.failed() turns it into the return value below.
      Simulate(reader, o);
      continue;
    }
    // Comes before the tables below, so an option the station's reader takes never reaches them.
    // Its values gather in `settings` and are copied into `o` after the loop.
    if (station::ReadSetting(reader, *row, &settings)) continue;
    const std::tuple<std::string_view, std::string Options::*, const char*> texts[] = {
        {"--replay", &Options::replay, "a file name"},
        {"--record", &Options::record, "a file name"},
        {"--path", &Options::path, "an interface path"},
        {"--record-dir", &Options::record_dir, "a directory"}};
    for (const auto& [name, member, what] : texts)
      if (option == name) reader.Text(what, &(o.*member));
    const std::pair<std::string_view, bool Options::*> flags[] = {
        {"--station", &Options::station},
        {"--journal", &Options::journal},
        {"--version-only", &Options::version_only},
        {"--list", &Options::list},
        {"--verbose", &Options::verbose},
        {"--version", &Options::version},
        {"--help", &Options::help}};
    for (const auto& [flag, member] : flags)
      if (option == flag) o.*member = true;
  }
  o.jobs = settings.jobs;
  o.count = settings.count;
  o.timeout_s = settings.timeout_s;
  o.log = settings.log;
  return !reader.failed();
}

// What the options given together cannot mean; empty when they go together.
std::string Conflict(const Options& o, const ArgReader& reader) {
  // Options that take a value, by whether they were given.
  struct {
    // Asked of the reader because a field equal to its default cannot show whether the option was
    // typed. The initializers are matched by position and are all bool, so a swapped pair would
    // still compile and blame the wrong option.
    bool replay, record, timeout, path, jobs, count, log, record_dir;
  } seen{reader.Given("--replay"), reader.Given("--record"),    reader.Given("--timeout"),
         reader.Given("--path"),   reader.Given("--jobs"),      reader.Given("--count"),
         reader.Given("--log"),    reader.Given("--record-dir")};
  // The first clash found is the one reported, so the order decides the message: --list --station
  // --record FILE is told about --record, not about --station.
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
    // The count stays 0 for plain --simulate, =switch and =upgrade alike, so all three are refused
    // with --station.
    if (o.simulate && o.simulate_count == 0)
      return "--station --simulate needs the number of controllers: --simulate=N";
    // Ends the station's case here; the checks below hold only for a run without --station.
    return {};
  }
  if (o.simulate_count > 0)
    return "--simulate=" + std::to_string(o.simulate_count) +
           " needs --station (one simulated controller: --simulate)";
  // --timeout is absent because a single job uses it too. --journal takes no value, so its field
  // alone tells whether it was given.
  for (const auto& [given, option] : {std::pair{seen.jobs, "--jobs"},
                                      {seen.count, "--count"},
                                      {seen.log, "--log"},
                                      {seen.record_dir, "--record-dir"},
                                      {o.journal, "--journal"}})
    if (given) return std::string(option) + " needs --station";
  return {};
}

}  // namespace

// `error` must not be null; it is written only on failure.
std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string* error) {
  ArgReader reader(kOptions, args);
  Options o;
  if (!ReadAll(reader, o)) {
    *error = reader.error();
    return std::nullopt;
  }
  // Help and version win over clashing options, so --help --list --record FILE still prints the
  // help. An option that could not be read has already failed above, even beside --help.
  if (o.help || o.version) return o;
  if (std::string why = Conflict(o, reader); !why.empty()) {
    *error = std::move(why);
    return std::nullopt;
  }
  return o;
}

std::string Usage() {
  std::string out = platform::process::SynopsisLines(kSynopsis);
  out +=
      "\n"
      "Writes the firmware built into this program to the game controller: turn the\n"
      "controller off, hold its A key and connect it by USB cable. A controller that\n"
      "arrives in its mode-switch identity is restarted into its upgrade mode and then\n"
      "upgraded.\n"
      "\n";
  out += platform::process::OptionLines(kOptions);
  out +=
      "\n"
      "Ctrl-C cancels a running job.\n"
      "\n"
      "Exit status:\n";
  // Width of the status column: two spaces, up to three digits and a gap of at least two. "  0" is
  // padded with four spaces and "  130" with two, so each meaning starts at the same column.
  constexpr std::size_t kExitColumn = 7;
  for (const ExitRow& row : kExits) {
    std::string first_line = "  " + std::to_string(row.status);
    first_line.resize(kExitColumn, ' ');
    platform::process::Fill(out, first_line, row.meaning, kExitColumn);
  }
  return out;
}

std::string Help() {
  std::string out = Usage();
  // Added here and not in Usage, which keeps Usage the same whichever image is built in.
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
