/*
 * Stands in for a window system where the build has none: errors go to standard error, and
 * MakeSystemUi returns a null backend with the reason.
 */
#include <cstdio>

#include "platform/ui/system_ui.h"

namespace vantor::platform::ui {

void ShowFatalError(std::string_view program, std::string_view text) {
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(program.size()), program.data(),
               static_cast<int>(text.size()), text.data());
}

SystemUi MakeSystemUi(int& /*argc*/, char**& /*argv*/, std::string_view /*app_id*/) {
  SystemUi ui;
  ui.why = "this build has no window system backend (use vantor-flash)";
  return ui;
}

}  // namespace vantor::platform::ui
