// The main dialog's behaviour on the in-memory window system: start screen, arrivals and
// removals, the worker's results, the progress display, colours, painting, the About box and the
// image-file chooser.
#include <optional>

#include "tests/ui/ui_fixture.h"

namespace vantor::test {
namespace {

using namespace ui;  // control and resource numbers
using pui::ControlKind;
using pui::Rgb;

// The label's text is compared with this character by character, so the CR LF line ends, the
// doubled full stop and the closing line break all count. Later tests use it to tell that the
// instructions were left alone or have come back.
const std::string kInstructions =
    "1.Turn off the controller.\r\n2.Press and hold the A key\r\n"
    "3.Connect the controller to the PC using the USB cable..\r\n";

TEST_F(DialogTest, StartScreenAfterInitialisation) {
  Open();
  EXPECT_EQ(main_->Caption(), "Firmware Upgrade Tool Korvel V1.02_1 ");
  EXPECT_EQ(Text(IDC_INFO), kInstructions);
  EXPECT_TRUE(State(IDC_INFO).visible);
  // Both sides are pointers, so this asks for the very bitmap held by the resources, not for one
  // with equal pixels.
  EXPECT_EQ(State(IDC_PICTURE).image, Picture(IDB_DISCONNECTED));
  EXPECT_TRUE(State(IDC_PICTURE).visible);
  const auto progress = State(IDC_PROGRESS);
  EXPECT_EQ(progress.range_low, 0);
  EXPECT_EQ(progress.range_high, 100);
  EXPECT_EQ(progress.pos, 0);
  EXPECT_TRUE(progress.visible);
  const auto percent = State(IDC_PERCENT);
  EXPECT_FALSE(percent.visible);
  // Rgb(28, 29, 34) is 0x1C1D22, the colour of the background picture, so the label's box does not
  // stand out against what is painted behind it.
  EXPECT_EQ(percent.background, Rgb(28, 29, 34));
  EXPECT_EQ(percent.default_text_colour, Rgb(255, 255, 255));
  EXPECT_EQ(State(IDC_INFO).default_text_colour, Rgb(255, 255, 255));

  // Fonts: the title keeps the 15-point face, the instructions end with the heavy fixed face.
  EXPECT_EQ(State(IDC_TITLE).font, (pui::FontDesc{"黑体", 0, 150, 400, false}));
  // The size stands in one of two fields and the other is 0: 20 pixels here, 150 tenths of a point
  // for the title.
  EXPECT_EQ(State(IDC_INFO).font, (pui::FontDesc{"Courier New", 20, 0, 900, true}));
  EXPECT_EQ(State(IDC_STATUS).font, (pui::FontDesc{"宋体", 20, 0, 900, true}));
  EXPECT_EQ(State(IDC_PERCENT).font, State(IDC_STATUS).font);

  // Hidden controls exist and carry their texts.
  struct Hidden {
    int id;
    const char* text;
  };
  // The status label is among the hidden ones, yet its text is what the other tests read as the
  // status word.
  for (const Hidden& h :
       {Hidden{IDC_TITLE, "Gamepad Upgrade Tool"}, Hidden{IDC_STATUS, "No device"},
        Hidden{IDC_DONGLE, "Dongle"}, Hidden{IDC_TOOL_VERSION, "V1.12"},
        Hidden{IDC_DEVICE_VERSION, "未知"}, Hidden{IDC_TOOL_VERSION_CAPTION, "工具版本："},
        Hidden{IDC_DEVICE_VERSION_CAPTION, "设备版本："}, Hidden{IDC_READ_ONLY, "只读版本"}}) {
    SCOPED_TRACE(h.id);
    EXPECT_EQ(Text(h.id), h.text);
    EXPECT_FALSE(State(h.id).visible);
  }
  EXPECT_EQ(State(IDC_SELECT).text, "选择");

  // The window menu ends with a separator and the About item; timer 1 runs every 100 ms.
  const auto menu = main_->SystemMenu();
  // Fatal on a mismatch, because the next lines index both entries. The separator appears as an
  // entry with empty text.
  ASSERT_EQ(menu.size(), 2u);
  EXPECT_EQ(menu[0].second, "");
  // The id has its low four bits clear, because the system may use those bits of a window-menu
  // command for itself. The About test sends the command with some of them set.
  EXPECT_EQ(menu[1], (std::pair<std::uint32_t, std::string>{0x0010, "关于 VANTOR(&A)..."}));
  // Comparing the whole map also shows that no second timer is running.
  EXPECT_EQ(main_->Timers(), (std::map<int, int>{{1, 100}}));
  EXPECT_TRUE(main_->device_notifications());
  // Without this check the two comparisons below would also hold if all three icons were null.
  ASSERT_NE(main_->BigIcon(), nullptr);
  EXPECT_EQ(main_->BigIcon(), main_->SmallIcon());
  EXPECT_EQ(dlg_->OnQueryDragIcon(), main_->BigIcon());

  // The handles the engine writes through point at the right labels.
  EXPECT_EQ(dlg_->status_label.load(), main_->GetDlgItem(IDC_STATUS));
  EXPECT_EQ(dlg_->version_label.load(), main_->GetDlgItem(IDC_DEVICE_VERSION));
  EXPECT_EQ(dlg_->title_label.load(), main_->GetDlgItem(IDC_TITLE));
}

// Reads the resources directly; the dialog is not opened here.
TEST_F(DialogTest, ResourcesHaveTheirSizes) {
  const auto* disconnected = Picture(IDB_DISCONNECTED);
  const auto* connected = Picture(IDB_CONNECTED);
  const auto* background = Picture(IDB_BACKGROUND);
  ASSERT_TRUE(disconnected && connected && background);
  for (const auto* b : {disconnected, connected}) {
    EXPECT_EQ(b->width, 245);
    EXPECT_EQ(b->height, 294);
    EXPECT_EQ(b->bits_per_pixel, 24);
    EXPECT_EQ(b->At(0, 0), 0x1C1D22u);  // drawn on the background colour
  }
  EXPECT_EQ(background->width, 1048);
  EXPECT_EQ(background->height, 675);
  // Samples every seventh row and every fifth column, 97 x 210 = 20370 of the 707400 pixels. The
  // fatal check stops at the first wrong pixel instead of reporting thousands.
  for (int y = 0; y < background->height; y += 7)
    for (int x = 0; x < background->width; x += 5) ASSERT_EQ(background->At(x, y), 0x1C1D22u);
  // The pictures differ only by the green mark on the A key.
  int green = 0, differing = 0;
  // One index means the same position in both pictures, since both are 245 x 294. If the pixel
  // vectors were empty the loop would count nothing, and the check for more than 100 green pixels
  // would fail.
  for (std::size_t i = 0; i < disconnected->pixels.size(); ++i) {
    if (disconnected->pixels[i] == connected->pixels[i]) continue;
    ++differing;
    // The colour is taken from the disconnected picture, so that is the one that must carry the
    // mark.
    const std::uint32_t p = disconnected->pixels[i];
    // Pixels are 0xRRGGBB: green must exceed 150 while red stays under 100. The background
    // 0x1C1D22 has green 29 and does not count.
    if (((p >> 8) & 0xFF) > 150 && ((p >> 16) & 0xFF) < 100) ++green;
  }
  EXPECT_GT(green, 100);
  // More than half of the differing pixels must be green; the rest may fail the colour test, as
  // darker or blended pixels would.
  EXPECT_GT(green, differing / 2);

  const auto* icon = AppResources().IconById(IDR_MAINFRAME);
  ASSERT_NE(icon, nullptr);
  std::vector<std::pair<int, int>> sizes;
  // The order of the images is part of the check: larger sizes first, and within one size 32 bits
  // before 8.
  for (const auto& image : icon->images) sizes.emplace_back(image.width, image.bits_per_pixel);
  EXPECT_EQ(sizes,
            (std::vector<std::pair<int, int>>{{48, 32}, {32, 32}, {32, 8}, {16, 32}, {16, 8}}));
}

TEST_F(DialogTest, FirstArrivalStartsOneJobAndShowsTheOpenFailureBox) {
  // No device on the bus: the job cannot open it.
  Open();
  Arrive(kUpgradePath);
  EXPECT_EQ(dlg_->Session().State().View().status, STATUS_OK);
  EXPECT_EQ(Text(IDC_STATUS), "Connected");
  EXPECT_EQ(Text(IDC_INFO), "Updating...Do not remove the controller!");
  EXPECT_EQ(State(IDC_PICTURE).image, Picture(IDB_CONNECTED));
  // This flag is a latch, not a sign that a thread is running: it stays set after a job has ended,
  // until the removal of an upgrade controller clears it. So the check holds however far the
  // worker has got.
  EXPECT_TRUE(dlg_->Workers().bJobActive.load());

  const auto box = win_.WaitForMessageBox();
  EXPECT_EQ(box.text, "Can't open device");
  EXPECT_EQ(box.caption, "Please check device");
  // The worker shows this box from its own thread and waits in it, so it has to be answered before
  // the job can be done.
  EXPECT_FALSE(box.from_ui_thread);
  win_.AnswerMessageBox();
  ASSERT_TRUE(JobsDone());
  Settle();
  // The box changes nothing else: the status is still the arrival's.
  EXPECT_EQ(Text(IDC_STATUS), "Connected");
  EXPECT_EQ(dlg_->Session().State().View().status, STATUS_OK);
  EXPECT_EQ(dlg_->Workers().Started(), 1);
  EXPECT_TRUE(State(IDC_PERCENT).visible);  // shown by the worker before it tried
}

TEST_F(DialogTest, SecondArrivalWhileLatchedOnlySetsTheStatus) {
  Open();
  Arrive(kUpgradePath);
  // Writes are counted because the label may be given the word it already shows, which comparing
  // texts could not reveal.
  const int texts = State(IDC_STATUS).set_text_count;
  // Another path with the same vendor and product ids. It passes the path test, so it is the latch
  // that keeps a second job from starting.
  Arrive(platform::hid::sim::MakePath(0x1D79, 0x05C5, "&MI_01#other"));
  EXPECT_EQ(State(IDC_STATUS).set_text_count, texts + 1);
  win_.WaitForMessageBox();
  win_.AnswerMessageBox();
  ASSERT_TRUE(JobsDone());
  EXPECT_EQ(dlg_->Workers().Started(), 1);
  EXPECT_EQ(win_.MessageBoxHistory().size(), 1u);
}

TEST_F(DialogTest, ForeignArrivalsShowThePictureOnlyAndTheirRemovalsDoNothing) {
  Open();
  // The last path shares the upgrade controller's vendor and differs by one in the product, 0x05C6
  // against 0x05C5, so matching the vendor is not enough.
  const std::string foreign[] = {
      platform::hid::sim::MakePath(0x0738, 0x2217, "mode-switch"),  // the mode-switch identity
      platform::hid::sim::MakePath(0x046D, 0xC077, "mouse"),
      platform::hid::sim::MakePath(0x1D79, 0x05C6, "other-product"),
  };
  for (const std::string& path : foreign) {
    SCOPED_TRACE(path);
    Arrive(path);
    EXPECT_EQ(State(IDC_PICTURE).image, Picture(IDB_CONNECTED));
    EXPECT_EQ(Text(IDC_STATUS), "No device");
    EXPECT_EQ(Text(IDC_INFO), kInstructions);
    EXPECT_FALSE(dlg_->Workers().bJobActive.load());
    Remove(path);
    // A foreign removal does not bring back the disconnected picture, so the connected one stays
    // for the rest of the loop.
    EXPECT_EQ(State(IDC_PICTURE).image, Picture(IDB_CONNECTED));
    EXPECT_EQ(dlg_->Session().State().View().status, STATUS_NONE);
  }
  // Events of other kinds and other device types are ignored too.
  win_.DeliverDeviceChange({pui::DeviceChange::kOther, true, kUpgradePath});
  // Here the kind is right and the device-type flag is false; the event before has it the other
  // way round. Both carry the matching path, so it cannot be the path that gets them ignored.
  win_.DeliverDeviceChange({pui::DeviceChange::kArrival, false, kUpgradePath});
  EXPECT_FALSE(dlg_->Workers().bJobActive.load());
  EXPECT_EQ(dlg_->Workers().Started(), 0);
  // Removing an upgrade controller brings a 2000 ms pause; no pause at all shows that the foreign
  // removals did not go that way.
  EXPECT_EQ(Sleeps(), 0);
}

TEST_F(DialogTest, PathTestIgnoresCaseAndFindsThePatternAnywhere) {
  Open();
  // The ids are in lower case here and in upper case in the removal below, where other text also
  // stands before them. The two paths differ as a whole, so a removal is judged by the ids and not
  // compared with the path that arrived.
  Arrive("\\\\?\\hid#vid_1d79&pid_05c5&mi_00#8&2a&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}");
  EXPECT_EQ(Text(IDC_STATUS), "Connected");
  win_.WaitForMessageBox();
  win_.AnswerMessageBox();
  ASSERT_TRUE(JobsDone());
  Remove("prefix\\\\?\\HID#VID_1D79&PID_05C5#x");
  EXPECT_EQ(Text(IDC_STATUS), "Disconnected");
}

TEST_F(DialogTest, UpgradeRunsToPassAndRemovalRestoresTheStartScreen) {
  Open();
  auto pad = Controller();
  pad->Plug();
  // Waits on the count of finished jobs, because the latch does not drop when a job ends.
  ASSERT_TRUE(Eventually([&] { return dlg_->Workers().Finished() == 1; }));
  Settle();
  // STATUS_OK is also the code after a plain arrival; what tells a finished upgrade apart is the
  // word PASS.
  EXPECT_EQ(dlg_->Session().State().View().status, STATUS_OK);
  EXPECT_EQ(Text(IDC_STATUS), "PASS");
  EXPECT_EQ(Text(IDC_INFO),
            "Firmware update is successful,you can unplug the controller and close this "
            "application.");
  EXPECT_EQ(Text(IDC_PERCENT), "Successful");
  EXPECT_TRUE(State(IDC_PERCENT).visible);
  EXPECT_EQ(Text(IDC_DEVICE_VERSION), "0807.0605");  // the version after the upgrade
  EXPECT_FALSE(dlg_->Session().IsOpen());
  EXPECT_TRUE(pad->Inspect([](const sim::ControllerModel& m) { return m.FileIsOKReceived(); }));
  // The bar takes its position from the session's state on a timer tick, so one is fired by hand
  // before the position is read.
  win_.FireTimer(PROGRESS_TIMER);
  EXPECT_EQ(State(IDC_PROGRESS).pos, 100);
  EXPECT_EQ(Text(IDC_PERCENT), "Successful");

  pad->Unplug();
  Settle();
  // The removal restores the picture and the instructions of the start screen but not its status
  // code, which was STATUS_NONE.
  EXPECT_EQ(dlg_->Session().State().View().status, STATUS_ERROR);
  EXPECT_EQ(Text(IDC_STATUS), "Disconnected");
  EXPECT_EQ(dlg_->Session().State().View().progress_text, "0%");
  EXPECT_FALSE(dlg_->Workers().bJobActive.load());
  const auto pauses = clock_.Pauses();
  // Calling back() on an empty list is undefined, so the test must stop here if no pause was
  // recorded.
  ASSERT_FALSE(pauses.empty());
  EXPECT_EQ(pauses.back().kind, platform::VirtualClock::Kind::kSleep);
  EXPECT_EQ(pauses.back().ms, 2000u);
  EXPECT_EQ(Text(IDC_INFO), kInstructions);
  EXPECT_EQ(State(IDC_PICTURE).image, Picture(IDB_DISCONNECTED));
  EXPECT_FALSE(State(IDC_PERCENT).visible);
  // The bar is not emptied by a removal.
  win_.FireTimer(PROGRESS_TIMER);
  EXPECT_EQ(State(IDC_PROGRESS).pos, 100);
  // The removal resets the progress text but not the number. The tick copies each on its own, so
  // the bar stays at 100 while the label reads 0%.
  EXPECT_EQ(Text(IDC_PERCENT), "0%");

  // The next attachment starts the next job.
  auto again = Controller();
  again->Plug();
  ASSERT_TRUE(Eventually([&] { return dlg_->Workers().Finished() == 2; }));
  Settle();
  EXPECT_EQ(Text(IDC_STATUS), "PASS");
  // Two jobs ran in this test, and at no moment were both running.
  EXPECT_EQ(dlg_->Workers().MostAtOnce(), 1);
}

TEST_F(DialogTest, FailedJobShowsFailAndNoSuccessTexts) {
  Open();
  sim::Faults faults;
  faults.fail_write_at = 40;  // a data packet
  auto pad = Controller(sim::Identity::kUpgrade, faults);
  pad->Plug();
  ASSERT_TRUE(Eventually([&] { return dlg_->Workers().Finished() == 1; }));
  Settle();
  EXPECT_EQ(dlg_->Session().State().View().status, STATUS_ERROR);
  EXPECT_EQ(Text(IDC_STATUS), "FAIL");
  // A failure changes the status word but leaves the text set by the arrival in the instructions
  // label.
  EXPECT_EQ(Text(IDC_INFO), "Updating...Do not remove the controller!");
  EXPECT_NE(dlg_->Session().State().View().progress_text, "Successful");
  EXPECT_FALSE(dlg_->Session().IsOpen());
}

TEST_F(DialogTest, ReadOnlyJobShowsTheVersionOrReadFail) {
  struct Case {
    sim::Faults faults;
    const char* version;
  };
  sim::Faults silent;  // never answers; the cable goes when the tool waits for a reply
  // Zero means silence from the very first write. A negative value means the fault is off, which
  // is what the loop below tests for.
  silent.silent_after_writes = 0;
  silent.when_starved = sim::Faults::Starved::kUnplug;
  Open();
  // First a whole upgrade, so the progress stands at 100 from it.
  auto first = Controller();
  first->Plug();
  ASSERT_TRUE(Eventually([&] { return dlg_->Workers().Finished() == 1; }));
  first->Unplug();
  Settle();
  // The read-only jobs are later expected to leave this 100 alone, so without it that check would
  // mean nothing.
  ASSERT_EQ(dlg_->Session().State().View().progress, 100);
  main_->GetDlgItem(IDC_READ_ONLY)->SetCheck(true);
  // The count of finished jobs runs on through the test and already includes the upgrade, so the
  // loop waits for 2 and then 3.
  int jobs = 1;
  for (const Case& c : {Case{{}, "0403.0201"}, Case{silent, "Read Fail"}}) {
    SCOPED_TRACE(c.version);
    auto pad = Controller(sim::Identity::kUpgrade, c.faults);
    pad->Plug();
    ++jobs;
    ASSERT_TRUE(Eventually([&] { return dlg_->Workers().Finished() == jobs; }));
    Settle();
    EXPECT_EQ(Text(IDC_DEVICE_VERSION), c.version);
    // In the other case the cable has gone during the job, so the arrival's word and the open
    // device cannot be expected.
    if (c.faults.silent_after_writes < 0) {
      EXPECT_EQ(Text(IDC_STATUS), "Connected");  // the status word keeps the arrival's
      EXPECT_TRUE(dlg_->Session().IsOpen());     // a read-only job leaves the device open
    }
    EXPECT_FALSE(State(IDC_PERCENT).visible);
    EXPECT_NE(Text(IDC_INFO),  // no success texts
              "Firmware update is successful,you can unplug the controller and close this "
              "application.");
    EXPECT_NE(dlg_->Session().State().View().progress_text, "Successful");
    EXPECT_EQ(dlg_->Session().State().View().progress, 100);
    pad->Unplug();
    Settle();
  }
}

TEST_F(DialogTest, ArrivalAfterModeSwitchJobReadsDownloadingOrPlugAgain) {
  struct Case {
    bool switch_sent;
    const char* text;
  };
  Open();
  for (const Case& c : {Case{true, "Downloading"}, Case{false, "Plug again"}}) {
    SCOPED_TRACE(c.text);
    // The state a mode-switch job leaves behind is set by hand. Both cases give STATUS_BUSY; the
    // sent flag alone picks the word, "Downloading" if the switch went out and "Plug again" if
    // not.
    dlg_->Session().State().SetActiveInterface(Interface::kSwitch);
    dlg_->Session().State().SetSwitchSent(c.switch_sent);
    dlg_->Workers().bJobActive = true;  // no job: only the status word is looked at here
    Arrive(kUpgradePath);
    EXPECT_EQ(dlg_->Session().State().View().status, STATUS_BUSY);
    EXPECT_EQ(Text(IDC_STATUS), c.text);
  }
}

TEST_F(DialogTest, ModeSwitchJobThenReturningControllerReadsDownloading) {
  Open();
  // The controller is attached under its mode-switch identity: no job starts by itself.
  auto pad = Controller(sim::Identity::kSwitch);
  pad->set_reenumerate(false);  // it comes back below, once the job has ended
  pad->Plug();
  Settle();
  EXPECT_EQ(dlg_->Workers().Started(), 0);
  // An upgrade-identity announcement starts a job, which finds only the mode-switch interface.
  Arrive(kUpgradePath);
  ASSERT_TRUE(Eventually([&] { return dlg_->Workers().Finished() == 1; }));
  Settle();
  EXPECT_TRUE(dlg_->Session().State().SwitchSent());
  EXPECT_EQ(dlg_->Session().State().ActiveInterface(), Interface::kSwitch);
  EXPECT_EQ(Text(IDC_STATUS), "Downloading");  // set by the job itself; no PASS or FAIL
  EXPECT_FALSE(dlg_->Session().IsOpen());
  // The controller returns under its upgrade identity while the latch is still set.
  pad->Unplug();
  Controller()->Plug();
  Settle();
  // The removal came under the mode-switch identity, which counts as foreign and resets nothing.
  // The active interface and the sent flag therefore survive, and this arrival reads as busy
  // rather than connected.
  EXPECT_EQ(dlg_->Session().State().View().status, STATUS_BUSY);
  EXPECT_EQ(Text(IDC_STATUS), "Downloading");
  EXPECT_EQ(dlg_->Workers().Started(), 1);  // still latched: no second job
}

TEST_F(DialogTest, StatusColoursFollowTheStatusCode) {
  Open();
  struct Case {
    std::int32_t status;
    pui::Colour text;
  };
  // Codes outside the four known ones, 4 and -1 here, fall back to the dark green of STATUS_NONE.
  for (const Case& c : {Case{STATUS_NONE, Rgb(0, 128, 0)}, Case{STATUS_OK, Rgb(0, 255, 0)},
                        Case{STATUS_ERROR, Rgb(255, 0, 0)}, Case{STATUS_BUSY, Rgb(255, 128, 0)},
                        Case{4, Rgb(0, 128, 0)}, Case{-1, Rgb(0, 128, 0)}}) {
    SCOPED_TRACE(c.status);
    // The word stays the same for every code, so the colour can only come from the code.
    dlg_->Session().State().SetStatus(c.status, "Connected");
    for (int id : {IDC_STATUS, IDC_PERCENT}) {
      pui::ControlColours colours{};
      // Runs the query on the window's thread and returns once it is done, so the captured
      // variable can be read right after.
      win_.Call([&] { colours = main_->QueryColours(id); });
      EXPECT_EQ(colours.text, c.text);
      EXPECT_TRUE(colours.background_set);
      EXPECT_EQ(colours.background, Rgb(28, 29, 34));
    }
  }
  struct Fixed {
    int id;
    // Empty means that the dialog sets no text colour for the control and leaves it its default.
    std::optional<pui::Colour> text;
  };
  // STATUS_OK gives bright green, which none of the fixed colours equals, so a label wrongly
  // following the status would show up.
  dlg_->Session().State().SetStatus(STATUS_OK, "Connected");
  for (const Fixed& f : {Fixed{IDC_TITLE, Rgb(50, 50, 100)}, Fixed{IDC_DONGLE, Rgb(21, 10, 245)},
                         Fixed{IDC_TOOL_VERSION, std::nullopt}, Fixed{IDC_INFO, std::nullopt}}) {
    SCOPED_TRACE(f.id);
    pui::ControlColours colours{};
    win_.Call([&] { colours = main_->QueryColours(f.id); });
    EXPECT_EQ(colours.text_set, f.text.has_value());
    if (f.text) {
      EXPECT_EQ(colours.text, *f.text);
    }
    EXPECT_FALSE(colours.background_set);
  }
}

TEST_F(DialogTest, TimerCopiesProgressEveryTickEvenWhileHidden) {
  Open();
  struct Tick {
    int value;
    const char* text;
  };
  for (const Tick& t : {Tick{0, "0%"}, Tick{37, "37%"}, Tick{99, "99%"}, Tick{100, "100%"}}) {
    dlg_->Session().State().SetProgress(t.value);
    dlg_->Session().State().SetProgressText(t.text);
    win_.FireTimer(PROGRESS_TIMER);
    EXPECT_EQ(State(IDC_PROGRESS).pos, t.value);
    EXPECT_EQ(Text(IDC_PERCENT), t.text);
    // The tick writes the label's text but does not show it; that is left to the worker.
    EXPECT_FALSE(State(IDC_PERCENT).visible);
  }
  // Other timer numbers copy nothing.
  dlg_->Session().State().SetProgress(12);
  // The last tick left 100 and "100%", so a copy made by the wrong timer would be visible as 12.
  dlg_->Session().State().SetProgressText("12%");
  win_.FireTimer(2);
  EXPECT_EQ(State(IDC_PROGRESS).pos, 100);
  EXPECT_EQ(Text(IDC_PERCENT), "100%");
}

TEST_F(DialogTest, BackgroundIsStretchedToClientWidthAndHeightPlusTen) {
  Open();
  // Both controls are made visible first, so that finding them hidden afterwards shows that
  // painting hides them.
  main_->GetDlgItem(IDC_IMAGE_PATH)->Show(true);
  main_->GetDlgItem(IDC_SELECT)->Show(true);
  std::vector<pui::headless::PaintOp> ops;
  win_.Call([&] { ops = main_->Paint(); });
  const pui::Rect client = main_->ClientRect();
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_EQ(ops[0].kind, pui::headless::PaintOp::Kind::kStretchBitmap);
  EXPECT_EQ(ops[0].bitmap, Picture(IDB_BACKGROUND));
  EXPECT_EQ(ops[0].dest, (pui::Rect{0, 0, client.Width(), client.Height() + 10}));
  EXPECT_FALSE(State(IDC_IMAGE_PATH).visible);
  EXPECT_FALSE(State(IDC_SELECT).visible);

  // Minimised: the icon, centred.
  win_.Call([&] {
    // The minimised state is set and taken back within one call on the window's thread, so no
    // other work there runs while it holds.
    main_->SetIconic(true);
    ops = main_->Paint();
    main_->SetIconic(false);
  });
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_EQ(ops[0].kind, pui::headless::PaintOp::Kind::kIcon);
  // The added 1 rounds an odd remainder up: a width of 667 gives 636 / 2 = 318, where 635 / 2
  // would give 317. An even remainder is unaffected: 666 gives 635 / 2 = 317.
  EXPECT_EQ(ops[0].dest.left, (client.Width() - 32 + 1) / 2);
  EXPECT_EQ(ops[0].dest.top, (client.Height() - 32 + 1) / 2);
}

TEST_F(DialogTest, AboutBoxOpensFromTheMenuCommandWithOrWithoutLowBits) {
  Open();
  // All three values become 0x0010 once the low four bits are dropped; 0x0020, sent after the
  // loop, does not.
  for (std::uint32_t command : {0x0010u, 0x0013u, 0x001Fu}) {
    SCOPED_TRACE(command);
    win_.SystemCommand(command);
    ASSERT_TRUE(Eventually([&] { return win_.OpenDialogs().size() == 2; }));
    auto* about = win_.Top();
    EXPECT_EQ(about->template_id(), IDD_ABOUTBOX);
    EXPECT_EQ(about->Caption(), "关于 VANTOR");
    // The controls come in the template's order, which the indexes below rely on.
    const auto controls = about->States();
    ASSERT_EQ(controls.size(), 4u);
    EXPECT_EQ(controls[0].kind, ControlKind::kIcon);
    EXPECT_EQ(controls[1].text, "VANTOR，1.0 版");
    EXPECT_FALSE(controls[2].text.empty());
    EXPECT_EQ(controls[3].id, pui::kIdOk);
    EXPECT_EQ(controls[3].text, "确定");
    // The main dialog goes on meanwhile: its timer still copies progress.
    dlg_->Session().State().SetProgress(55);
    win_.FireTimer(PROGRESS_TIMER);
    EXPECT_EQ(State(IDC_PROGRESS).pos, 55);
    // The click goes to the topmost dialog, so it closes the About box and leaves the main dialog
    // open.
    win_.Click(pui::kIdOk);
    ASSERT_TRUE(Eventually([&] { return win_.OpenDialogs().size() == 1; }));
  }
  // Another command does not open it.
  win_.SystemCommand(0x0020);
  // There is no event to wait for when nothing should happen, so pending work is let through
  // before the count is read.
  Settle();
  EXPECT_EQ(win_.OpenDialogs().size(), 1u);
  EXPECT_EQ(Text(IDC_INFO), kInstructions);
}

TEST_F(DialogTest, ChooserAcceptsOnlyTheBinExtension) {
  struct Case {
    std::optional<std::string> chosen;
    bool refused;
  };
  Open();
  std::string last_path;
  // What counts is the end of the whole path, in either case: a further ".bak" or a ".bin" in the
  // folder name alone is refused. The cancel comes last, so it has a stored path to leave
  // untouched.
  for (const Case& c :
       {Case{"/fw/image.bin", false}, Case{"/fw/IMAGE.BIN", false}, Case{"/fw/image.bIn", false},
        Case{"/fw/image.bin.bak", true}, Case{"/fw/image", true}, Case{"/fw.bin/image", true},
        Case{std::nullopt, false}}) {
    SCOPED_TRACE(c.chosen.value_or("(cancelled)"));
    win_.SetChooserAnswer(c.chosen);
    const std::size_t boxes = win_.MessageBoxHistory().size();
    // A refusal writes its message into the title, so the title is put back before each case;
    // otherwise one refusal would show through in the next.
    main_->GetDlgItem(IDC_TITLE)->SetText("Gamepad Upgrade Tool");
    win_.Click(IDC_SELECT);
    if (c.refused) {
      const auto box = win_.WaitForMessageBox();
      // The box has a space before the exclamation mark and the title label has none; the two
      // texts are checked separately.
      EXPECT_EQ(box.text, "You must select a Flash Programmer File !");
      EXPECT_EQ(box.caption, "HI, guy! Just do it! ->");
      EXPECT_TRUE(box.from_ui_thread);
      win_.AnswerMessageBox();
    }
    Settle();
    EXPECT_EQ(win_.MessageBoxHistory().size(), boxes + (c.refused ? 1 : 0));
    EXPECT_EQ(Text(IDC_TITLE),
              c.refused ? "You must select a Flash Programmer File!" : "Gamepad Upgrade Tool");
    if (c.chosen) last_path = *c.chosen;
    std::string stored;
    win_.Call([&] { stored = dlg_->image_path; });
    EXPECT_EQ(stored, last_path);  // kept even when refused; a cancel changes nothing
  }
  const auto requests = win_.ChooserHistory();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0].default_extension, "*.bin");
  EXPECT_EQ(requests[0].filter, "Flash Programmer File (*.bin)|*.bin||");
  EXPECT_EQ(requests[0].initial_path, "");
  // The second chooser starts from the path picked in the first case; the very first one had
  // nothing to start from.
  EXPECT_EQ(requests[1].initial_path, "/fw/image.bin");
}

// Clicks the two ids that Esc and Enter stand for instead of pressing the keys; how keys turn into
// ids is covered by the dialog rules tests.
TEST(DialogEnd, EscapeAndEnterEndTheDialog) {
  platform::VirtualClock clock;
  platform::ScopedClock scoped(clock);
  for (int key : {pui::kIdCancel, pui::kIdOk}) {
    SCOPED_TRACE(key);
    // Everything is built anew for each key. The dialog is declared last, so it is destroyed
    // before the window system and the bus it was given.
    platform::hid::sim::Bus bus;
    pui::headless::HeadlessBackend win;
    ui::CVANTORDlg dlg(win, bus, g_TestFirmwareImage.bytes);
    // Starts at 0, which is neither of the two ids, so a dialog that returned nothing could not
    // pass.
    int result = 0;
    win.Start([&] { result = dlg.DoModal(); });
    win.Click(key);
    // The window's thread writes the result, so it may be read only after that thread has been
    // joined.
    win.Join();
    EXPECT_EQ(result, key);
    EXPECT_EQ(dlg.status_label.load(), nullptr);  // nothing points into the gone window
  }
}

}  // namespace
}  // namespace vantor::test
