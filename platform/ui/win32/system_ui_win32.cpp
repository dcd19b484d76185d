#include "platform/ui/system_ui.h"
#include "platform/ui/win32/win32_backend.h"

namespace vantor::platform::ui {

SystemUi MakeSystemUi(int& /*argc*/, char**& /*argv*/, std::string_view /*app_id*/) {
  SystemUi ui;
  auto backend = std::make_unique<win32::Win32Backend>();
  if (!backend->usable()) {
    ui.why = "no window station: windows cannot be made";
    return ui;
  }
  ui.instrumentation = backend.get();
  ui.backend = std::move(backend);
  return ui;
}

}  // namespace vantor::platform::ui
