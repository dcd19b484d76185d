// What the platform layer says of text and paths on every system: well-formed UTF-8, and a file
// name in a folder with the system's separator.
#include <gtest/gtest.h>

#include <string>

#include "platform/process/process.h"
#include "platform/text/utf8.h"

namespace vantor::test {
namespace {

TEST(Utf8, OnlyWellFormedTextIsValid) {
  const std::pair<std::string, bool> cases[] = {
      {"", true},
      {"plain ASCII = 1", true},
      {"Bank \xc3\xa9t\xc3\xa9 \xe6\x89\x8b \xf0\x9f\x8e\xae", true},  // 2, 3 and 4 bytes
      {"\xf4\x8f\xbf\xbf", true},                                      // U+10FFFF
      {"\xc0\xaf", false},                                             // overlong '/'
      {"\xe0\x80\xaf", false},                                         // overlong, 3 bytes
      {"\xf0\x80\x80\xaf", false},                                     // overlong, 4 bytes
      {"\xed\xa0\x80", false},                                         // a surrogate
      {"\xf4\x90\x80\x80", false},                                     // above U+10FFFF
      {"\xe6\x89", false},                                             // cut short
      {"a\x80z", false},                                               // a lone continuation
      {"\xff", false},
  };
  for (const auto& [text, valid] : cases) {
    EXPECT_EQ(platform::text::ValidUtf8(text), valid) << ::testing::PrintToString(text);
  }
  EXPECT_EQ(platform::text::Utf8SequenceLength("\xe6\x89\x8bx"), 3u);
  EXPECT_EQ(platform::text::Utf8SequenceLength("x"), 0u);
  EXPECT_EQ(platform::text::Utf8SequenceLength(""), 0u);
}

TEST(PathInFolder, OneSeparatorOfTheSystem) {
#ifdef _WIN32
  const std::string sep = "\\";
#else
  const std::string sep = "/";
#endif
  EXPECT_EQ(platform::process::PathInFolder("state", "log.jsonl"), "state" + sep + "log.jsonl");
  EXPECT_EQ(platform::process::PathInFolder("state" + sep, "log.jsonl"),
            "state" + sep + "log.jsonl");
  // A folder given with '/' keeps it, on Windows too.
  EXPECT_EQ(platform::process::PathInFolder("state/", "log.jsonl"), "state/log.jsonl");
  EXPECT_EQ(platform::process::PathInFolder("", "log.jsonl"), "log.jsonl");
}

}  // namespace
}  // namespace vantor::test
