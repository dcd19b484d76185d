// vantor-sim-uhid: presents the simulated controller (or a foreign device) to the kernel as a
// real HID device through /dev/uhid, and serves the controller model over it. Linux only; needs
// the uhid module and write access to /dev/uhid (root in the test VM).
//
//   vantor-sim-uhid [--device upgrade|switch|switch-unnumbered|upgrade-mouse|switch-gamepad|
//                             wrong-page|mouse|keyboard]
//                   [--delay-ms N]
//                   [--lifetime-ms N] [--exit-when-done] [--reenumerate] [--expect-image FILE]
//                   [--unplug-at-write N] [--corrupt-flash-at N] [--reply-garbage]
//                   [--sector-program-us N] [--phys TEXT]
//
// --exit-when-done: the device leaves once the upgrade is over (FileIsOK received).
// --reenumerate: after the mode-switch interface is asked to begin a download, the device comes
//                back under the upgrade identity (as the real controller does).
// switch-unnumbered: the mode-switch interface without report ids. Byte 0 of a report never
//                reaches such a device on the wire, so any Begin Download switches it (Windows
//                passes any byte 0 to an unnumbered collection and takes it off; Wine does too).
// upgrade-mouse, switch-gamepad: the two identities on a node with a second top-level collection
//                ahead of the controller's (a mouse, a gamepad), whose input report is streamed
//                ahead of every reply; switch-gamepad re-enumerates as upgrade-mouse.
// --phys: where the device says it is plugged in (HID_PHYS, without its /input0); the device
//          keeps it when it comes back under the upgrade identity. Default: vantor-sim-uhid.
// --expect-image: compare what the controller stored with this file at the end.
// --unplug-at-write: the device is destroyed when that write (counted from 0) arrives; the
//                    line saying so gives the moment on the system's clock (CLOCK_REALTIME).
// --sector-program-us: time the flash needs after a sector-completing packet; 0 (the default
//                here) turns the check off. The provider only sees a packet when it gets to read
//                it from /dev/uhid, and a provider that was not scheduled for a while (as in a
//                busy emulated VM) reads two packets at once although the host paced them
//                correctly; the engine's pacing is checked on the virtual clock instead.
// The last line printed is a summary the VM test parses:
//   uhid-result: device=upgrade writes=N received=N fileok=0|1 wrongdata=0|1
//                flash=match|mismatch|unchecked unplugged=0|1 switch=0|1 sectors_lost=N
//                streamed=N
#include <sched.h>
#include <time.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/hid/linux/report_descriptor.h"
#include "sim/controller.h"
#include "sim/uhid/uhid_device.h"

namespace {

using vantor::sim::ControllerModel;
using vantor::sim::Faults;
using vantor::sim::Identity;
namespace uhid = vantor::sim::uhid;

volatile std::sig_atomic_t stop_requested = 0;
void OnSignal(int) {
  stop_requested = 1;
}

std::uint64_t NowUs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000u +
         static_cast<std::uint64_t>(ts.tv_nsec) / 1000u;
}

struct Options {
  std::string device = "upgrade";
  int delay_ms = 0;
  int lifetime_ms = 180'000;
  bool exit_when_done = false;
  bool reenumerate = false;
  std::string phys = "vantor-sim-uhid";
  std::string expect_image;
  Faults faults = [] {
    Faults f;
    f.sector_program_us = 0;
    return f;
  }();
};

int Usage() {
  std::fprintf(stderr,
               "usage: vantor-sim-uhid [--device upgrade|switch|switch-unnumbered|upgrade-mouse|\n"
               "       switch-gamepad|wrong-page|mouse|keyboard]\n"
               "       [--delay-ms N] [--lifetime-ms N] [--exit-when-done] [--reenumerate]\n"
               "       [--expect-image FILE] [--unplug-at-write N] [--corrupt-flash-at N]\n"
               "       [--reply-garbage] [--sector-program-us N] [--phys TEXT]\n");
  return 2;
}

