// The man page, the bash completion and the tool's page in docs/ say what vantor-flash's own
// table of options says: the same forms of the command, the same options with the same meanings in
// the same order, the same exit statuses; and the station window's man page and completion say
// what its programs' table says. The completion is run in bash, as a user's shell runs it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/options.h"
#include "ui/station/station_app.h"

#ifndef VANTOR_SOURCE_DIR
#error "VANTOR_SOURCE_DIR must name the source tree"
#endif

namespace vantor::test {
namespace {

namespace fs = std::filesystem;
using cli::OptionRow;

std::string ReadSource(const std::string& relative) {
  std::ifstream in(fs::path(VANTOR_SOURCE_DIR) / relative, std::ios::binary);
  EXPECT_TRUE(in) << "cannot read " << relative;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Runs of spaces become one space; none at the ends.
std::string Squeeze(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == ' ' || c == '\t') {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// The text a line of the man page shows, for the subset of roff it uses: the font macros
// (.B and .I join their arguments with spaces; .BR, .RB, .BI, .IB, .IR and .RI alternate fonts
// and join them without), quoted arguments, and the escapes \- \fB \fI \fR \fP and "\ ".
std::string Render(const std::string& line) {
  std::string body = line;
  bool alternate = false;
  if (!line.empty() && line[0] == '.') {
    const std::size_t space = line.find(' ');
    const std::string macro = line.substr(1, space == std::string::npos ? line.size() : space - 1);
    body = space == std::string::npos ? "" : line.substr(space + 1);
    if (macro == "BR" || macro == "RB" || macro == "BI" || macro == "IB" || macro == "IR" ||
        macro == "RI")
      alternate = true;
    else if (macro != "B" && macro != "I")
      return "";  // a structural request: no text
  }
  std::vector<std::string> args;
  if (alternate) {
    std::string arg;
    bool quoted = false, any = false;
    for (std::size_t i = 0; i < body.size(); ++i) {
      const char c = body[i];
      if (c == '\\' && i + 1 < body.size() && body[i + 1] == ' ') {
        arg += "\\ ";
        ++i;
      } else if (c == '"') {
        quoted = !quoted;
        any = true;
      } else if (c == ' ' && !quoted) {
        if (any || !arg.empty()) args.push_back(arg);
        arg.clear();
        any = false;
      } else {
        arg += c;
      }
    }
    if (any || !arg.empty()) args.push_back(arg);
    body.clear();
    for (const std::string& a : args) body += a;
  }
  std::string out;
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (body[i] != '\\' || i + 1 == body.size()) {
      if (body[i] != '"' || alternate) out += body[i];
      continue;
    }
    const char next = body[++i];
    if (next == '-')
      out += '-';
    else if (next == ' ')
      out += ' ';
    else if (next == 'f' && i + 1 < body.size())
      ++i;  // a font change shows nothing
    else
      out += next;
  }
  return out;
}

// The lines of a man page section, from its .SH to the next.
std::vector<std::string> ManSection(const std::string& page, const std::string& name) {
  std::vector<std::string> section;
  bool inside = false;
  for (const std::string& line : Lines(page)) {
    if (line.rfind(".SH ", 0) == 0) {
      if (inside) break;
      inside = line == ".SH " + name;
      continue;
    }
    if (inside) section.push_back(line);
  }
  EXPECT_FALSE(section.empty()) << "no section " << name;
  return section;
}

// The entries of a section made of .TP paragraphs: the heading line's text and the body's.
std::vector<std::pair<std::string, std::string>> TaggedParagraphs(
    const std::vector<std::string>& section) {
  std::vector<std::pair<std::string, std::string>> entries;
  bool heading = false, body = false;
  for (const std::string& line : section) {
    if (line == ".TP") {
      heading = true;
      continue;
    }
    if (line == ".PP" || line.rfind(".SH", 0) == 0) {
      body = false;
      continue;
    }
    if (heading) {
      entries.emplace_back(Squeeze(Render(line)), "");
      heading = false;
      body = true;
    } else if (body) {
      std::string& text = entries.back().second;
      text = Squeeze(text + " " + Render(line));
    }
  }
  return entries;
}

// The table's meaning as a sentence: capital first letter, full stop.
std::string Sentence(std::string_view meaning) {
  std::string s(meaning);
  if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 'a' + 'A');
  return s + ".";
}

// The forms of the command as the help prints them, each on one line.
std::vector<std::string> HelpSynopsis() {
  std::vector<std::string> forms;
  for (const std::string& line : Lines(cli::Usage())) {
    if (line.empty()) break;
    if (line.rfind("usage: vantor-flash", 0) == 0 || line.rfind("       vantor-flash", 0) == 0)
      forms.push_back(Squeeze(line.substr(7)));
    else
      forms.back() = Squeeze(forms.back() + " " + line);
  }
  return forms;
}

std::vector<std::string> TableSynopsis() {
  std::vector<std::string> forms;
  for (const std::string_view form : cli::SynopsisTable()) forms.emplace_back(form);
  return forms;
}

TEST(FlashDocs, TheHelpShowsTheTableInEightyColumns) {
  const std::string help = cli::Usage();
  for (const std::string& line : Lines(cli::Help()))
    EXPECT_LE(line.size(), 80u) << "too wide: \"" << line << "\"";
  EXPECT_EQ(HelpSynopsis(), TableSynopsis());
  // Every heading starts a line, its meaning follows in order.
  std::string flat = Squeeze([&] {
    std::string s;
    for (const std::string& line : Lines(help)) s += line + " ";
    return s;
  }());
  std::size_t at = 0;
  for (const OptionRow& row : cli::OptionTable()) {
    const std::string entry = cli::Heading(row) + " " + std::string(row.help);
    const std::size_t found = flat.find(entry, at);
    ASSERT_NE(found, std::string::npos) << "the help lacks, in order: " << entry;
    at = found + entry.size();
  }
  for (const cli::ExitRow& row : cli::ExitTable()) {
    const std::string entry = std::to_string(row.status) + " " + std::string(row.meaning);
    const std::size_t found = flat.find(entry, at);
    ASSERT_NE(found, std::string::npos) << "the help lacks, in order: " << entry;
    at = found + entry.size();
  }
}

// The forms of the command a man page's SYNOPSIS gives, one per .br-separated part, as text.
std::vector<std::string> ManSynopsis(const std::string& page) {
  std::vector<std::string> forms{""};
  for (const std::string& line : ManSection(page, "SYNOPSIS")) {
    if (line == ".br") {
      forms.emplace_back();
      continue;
    }
    forms.back() = Squeeze(forms.back() + " " + Render(line));
  }
  return forms;
}

TEST(FlashDocs, TheManPageAgreesWithTheTable) {
  const std::string page = ReadSource("packaging/man/vantor-flash.1");

  EXPECT_EQ(ManSynopsis(page), TableSynopsis());

  const auto options = TaggedParagraphs(ManSection(page, "OPTIONS"));
  ASSERT_EQ(options.size(), cli::OptionTable().size());
  for (std::size_t i = 0; i < options.size(); ++i) {
    const OptionRow& row = cli::OptionTable()[i];
    EXPECT_EQ(options[i].first, cli::Heading(row));
    // The man page may say more after the table's sentence.
    EXPECT_EQ(options[i].second.rfind(Sentence(row.help), 0), 0u)
        << options[i].first << ": \"" << options[i].second << "\" does not start with \""
        << Sentence(row.help) << "\"";
  }

  const auto exits = TaggedParagraphs(ManSection(page, "EXIT STATUS"));
  ASSERT_EQ(exits.size(), cli::ExitTable().size());
  for (std::size_t i = 0; i < exits.size(); ++i) {
    EXPECT_EQ(exits[i].first, std::to_string(cli::ExitTable()[i].status));
    EXPECT_EQ(exits[i].second, Sentence(cli::ExitTable()[i].meaning));
  }
}

// docs/vantor-flash.md's section "## Usage": the synopsis, the options and the exit statuses.
TEST(FlashDocs, TheDocsPageAgreesWithTheTable) {
  const std::string page = ReadSource("docs/vantor-flash.md");
  const std::size_t start = page.find("\n## Usage\n");
  ASSERT_NE(start, std::string::npos) << "docs/vantor-flash.md has no section \"## Usage\"";
  const std::size_t end = page.find("\n## ", start + 1);
  const std::vector<std::string> lines = Lines(page.substr(start, end - start));

  // The synopsis: the help's own lines in a code block.
  std::vector<std::string> block;
  bool in_block = false;
  std::vector<std::pair<std::string, std::string>> options;
  std::vector<std::pair<std::string, std::string>> exits;
  for (const std::string& line : lines) {
    if (line.rfind("```", 0) == 0) {
      in_block = !in_block;
      continue;
    }
    if (in_block) {
      block.push_back(line);
      continue;
    }
    if (line.size() < 4 || line.rfind("| ", 0) != 0 || line.substr(line.size() - 2) != " |")
      continue;
    const std::size_t bar = line.find(" | ", 2);
    if (bar == std::string::npos) continue;
    std::string first = line.substr(2, bar - 2);
    const std::string second = line.substr(bar + 3, line.size() - 2 - (bar + 3));
    if (first.size() > 2 && first.front() == '`' && first.back() == '`')
      options.emplace_back(first.substr(1, first.size() - 2), second);
    else if (!first.empty() && first.find_first_not_of("0123456789") == std::string::npos)
      exits.emplace_back(first, second);
  }
  std::vector<std::string> help_synopsis;
  for (const std::string& line : Lines(cli::Usage())) {
    if (line.empty()) break;
    help_synopsis.push_back(line);
  }
  EXPECT_EQ(block, help_synopsis);

  ASSERT_EQ(options.size(), cli::OptionTable().size());
  for (std::size_t i = 0; i < options.size(); ++i) {
    EXPECT_EQ(options[i].first, cli::Heading(cli::OptionTable()[i]));
    EXPECT_EQ(options[i].second, cli::OptionTable()[i].help);
  }
  ASSERT_EQ(exits.size(), cli::ExitTable().size());
  for (std::size_t i = 0; i < exits.size(); ++i) {
    EXPECT_EQ(exits[i].first, std::to_string(cli::ExitTable()[i].status));
    EXPECT_EQ(exits[i].second, cli::ExitTable()[i].meaning);
  }
}

// Runs the completion in bash for the command line `words` (the last one being completed),
// in `dir`; returns what it offers. `file` is the completion's file in packaging/bash-completion,
// `function` its function.
std::set<std::string> Complete(const fs::path& dir, const std::vector<std::string>& words,
                               const std::string& file = "vantor-flash",
                               const std::string& function = "_vantor_flash") {
  std::string script = "source '" +
                       (fs::path(VANTOR_SOURCE_DIR) / "packaging/bash-completion" / file).string() +
                       "' && cd '" + dir.string() + "' && COMP_WORDS=(";
  for (const std::string& w : words) script += "'" + w + "' ";
  script += ") && COMP_CWORD=" + std::to_string(words.size() - 1) + " && " + function +
            " && printf '%s\\n' \"${COMPREPLY[@]}\"";
  const fs::path script_file = dir / "script.sh";
  std::ofstream(script_file) << script << "\n";
  std::set<std::string> offered;
  std::FILE* out = popen(("bash '" + script_file.string() + "' 2>&1").c_str(), "r");
  EXPECT_TRUE(out) << "cannot run bash";
  if (!out) return offered;
  std::string text;
  char buf[256];
  while (std::fgets(buf, sizeof buf, out)) text += buf;
  EXPECT_EQ(pclose(out), 0) << text;
  for (const std::string& line : Lines(text))
    if (!line.empty()) offered.insert(line);
  return offered;
}

TEST(FlashDocs, TheCompletionOffersTheTable) {
  const fs::path dir =
      fs::temp_directory_path() /
      ("vantor-completion-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  fs::remove_all(dir);
  fs::create_directories(dir / "recordings");
  std::ofstream(dir / "job.jsonl") << "\n";

  std::set<std::string> names;
  for (const OptionRow& row : cli::OptionTable()) {
    names.insert(std::string(row.name));
    if (!row.short_name.empty()) names.insert(std::string(row.short_name));
  }
  EXPECT_EQ(Complete(dir, {"vantor-flash", "-"}), names);

  // After an option that takes its value as the next argument: files, directories or nothing.
  // (script.sh is the file the test runs bash with.)
  const std::set<std::string> files{"job.jsonl", "recordings", "script.sh"};
  const std::set<std::string> directories{"recordings"};
  for (const OptionRow& row : cli::OptionTable()) {
    if (!row.separate_value) continue;
    const std::set<std::string> expected = row.completion == cli::Completion::kFile ? files
                                           : row.completion == cli::Completion::kDirectory
                                               ? directories
                                               : std::set<std::string>{};
    EXPECT_EQ(Complete(dir, {"vantor-flash", std::string(row.name), ""}), expected) << row.name;
  }
  fs::remove_all(dir);
}

// The forms of the station window's programs, from their table: vantor-station's, then the
// demo's.
std::vector<std::string> StationSynopsis() {
  std::vector<std::string> forms;
  for (const bool demo : {false, true})
    for (const std::string& form : ui::Synopsis(ui::StationCommandLine(demo)))
      forms.push_back(form);
  return forms;
}

TEST(StationDocs, TheManPageAgreesWithTheTable) {
  const std::string page = ReadSource("packaging/man/vantor-station.1");

  EXPECT_EQ(ManSynopsis(page), StationSynopsis());

  // The demo's table holds vantor-station's options and its own; the page has them all, in the
  // demo's order.
  const auto options = TaggedParagraphs(ManSection(page, "OPTIONS"));
  const auto table = ui::StationOptionTable(true);
  ASSERT_EQ(options.size(), table.size());
  for (std::size_t i = 0; i < options.size(); ++i) {
    EXPECT_EQ(options[i].first, cli::Heading(table[i]));
    EXPECT_EQ(options[i].second.rfind(Sentence(table[i].help), 0), 0u)
        << options[i].first << ": \"" << options[i].second << "\" does not start with \""
        << Sentence(table[i].help) << "\"";
  }
  for (const OptionRow& row : ui::StationOptionTable(false))
    EXPECT_TRUE(std::any_of(table.begin(), table.end(), [&](const OptionRow& r) {
      return r.name == row.name;
    })) << row.name;
}

TEST(StationDocs, TheHelpIsTheTableInEightyColumns) {
  for (const bool demo : {false, true}) {
    const std::string help = ui::Usage(ui::StationCommandLine(demo));
    for (const std::string& line : Lines(help))
      EXPECT_LE(line.size(), 80u) << "too wide: \"" << line << "\"";
    std::string flat;
    for (const std::string& line : Lines(help)) flat += line + " ";
    flat = Squeeze(flat);
    std::size_t at = 0;
    for (const OptionRow& row : ui::StationOptionTable(demo)) {
      const std::string entry = cli::Heading(row) + " " + std::string(row.help);
      const std::size_t found = flat.find(entry, at);
      ASSERT_NE(found, std::string::npos) << "the help lacks, in order: " << entry;
      at = found + entry.size();
    }
  }
}

TEST(StationDocs, TheCompletionOffersTheTable) {
  const fs::path dir = fs::temp_directory_path() /
                       ("vantor-station-completion-" +
                        std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  fs::remove_all(dir);
  fs::create_directories(dir / "recordings");
  std::ofstream(dir / "bench.txt") << "\n";
  const std::set<std::string> files{"bench.txt", "recordings", "script.sh"};
  const std::set<std::string> directories{"recordings"};

  for (const bool demo : {false, true}) {
    const std::string program = demo ? "vantor-station-demo" : "vantor-station";
    std::set<std::string> names;
    for (const OptionRow& row : ui::StationOptionTable(demo)) {
      names.insert(std::string(row.name));
      if (!row.short_name.empty()) names.insert(std::string(row.short_name));
    }
    EXPECT_EQ(Complete(dir, {program, "-"}, "vantor-station", "_vantor_station"), names) << program;
    // Started by its path, as a desktop entry or a script may.
    EXPECT_EQ(Complete(dir, {"/usr/bin/" + program, "-"}, "vantor-station", "_vantor_station"),
              names)
        << program;
    for (const OptionRow& row : ui::StationOptionTable(demo)) {
      if (!row.separate_value) continue;
      const std::set<std::string> expected = row.completion == cli::Completion::kFile ? files
                                             : row.completion == cli::Completion::kDirectory
                                                 ? directories
                                                 : std::set<std::string>{};
      EXPECT_EQ(
          Complete(dir, {program, std::string(row.name), ""}, "vantor-station", "_vantor_station"),
          expected)
          << program << " " << row.name;
    }
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vantor::test
