// vantor-upgrade: the dialog tool for real controllers.
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/hid/system_backend.h"
#include "platform/process/command_line.h"
#include "platform/process/process.h"
#include "platform/ui/system_ui.h"
#include "ui/app_resources.h"
#include "ui/usage.h"
#include "ui/vantor_dlg.h"

namespace {

using vantor::platform::process::Completion;
using vantor::platform::process::OptionRow;

constexpr std::array kOptions{
    OptionRow{"--help", "-h", "", false, Completion::kNothing, "print this help"},
};

const vantor::ui::CommandLine kCommandLine{
    "vantor-upgrade", kOptions,
    "Writes the firmware built into this program to the game controller, in a window: turn "
    "the controller off, hold its A key and connect it by USB cable."};

}  // namespace

int main(int argc, char** argv) {
  // Declared before everything else in main, so it is destroyed last: the jthread destructor waits
  // for the thread on each return path below.
  const std::jthread artwork = vantor::ui::DrawFirstFrameAhead();
  // The window system first: it takes its own options out of the command line (GTK's --display).
  vantor::platform::ui::SystemUi system =
      vantor::platform::ui::MakeSystemUi(argc, argv, VANTOR_APP_ID);
  const std::vector<std::string> args(argv + 1, argv + argc);
  vantor::platform::process::ArgReader reader(kOptions, args);
  bool help = false;
  while (reader.Next()) help = true;  // --help is its only option
  // Help and usage errors are settled before a missing window system is reported, so --help prints
  // even without a display. With no backend the box is null and an error goes to standard error
  // alone.
  if (const auto end = vantor::ui::EndOnHelpOrError(
          kCommandLine, help, reader.failed() ? reader.error() : std::string(), stdout, stderr,
          vantor::ui::UsageErrorBox(system.backend.get())))
    return *end;
  if (!system.backend) {
    std::fprintf(stderr, "vantor-upgrade: %s\n", system.why.c_str());
    return 1;
  }
  std::string why;
  std::unique_ptr<vantor::platform::hid::Backend> hid =
      vantor::platform::hid::MakeSystemBackend(&why);
  if (!hid) {
    std::fprintf(stderr, "vantor-upgrade: %s\n", why.c_str());
    return 1;
  }
  // The application keeps references to both backends, so they must outlive it. Being declared
  // after them, it is destroyed first.
  vantor::ui::CVANTORApp theApp(*system.backend, *hid);
  theApp.InitInstance();
  // InitInstance returns false in every case, so the outcome is read here instead. Only -1 counts
  // as a failure: a dialog closed after a failed job still ends with status 0.
  if (theApp.DialogResult() == -1) {
    vantor::platform::ui::ShowFatalError(
        "vantor-upgrade", "the window could not be opened (the debug output says why)");
    return 1;
  }
  return 0;
}
