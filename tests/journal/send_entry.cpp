// The program the journal test (run_journal_test.sh) runs against a real journald:
//   vantor_journal_send send RUN_ID   sends an entry with a station result's fields and writes
//                                     the fields it sent, as a JSON object, to the file
//                                     VANTOR_JOURNAL_EXPECT names; before it, an entry with a
//                                     bad field name must be refused and send nothing
//   vantor_journal_send no-journal    sending must fail, saying there is no journal
//   vantor_journal_send under-systemd exit 0 when UnderSystemd() says yes, 1 when no
// Exit 2 for a wrong use, 1 for a check that failed, with the reason on standard error.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/journal/journal.h"

namespace {

namespace journal = vantor::platform::journal;

int Fail(const std::string& what) {
  std::fprintf(stderr, "vantor_journal_send: %s\n", what.c_str());
  return 1;
}

// A JSON string of `text`: every byte outside printable ASCII as \u00XX, so the file is plain
// ASCII whatever the value holds.
std::string JsonString(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte >= 0x7f) {
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xf];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

int SendResult(const std::string& run_id) {
  const char* expect_path = std::getenv("VANTOR_JOURNAL_EXPECT");
  if (!expect_path) return Fail("VANTOR_JOURNAL_EXPECT names no file for the fields sent");
  // A failed controller's result as a station reports it. The message holds a line feed
  // followed by what looks like a field of its own, the port an '=', the version before is
  // empty (a controller that arrived in its mode-switch identity), the host name is UTF-8.
  const std::vector<journal::Field> fields = {
      {"MESSAGE",
       "usb-0000:00:14.0-1.2: FAIL, removed: the controller was removed\nVANTOR_RESULT=PASS"},
      {"PRIORITY", "3"},
      {"SYSLOG_IDENTIFIER", "vantor-flash"},
      {"VANTOR_PORT", "usb-0000:00:14.0-1.2=a"},
      {"VANTOR_RESULT", "FAIL"},
      {"VANTOR_REASON_WORD", "removed"},
      {"VANTOR_VERSION_BEFORE", ""},
      {"VANTOR_VERSION_AFTER", "0807.0605"},
      {"VANTOR_IMAGE_SHA256", "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"},
      {"VANTOR_RUN_ID", run_id},
      {"VANTOR_HOST", "st\xc3\xa4tion-7"},
      // The longest name the journal takes, 64 characters.
      {"VANTOR_TEST_A_NAME_OF_SIXTY_FOUR_CHARACTERS_THE_LONGEST_ALLOWED_", "64"},
  };

  // Refused before anything is sent: a lower-case name, as text from outside might make one.
  std::vector<journal::Field> bad = fields;
  bad.push_back({"vantor_extra", "x"});
  std::string why;
  if (journal::Send(bad, &why)) return Fail("an entry with the field name vantor_extra was sent");
  if (why.find("vantor_extra") == std::string::npos) {
    return Fail("the refusal of vantor_extra does not name it: " + why);
  }

  if (!journal::Send(fields, &why)) return Fail("sending failed: " + why);
  std::ofstream expect(expect_path, std::ios::binary);
  expect << "{";
  for (std::size_t i = 0; i < fields.size(); ++i) {
    expect << (i ? ",\n" : "\n") << JsonString(fields[i].name) << ":"
           << JsonString(fields[i].value);
  }
  expect << "\n}\n";
  expect.close();
  if (!expect) return Fail(std::string("could not write ") + expect_path);
  return 0;
}

int ExpectNoJournal() {
  std::string why;
  if (journal::Send({{"MESSAGE", "nowhere"}}, &why)) return Fail("sending succeeded");
  if (why.find("no systemd journal") == std::string::npos) return Fail("unexpected reason: " + why);
  std::printf("refused as it should be: %s\n", why.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "send") return SendResult(std::string(args[1]));
  if (args.size() == 1 && args[0] == "no-journal") return ExpectNoJournal();
  if (args.size() == 1 && args[0] == "under-systemd") return journal::UnderSystemd() ? 0 : 1;
  std::fprintf(stderr, "usage: vantor_journal_send send RUN_ID | no-journal | under-systemd\n");
  return 2;
}
