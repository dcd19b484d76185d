// Systems without the systemd journal (Windows): nothing runs under systemd and no entry can be
// sent.
#include "platform/journal/journal.h"

namespace vantor::platform::journal {

bool UnderSystemd() {
  return false;
}

bool Send(const std::vector<Field>&, std::string* why) {
  if (why) *why = "this system has no systemd journal (it is Linux's)";
  return false;
}

}  // namespace vantor::platform::journal