bool IsController(const std::string& device) {
  return device == "upgrade" || device == "switch" || device == "switch-unnumbered" ||
         device == "wrong-page" || device == "upgrade-mouse" || device == "switch-gamepad";
}

bool IsSwitch(const std::string& device) {
  return device == "switch" || device == "switch-unnumbered" || device == "switch-gamepad";
}

uhid::DeviceDescription DescriptionOf(const std::string& device) {
  uhid::DeviceDescription desc;
  if (device == "upgrade" || device == "wrong-page") {
    desc.name = "Vantor controller (upgrade)";
    desc.vendor_id = 0x1D79;
    desc.product_id = 0x05C5;
    desc.descriptor = uhid::UpgradeDescriptor(device == "upgrade" ? 0x0C : 0xFF00);
    desc.input_data_bytes = 64;
  } else if (device == "upgrade-mouse") {
    desc.name = "Vantor controller (upgrade, with a mouse)";
    desc.vendor_id = 0x1D79;
    desc.product_id = 0x05C5;
    desc.descriptor = uhid::MouseAndUpgradeDescriptor();
    desc.input_report_id = 2;
    desc.input_data_bytes = 64;
    desc.other_collection_report = {1, 0x01, 0x05, 0xFB};  // button 1, x +5, y -5
  } else if (device == "switch-gamepad") {
    desc.name = "Vantor controller (mode switch, with a gamepad)";
    desc.vendor_id = 0x0738;
    desc.product_id = 0x2217;
    desc.descriptor = uhid::GamepadAndSwitchDescriptor();
    desc.input_report_id = 3;
    desc.input_data_bytes = 31;
    desc.other_collection_report = {1, 0xFF, 0xFF, 0x80, 0x80, 0x80, 0x80};
  } else if (device == "switch" || device == "switch-unnumbered") {
    desc.name = "Vantor controller (mode switch)";
    desc.vendor_id = 0x0738;
    desc.product_id = 0x2217;
    if (device == "switch") {
      desc.descriptor = uhid::SwitchDescriptor();
      desc.input_report_id = 3;
    } else {
      desc.descriptor = uhid::UnnumberedSwitchDescriptor();
    }
    desc.input_data_bytes = 31;
  } else if (device == "mouse") {
    desc.name = "Foreign boot mouse";
    desc.vendor_id = 0x046D;
    desc.product_id = 0xC077;
    desc.descriptor = uhid::BootMouseDescriptor();
    desc.input_data_bytes = 3;
  } else {
    desc.name = "Foreign boot keyboard";
    desc.vendor_id = 0x413C;
    desc.product_id = 0x2107;
    desc.descriptor = uhid::BootKeyboardDescriptor();
    desc.input_data_bytes = 8;
  }
  return desc;
}

// The descriptor must give the host what the model says the interface looks like: the whole
// node with one collection, one of its collections with several.
void CheckDescriptor(const uhid::DeviceDescription& desc, Identity identity) {
  namespace hidraw = vantor::platform::hid::hidraw;
  const auto info = hidraw::ParseReportDescriptor(desc.descriptor);
  const auto caps = ControllerModel::CapsOf(identity);
  bool found = false;
  for (unsigned c = 0; info && c <= info->collections.size() && !found; ++c) {
    const auto iface = hidraw::InterfaceOf(*info, c);
    found = iface && iface->usage_page == caps.UsagePage && iface->usage == caps.Usage &&
            iface->lengths.input == caps.InputReportByteLength &&
            iface->lengths.output == caps.OutputReportByteLength;
  }
  if (!found)
    std::printf("uhid: note: descriptor of %s differs from the model's capabilities\n",
                desc.name.c_str());
}

