// The dialog on the system's real window system closed at a random moment of an upgrade on the
// simulated controller, and closed while the worker's "Can't open device" box is open: each time
// the dialog must end, the worker must have ended with it, and nothing may hang. Prints how long
// each close took.
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <random>
#include <thread>

#include "engine/status_texts.h"
#include "platform/hid/sim/sim_bus.h"
#include "platform/ui/system_ui.h"
#include "sim/sim_controller.h"
#include "ui/vantor_dlg.h"

using namespace vantor;
using Clock = std::chrono::steady_clock;

namespace {

int program_argc = 0;
char** program_argv = nullptr;

// One round; `at_percent` < 0: no device behind the arrival, the worker's box is open.
bool Round(int at_percent) {
  // A window system per round: a closed dialog's window system answers every later message.
  platform::ui::SystemUi system = platform::ui::MakeSystemUi(program_argc, program_argv);
  if (!system.backend || !system.instrumentation) {
    std::printf("FAIL window system: %s\n", system.why.c_str());
    return false;
  }
  platform::ui::Instrumentation& ui = *system.instrumentation;
  platform::hid::sim::Bus bus;
  auto dlg = std::make_unique<ui::CVANTORDlg>(*system.backend, bus);
  auto pad = std::make_shared<sim::SimController>(bus, sim::Identity::kUpgrade);
  Clock::time_point close_at{};
  bool box_was_open = false;
  std::thread driver([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (at_percent < 0) {
      ui.Post([&] {
        dlg->OnDeviceChange({platform::ui::DeviceChange::kArrival, true,
                             platform::hid::sim::MakePath(0x1D79, 0x05C5, "gone")});
      });
      // The worker finds no device and opens its box; the close comes while it is open.
      for (int i = 0; i < 500 && !box_was_open; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::promise<int> boxes;
        ui.Post([&] { boxes.set_value(ui.OpenMessageBoxes()); });
        box_was_open = boxes.get_future().get() > 0;
      }
    } else {
      pad->Plug();
      while (dlg->Session().State().View().progress < at_percent && dlg->Workers().Finished() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ui.Post([&] {
      close_at = Clock::now();
      dlg->Window()->EndDialog(platform::ui::kIdCancel);
    });
  });
  dlg->DoModal();
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - close_at).count();
  driver.join();
  // The box round counts only when a worker ran and its box was open at the close.
  const bool box_round_ok = at_percent >= 0 || (dlg->Workers().Started() >= 1 && box_was_open);
  if (!box_round_ok)
    std::printf("FAIL no open-failure box to close: %d worker(s) started, box %s\n",
                dlg->Workers().Started(), box_was_open ? "open" : "never seen open");
  const bool ok = box_round_ok && dlg->Workers().Running() == 0 &&
                  dlg->Workers().Finished() == dlg->Workers().Started() && !dlg->Session().IsOpen();
  std::printf("%s close %s: dialog and worker ended %.1f ms after the close\n",
              ok ? "ok  " : "FAIL",
              at_percent < 0 ? "with the open-failure box open"
                             : ("at " + std::to_string(at_percent) + "%").c_str(),
              ms);
  dlg.reset();
  pad->Unplug();
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  program_argc = argc;
  program_argv = argv;
  {
    platform::ui::SystemUi probe = platform::ui::MakeSystemUi(program_argc, program_argv);
    if (!probe.backend) {
      std::printf("no window system: %s\n", probe.why.c_str());
      return 77;
    }
  }
  const std::uint32_t start = std::random_device{}();
  std::printf("random generator start value %u\n", start);
  std::mt19937 rng(start);
  std::uniform_int_distribution<int> percent(0, 99);
  bool ok = Round(-1);
  for (int i = 0; i < 3; ++i) ok = Round(percent(rng)) && ok;
  return ok ? 0 : 1;
}
