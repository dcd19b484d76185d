#include "platform/ui/system_ui.h"

namespace vantor::platform::ui {

SystemUi MakeSystemUi(int& /*argc*/, char**& /*argv*/, std::string_view /*app_id*/) {
  SystemUi ui;
  ui.why = "this build has no window system backend (use vantor-flash)";
  return ui;
}

}  // namespace vantor::platform::ui
