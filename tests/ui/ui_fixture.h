// The main dialog on the in-memory window system, with the simulated bus and the virtual clock:
// a whole upgrade takes milliseconds and no test waits for real pauses.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "engine/status_texts.h"
#include "engine/test_image.h"
#include "platform/hid/sim/sim_bus.h"
#include "platform/time/virtual_clock.h"
#include "platform/ui/headless/headless.h"
#include "sim/sim_controller.h"
#include "ui/app_resources.h"
#include "ui/arrival.h"
#include "ui/resource.h"
#include "ui/vantor_dlg.h"

namespace vantor::test {

namespace pui = platform::ui;

// Waits for something another thread does (never for a pause of the tool).
template <class P>
bool Eventually(P predicate) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!predicate()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::yield();
  }
  return true;
}

class DialogTest : public ::testing::Test {
 protected:
  // A device that falls silent fails the job's read after 10 s of virtual time: a job stuck
  // waiting fails its test at once instead of blocking it.
  DialogTest() : scoped_(clock_) { bus_.SetSilentReadLimit(10'000); }

  ~DialogTest() override { Close(); }

  // Opens the main dialog on the window system's own user-interface thread.
  void Open() {
    dlg_ = std::make_unique<ui::CVANTORDlg>(win_, bus_, g_TestFirmwareImage.bytes);
    win_.Start([this] { dlg_->DoModal(); });
    main_ = win_.First();
    ASSERT_NE(main_, nullptr);
  }

  // Ends the dialog as Esc does and waits until it has gone.
  void Close() {
    if (!dlg_) return;
    if (!win_.Finished()) {
      win_.PressEscape();
      // Message boxes still open are answered by the dialog's end.
    }
    win_.Join();
    dlg_.reset();
  }

  pui::headless::ControlState State(int id) const { return main_->State(id); }
  std::string Text(int id) const { return State(id).text; }

  // Lets every message queued so far be handled.
  void Settle() {
    win_.Call([] {});
  }

  void Arrive(const std::string& path) {
    win_.DeliverDeviceChange({pui::DeviceChange::kArrival, true, path});
  }
  void Remove(const std::string& path) {
    win_.DeliverDeviceChange({pui::DeviceChange::kRemoval, true, path});
  }

  // Waits until every worker started so far has ended.
  bool JobsDone() {
    return Eventually([&] { return dlg_->Workers().Finished() == dlg_->Workers().Started(); });
  }

  std::shared_ptr<sim::SimController> Controller(sim::Identity id = sim::Identity::kUpgrade,
                                                 sim::Faults faults = {}) {
    return std::make_shared<sim::SimController>(bus_, id, faults);
  }

  const pui::Bitmap* Picture(int id) const { return ui::AppResources().BitmapById(id); }

  int Sleeps() const {
    int n = 0;
    for (const auto& p : clock_.Pauses())
      if (p.kind == platform::VirtualClock::Kind::kSleep) ++n;
    return n;
  }

  platform::VirtualClock clock_;
  platform::ScopedClock scoped_;
  platform::hid::sim::Bus bus_;
  pui::headless::HeadlessBackend win_;
  std::unique_ptr<ui::CVANTORDlg> dlg_;
  pui::headless::HeadlessDialog* main_ = nullptr;
};

inline const std::string kUpgradePath =
    platform::hid::sim::MakePath(0x1D79, 0x05C5, "&MI_00#7&1c2d3e4f&0&0000");

}  // namespace vantor::test
