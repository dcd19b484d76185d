// A program's command line read against its table of options: the rows that the help is made
// from and the man pages and completions are checked against, the reader that takes the
// arguments one option at a time, the numbers and seconds with their limits, and the messages
// for what is wrong. Every program of the project reads its options this way, so the same option
// is written, limited and refused with the same words everywhere.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantor::platform::process {

// What the shell may offer after an option that takes a value.
enum class Completion { kNothing, kFile, kDirectory };

// One row of a table of options. An option may have two rows (one per form of its value).
struct OptionRow {
  std::string_view name;        // "--timeout"
  std::string_view short_name;  // "-v", or empty
  std::string_view value;       // as written after the name: " SECONDS", "[=switch]", "=N", ""
  bool separate_value;          // the value may also follow as the next argument
  Completion completion;        // what follows as the next argument
  std::string_view help;        // what it does, lower case, no final full stop
};

// How a row is headed in a help, a man page and docs/vantor-flash.md: "-v, --verbose",
// "--timeout SECONDS", "--simulate[=switch]".
std::string Heading(const OptionRow& row);

// Help lines are at most this wide.
inline constexpr std::size_t kHelpColumns = 80;

// Appends `text` filled into lines of at most kHelpColumns: the first starts after `first`
// (which is appended as is), the rest are indented by `indent` columns. Words are broken at
// spaces outside brackets, so "[--record FILE]" stays whole.
void Fill(std::string& out, std::string_view first, std::string_view text, std::size_t indent);

// The synopsis of a help: "usage: <form>" for the first form, the others under it, each form
// starting with the program's name and its continuation lines lined up under its first option.
std::string SynopsisLines(std::span<const std::string_view> forms);
// The options of a help: each heading, then what it does in a column of its own.
std::string OptionLines(std::span<const OptionRow> rows);

// A number of seconds above 0 and at most `max`, as strtod reads it (2.5, 1e3); false otherwise.
bool ParseSeconds(std::string_view text, double max, double* out);
// A whole number from 1 to `max`, in decimal digits only; false otherwise.
bool ParseNumber(std::string_view text, int max, int* out);

// The messages for a value out of its limits, "<option> <value>: ...", so that each kind of
// value is refused in the same words whichever program reads it.
std::string NumberExpected(std::string_view option, std::string_view text, int max);
std::string SecondsExpected(std::string_view option, std::string_view text);

// Reads `args` (without the program's name) against `table`, one option at a time:
//
//   ArgReader reader(table, args);
//   while (const OptionRow* row = reader.Next()) { ... reader.Number(...) ... }
//   if (reader.failed()) ... reader.error() ...
//
// An option's long name may carry its value after '=' ("--log=x"); an option that takes one may
// have it as the next argument instead, unless that is itself an option, so that a forgotten
// value does not swallow the next option. Options taking a value are refused when given twice.
class ArgReader {
 public:
  ArgReader(std::span<const OptionRow> table, const std::vector<std::string>& args);

  // The row of the next option; null at the end, or when it is unknown or is given a value it
  // does not take (then failed()).
  const OptionRow* Next();
  bool failed() const { return !error_.empty(); }
  // What is wrong, in one line: "unknown option --bogus", "--jobs is given twice".
  const std::string& error() const { return error_; }

  // The option as typed, without an attached value ("-v", "--log").
  const std::string& name() const { return name_; }
  // The value attached with '=', if any.
  const std::optional<std::string>& attached() const { return attached_; }
  // Whether the option with this long name was read so far.
  bool Given(std::string_view long_name) const { return given_.count(long_name) > 0; }

  // The current option's value, `what` naming it in the message when it is missing ("a file
  // name"); the option may be given once. False after Fail.
  bool Text(const char* what, std::string* out);
  // A whole number from 1 to `max`.
  bool Number(int max, int* out);
  // A number of seconds above 0 and at most `max`.
  bool Seconds(double max, double* out);
  // Ends the reading with `why`; returns false.
  bool Fail(std::string why);

 private:
  bool Once();
  bool Value(const char* what, std::string& out);

  std::span<const OptionRow> table_;
  const std::vector<std::string>& args_;
  std::size_t next_ = 0;
  std::string name_;
  std::string long_name_;
  std::optional<std::string> attached_;
  std::set<std::string, std::less<>> given_;
  std::set<std::string, std::less<>> valued_;  // options whose value was read
  std::string error_;
};

}  // namespace vantor::platform::process
