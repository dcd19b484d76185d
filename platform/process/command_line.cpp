/*
 * Lays out a program's help text and reads its arguments against a table of option rows. For the
 * help, SynopsisLines and OptionLines build the start of each entry and hand the rest to Fill for
 * wrapping. For reading, Next selects the current option, and Text, Number or Seconds then fetch
 * its value through Once and Value, which rely on the state Next left. A failure is kept in
 * error_, after which Next returns null and the caller's loop ends.
 */
#include "platform/process/command_line.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vantor::platform::process {

std::string Heading(const OptionRow& row) {
  std::string heading;
  if (!row.short_name.empty()) heading = std::string(row.short_name) + ", ";
  return heading + std::string(row.name) + std::string(row.value);
}

void Fill(std::string& out, std::string_view first, std::string_view text, std::size_t indent) {
  std::vector<std::string_view> words;
  int depth = 0;
  std::size_t start = 0;
  // Runs one step past the end so that the last word is closed too; runs of spaces give no empty
  // words.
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
    // The 1 is the joining space: after 70 columns a word of 9 still fits (80), one of 10 moves
    // down. A word too long for any line is not split but stands alone and overruns.
    if (!empty && line.size() + 1 + word.size() > kHelpColumns) {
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

std::string SynopsisLines(std::span<const std::string_view> forms) {
  std::string out;
  bool first = true;
  for (const std::string_view form : forms) {
    // "usage: vantor-flash ..." and "       vantor-flash ..." line up, and so do their
    // continuation lines, under the first option.
    const std::size_t space = form.find(' ');
    const std::string_view program =
        space == std::string_view::npos ? form : form.substr(0, space + 1);
    // The program part keeps its trailing space, so "vantor-flash " (13) after the 7 columns of
    // "usage: " indents continuation lines by 20.
    Fill(out, std::string(first ? "usage: " : "       ") + std::string(program),
         form.substr(program.size()), 7 + program.size());
    first = false;
  }
  return out;
}

std::string OptionLines(std::span<const OptionRow> rows) {
  constexpr std::size_t kHelpColumn = 23;
  std::string out;
  for (const OptionRow& row : rows) {
    std::string first_line = "  " + Heading(row);
    // At least one space must separate heading and help. "  --timeout SECONDS" has 19 characters
    // and is padded to 23; from 23 characters on, the heading gets a line of its own.
    if (first_line.size() + 1 > kHelpColumn) {
      out += first_line + "\n";
      first_line.clear();
    }
    first_line.resize(kHelpColumn, ' ');
    Fill(out, first_line, row.help, kHelpColumn);
  }
  return out;
}

bool ParseSeconds(std::string_view text, double max, double* out) {
  if (text.empty()) return false;
  const std::string copy(text);
  char* end = nullptr;
  const double value = std::strtod(copy.c_str(), &end);
  // strtod must have used the whole text, so "2.5s" fails. NaN needs the isfinite test, as both
  // comparisons are false for it.
  if (end != copy.c_str() + copy.size() || !std::isfinite(value) || value <= 0 || value > max)
    return false;
  *out = value;
  return true;
}

bool ParseNumber(std::string_view text, int max, int* out) {
  // Nine digits at most keep the value within a 32-bit int, so atoi cannot overflow. Leading zeros
  // count towards the nine.
  if (text.empty() || text.size() > 9 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  const int value = std::atoi(std::string(text).c_str());
  if (value < 1 || value > max) return false;
  *out = value;
  return true;
}

std::string NumberExpected(std::string_view option, std::string_view text, int max) {
  return std::string(option) + " " + std::string(text) + ": a whole number from 1 to " +
         std::to_string(max) + " expected";
}

std::string SecondsExpected(std::string_view option, std::string_view text) {
  return std::string(option) + " " + std::string(text) + ": a number of seconds above 0 expected";
}

// Both the table and the arguments are referenced, not copied, and must outlive the reader.
ArgReader::ArgReader(std::span<const OptionRow> table, const std::vector<std::string>& args)
    : table_(table), args_(args) {}

const OptionRow* ArgReader::Next() {
  if (failed() || next_ >= args_.size()) return nullptr;
  name_ = args_[next_++];
  attached_.reset();  // the value of --name=value
  // Only long names are split, at the first '=': "--log=a=b" gives "--log" and "a=b".
  if (name_.rfind("--", 0) == 0) {
    if (const auto eq = name_.find('='); eq != std::string::npos) {
      attached_ = name_.substr(eq + 1);
      name_.resize(eq);
    }
  }
  const OptionRow* row = nullptr;
  for (const OptionRow& r : table_) {
    if (name_ == r.name || (!r.short_name.empty() && name_ == r.short_name)) {
      row = &r;
      break;
    }
  }
  if (!row) {
    // A lone "-" is no option here, and Value likewise accepts it as a value.
    if (name_.size() > 1 && name_[0] == '-')
      Fail("unknown option " + name_);
    else
      Fail("unexpected argument " + name_);
    return nullptr;
  }
  if (attached_) {
    // Any of the option's rows may take the value (--simulate and --simulate=N).
    const bool takes_value = std::any_of(table_.begin(), table_.end(), [&](const OptionRow& r) {
      return r.name == row->name && !r.value.empty();
    });
    if (!takes_value) {
      Fail(name_ + " takes no value");
      return nullptr;
    }
  }
  // Stored in its long form, so that Given and Once treat both spellings as one option.
  long_name_ = std::string(row->name);
  given_.insert(long_name_);
  return row;
}

bool ArgReader::Fail(std::string why) {
  // An empty reason would not count as a failure, since failed() tests this text.
  error_ = std::move(why);
  return false;
}

bool ArgReader::Once() {
  if (!valued_.insert(long_name_).second) return Fail(name_ + " is given twice");
  return true;
}

// A following "-5" is taken for an option, whereas "--timeout=-5" gets through to the range check.
// An attached but empty value, as in "--log=", counts as missing.
bool ArgReader::Value(const char* what, std::string& out) {
  if (attached_) {
    out = *attached_;
  } else if (next_ < args_.size() && !(args_[next_].size() > 1 && args_[next_][0] == '-')) {
    out = args_[next_++];
  } else if (next_ < args_.size()) {
    return Fail(name_ + " needs " + what + ", not the option " + args_[next_]);
  } else {
    return Fail(name_ + " needs " + what);
  }
  if (out.empty()) return Fail(name_ + " needs " + what);
  return true;
}

bool ArgReader::Text(const char* what, std::string* out) {
  // Once goes first, so a repeated option fails before its value is consumed.
  return Once() && Value(what, *out);
}

bool ArgReader::Number(int max, int* out) {
  std::string text;
  if (!Once() || !Value("a number", text)) return false;
  if (ParseNumber(text, max, out)) return true;
  return Fail(NumberExpected(name_, text, max));
}

bool ArgReader::Seconds(double max, double* out) {
  std::string text;
  if (!Once() || !Value("a number of seconds", text)) return false;
  if (ParseSeconds(text, max, out)) return true;
  return Fail(SecondsExpected(name_, text));
}

}  // namespace vantor::platform::process
