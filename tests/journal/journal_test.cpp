// What the journal layer decides before it reaches the journal: which field names an entry may
// carry (a bad one refuses the whole entry, so outside text never makes up fields) and whether
// the process counts as a systemd service. What the journal makes of an entry is checked against
// a real journald by run_journal_test.sh.
#include "platform/journal/journal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace journal = vantor::platform::journal;

TEST(JournalSend, RefusesBadFieldNamesBeforeSending) {
  struct Case {
    std::string name;
    const char* what;
  };
  const std::vector<Case> cases = {
      {"", "empty"},
      {"vantor_port", "lower case"},
      {"Vantor_PORT", "mixed case"},
      {"_VANTOR_PORT", "the journal's own (leading '_')"},
      {"__CURSOR", "the journal's own (leading '__')"},
      {"7VANTOR", "leading digit"},
      {"VANTOR-PORT", "'-'"},
      {"VANTOR PORT", "blank"},
      {"VANTOR=PORT", "'=' (would move the split between name and value)"},
      {"VANTOR_PORT\nVANTOR_RESULT", "line feed (would start a field of its own)"},
      {std::string("VANTOR\0PORT", 11), "NUL"},
      {"VANT\xc3\x96R", "non-ASCII"},
      {std::string(65, 'A'), "65 characters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string why;
    EXPECT_FALSE(journal::Send({{"MESSAGE", "m"}, {c.name, "v"}}, &why));
    EXPECT_NE(why.find("journal field name"), std::string::npos) << why;
    // The bad name is shown, its control bytes escaped, so the reason stays one line.
    EXPECT_EQ(why.find('\n'), std::string::npos) << why;
  }
}

TEST(JournalSend, RefusesAnEntryWithoutMessage) {
  std::string why;
  EXPECT_FALSE(journal::Send({{"VANTOR_PORT", "sim-1"}}, &why));
  EXPECT_NE(why.find("MESSAGE"), std::string::npos) << why;
}

// Sets (or, with nullopt, removes) an environment variable for the lifetime of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(JournalUnderSystemd, OnlyWhenJournalStreamNamesOurOutput) {
  struct stat err {};
  ASSERT_EQ(fstat(STDERR_FILENO, &err), 0);
  const std::string dev = std::to_string(err.st_dev);
  const std::string ino = std::to_string(err.st_ino);
  struct Case {
    std::optional<std::string> stream;
    bool under;
  };
  const std::vector<Case> cases = {
      {std::nullopt, false},
      {dev + ":" + ino, true},
      {dev + ":" + std::to_string(err.st_ino + 1), false},
      {std::to_string(err.st_dev + 1) + ":" + ino, false},
      {"", false},
      {dev, false},
      {dev + ":", false},
      {":" + ino, false},
      {dev + ":" + ino + ":1", false},
      {dev + ":" + ino + "x", false},
      {"-" + dev + ":" + ino, false},
  };
  // A service's invocation id alone, inherited by a program whose output goes elsewhere, is
  // not enough.
  const ScopedEnv invocation("INVOCATION_ID", "0123456789abcdef0123456789abcdef");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stream.value_or("(unset)"));
    const ScopedEnv stream("JOURNAL_STREAM", c.stream);
    EXPECT_EQ(journal::UnderSystemd(), c.under);
  }
}

}  // namespace
