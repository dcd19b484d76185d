// Structured entries in the system's journal: on Linux the systemd journal, so that each result
// a station reports is also a record with named fields, which the journal's own tools can query
// and ship to a central collector. On other systems there is no such journal and sending says so.
#pragma once

#include <string>
#include <vector>

namespace vantor::platform::journal {

// One field of an entry. The name follows the journal's rules: 1 to 64 characters, upper-case
// letters A-Z, digits and '_', not starting with a digit or with '_' (those fields are the
// journal's own). The value may hold any bytes, line feeds and '=' included: it stays one value.
struct Field {
  std::string name;
  std::string value;
};

// Whether the process runs as a systemd service whose output goes to the journal: JOURNAL_STREAM
// names the device and inode of its standard output or standard error, as systemd sets it for a
// service. An INVOCATION_ID or JOURNAL_STREAM inherited by a program whose output goes elsewhere
// (a shell in a terminal that a user service started) does not count.
bool UnderSystemd();

// Sends one structured entry (MESSAGE among the fields). False and the reason when it could
// not be sent (no journal on this system, a bad field name, the socket refused ...). A field
// name against the rules above fails the whole entry before anything is sent, so that text from
// outside can never make up fields of its own; nothing is sent without a MESSAGE field.
bool Send(const std::vector<Field>& fields, std::string* why);

}  // namespace vantor::platform::journal