bool ParseInt(const char* text, int& out) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 0);
  if (!end || *end != '\0') return false;
  out = static_cast<int>(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    auto next_int = [&](int& out) { return i + 1 < argc && ParseInt(argv[++i], out); };
    if (a == "--device" && i + 1 < argc) {
      opt.device = argv[++i];
    } else if (a == "--delay-ms") {
      if (!next_int(opt.delay_ms)) return Usage();
    } else if (a == "--lifetime-ms") {
      if (!next_int(opt.lifetime_ms)) return Usage();
    } else if (a == "--exit-when-done") {
      opt.exit_when_done = true;
    } else if (a == "--reenumerate") {
      opt.reenumerate = true;
    } else if (a == "--phys" && i + 1 < argc) {
      opt.phys = argv[++i];
    } else if (a == "--expect-image" && i + 1 < argc) {
      opt.expect_image = argv[++i];
    } else if (a == "--unplug-at-write") {
      if (!next_int(opt.faults.unplug_at_write)) return Usage();
    } else if (a == "--corrupt-flash-at") {
      if (!next_int(opt.faults.corrupt_flash_at)) return Usage();
    } else if (a == "--sector-program-us") {
      int us = 0;
      if (!next_int(us) || us < 0) return Usage();
      opt.faults.sector_program_us = static_cast<std::uint32_t>(us);
    } else if (a == "--reply-garbage") {
      opt.faults.reply_fault_on = vantor::sim::Command::kBeginDownload;
      opt.faults.reply_fault = vantor::sim::ReplyFault::kGarbage;
    } else {
      return Usage();
    }
  }
  const std::string& dev = opt.device;
  if (!IsController(dev) && dev != "mouse" && dev != "keyboard") return Usage();

  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // A device answers in its own time, whatever the host is busy with. The kernel keeps only a
  // short queue of output reports for a uhid device and drops what does not fit, so a provider
  // that is not scheduled for a while loses reports a real device would have taken. Run ahead
  // of ordinary processes where allowed (root in the test VM); elsewhere carry on as is.
  sched_param param{};
  param.sched_priority = 10;
  if (sched_setscheduler(0, SCHED_FIFO, &param) != 0)
    std::printf("uhid: note: running without real-time priority\n");
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGINT, OnSignal);

  std::vector<std::uint8_t> image;
  if (!opt.expect_image.empty()) {
    std::ifstream in(opt.expect_image, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "cannot read %s\n", opt.expect_image.c_str());
      return 2;
    }
    image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  const std::uint64_t start = NowUs();
  while (!stop_requested && NowUs() - start < static_cast<std::uint64_t>(opt.delay_ms) * 1000u) {
    timespec ts{0, 10'000'000};
    nanosleep(&ts, nullptr);
  }

  std::unique_ptr<ControllerModel> model;
  auto make_model = [&](const std::string& device) {
    if (!IsController(device)) return std::unique_ptr<ControllerModel>();
    const Identity identity = IsSwitch(device) ? Identity::kSwitch : Identity::kUpgrade;
    auto made = std::make_unique<ControllerModel>(identity, opt.faults);
    made->SetSwitchUnnumbered(device == "switch-unnumbered");
    return made;
  };

  uhid::UhidDevice device;
  std::string current = dev;
  std::vector<std::uint8_t> other_report;  // of the current device's other collection
  auto create = [&](const std::string& which) {
    uhid::DeviceDescription desc = DescriptionOf(which);
    desc.phys = opt.phys;
    if (IsController(which))
      CheckDescriptor(desc, IsSwitch(which) ? Identity::kSwitch : Identity::kUpgrade);
    if (!device.Create(desc)) return false;
    model = make_model(which);
    current = which;
    other_report = desc.other_collection_report;
    std::printf("uhid: created %s %04X:%04X\n", which.c_str(), desc.vendor_id, desc.product_id);
    return true;
  };
  if (!create(dev)) return 3;

  bool unplugged = false;
  bool switched = false;
  int writes = 0;
  int streamed = 0;           // input reports of the other collection sent
  std::uint64_t done_at = 0;  // when FileIsOK came, for --exit-when-done
  const std::uint64_t lifetime_end = NowUs() + static_cast<std::uint64_t>(opt.lifetime_ms) * 1000u;
  // Totals over every model of this run (the device may re-enumerate).
  std::size_t received = 0;
  bool file_ok = false, wrong_data = false;
  std::size_t sectors_lost = 0;
  std::vector<std::uint8_t> flash;

  auto retire_model = [&] {
    if (!model) return;
    if (model->identity() == Identity::kUpgrade) {
      received = model->BytesReceived();
      file_ok = model->FileIsOKReceived();
      wrong_data = model->WrongDataReceived();
      sectors_lost = model->sectors_lost();
      flash = model->Flash();
    }
    model.reset();
  };

  while (!stop_requested && device.created()) {
    const std::uint64_t now = NowUs();
    if (now >= lifetime_end) break;
    if (done_at != 0 && now - done_at > 300'000) break;  // let the host finish its last call
    const uhid::Event ev = device.Poll(50);
    if (ev.kind != uhid::Event::Kind::kOutput || !model) continue;
    ++writes;
    // What the kernel hands over is the buffer the host wrote to hidraw, report-id byte and all;
    // shown once per device for the test's checks.
    if (model->writes() == 0 ||
        vantor::sim::ControllerModel::Classify(ev.report) == vantor::sim::Command::kBeginDownload)
      std::printf("uhid: output report of %zu bytes, byte 0 = %02X, byte 1 = %02X\n",
                  ev.report.size(), ev.report.empty() ? 0 : ev.report[0],
                  ev.report.size() < 2 ? 0 : ev.report[1]);
    const auto outcome = model->OnWrite(ev.report, NowUs());
    if (!outcome.ok)
      std::printf("uhid: write %d refused by the model (uhid cannot fail it)\n", writes);
    for (const auto& reply : outcome.replies) {
      // The other collection's input comes first, so that the host must pass over it.
      if (!other_report.empty() && device.SendRaw(other_report)) ++streamed;
      device.SendInput(reply);
    }
    if (outcome.unplug) {
      unplugged = true;
      retire_model();
      device.Destroy();
      // The moment on the system's clock, to compare with the end the host's job logs.
      timespec removed{};
      clock_gettime(CLOCK_REALTIME, &removed);
      std::printf("uhid: unplugged at write %d, removed at %lld.%06ld s UTC\n", writes - 1,
                  static_cast<long long>(removed.tv_sec), removed.tv_nsec / 1000);
      break;
    }
    if (outcome.switch_to_upgrade) {
      switched = true;
      std::printf("uhid: mode switch requested at write %d\n", writes - 1);
      retire_model();
      device.Destroy();
      if (opt.reenumerate) {
        timespec ts{0, 300'000'000};  // the controller restarts before it re-enumerates
        nanosleep(&ts, nullptr);
        if (!create(current == "switch-gamepad" ? "upgrade-mouse" : "upgrade")) return 3;
      }
      continue;
    }
    if (model->FileIsOKReceived() && opt.exit_when_done && done_at == 0) done_at = NowUs();
  }
  retire_model();
  device.Destroy();

  const char* flash_state = "unchecked";
  if (!image.empty() && !flash.empty()) {
    const bool same =
        image.size() <= flash.size() && std::equal(image.begin(), image.end(), flash.begin());
    flash_state = same ? "match" : "mismatch";
  }
  std::printf(
      "uhid-result: device=%s writes=%d received=%zu fileok=%d wrongdata=%d flash=%s "
      "unplugged=%d switch=%d sectors_lost=%zu streamed=%d\n",
      dev.c_str(), writes, received, file_ok ? 1 : 0, wrong_data ? 1 : 0, flash_state,
      unplugged ? 1 : 0, switched ? 1 : 0, sectors_lost, streamed);
  return 0;
}
