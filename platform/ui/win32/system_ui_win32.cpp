/*
 * Reports fatal errors on standard error and in a message box, and hands out the Win32 backend, or
 * only a reason when its message-only window could not be made.
 */
#include <cstdio>
#include <string>

#include "platform/ui/system_ui.h"
#include "platform/ui/win32/win32_api.h"
#include "platform/ui/win32/win32_backend.h"
#include "platform/windows/text.h"

namespace vantor::platform::ui {

void ShowFatalError(std::string_view program, std::string_view text) {
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(program.size()), program.data(),
               static_cast<int>(text.size()), text.data());
  // Flushed first, because MessageBoxW blocks until the box is closed.
  std::fflush(stderr);
  const std::wstring wtext = windows::WideFromUtf8Lenient(text);
  const std::wstring wcaption = windows::WideFromUtf8Lenient(program);
  MessageBoxW(nullptr, wtext.c_str(), wcaption.c_str(), MB_OK | MB_ICONERROR);
}

SystemUi MakeSystemUi(int& /*argc*/, char**& /*argv*/, std::string_view /*app_id*/) {
  SystemUi ui;
  auto backend = std::make_unique<win32::Win32Backend>();
  if (!backend->usable()) {
    ui.why = "no window station: windows cannot be made";
    return ui;
  }
  // Taken before the move, which leaves backend null; ui.backend owns the object.
  ui.instrumentation = backend.get();
  ui.backend = std::move(backend);
  return ui;
}

}  // namespace vantor::platform::ui
