/*
 * Runs the main window from creation to teardown and connects it to the job session and its worker
 * threads. DoModal makes the window, OnInitDialog fills it and registers the dialog as the
 * session's observer, and device events are passed on to the arrival code. Job texts come back
 * through the observer methods, while progress is polled by a timer. Teardown has a fixed order:
 * cancel the job, stop waiting on the window, join the workers, and only then clear the handles
 * and destroy the window.
 */
#include "ui/vantor_dlg.h"

#include "engine/job.h"
#include "ui/app_resources.h"
#include "ui/arrival.h"
#include "ui/artwork.h"
#include "ui/resource.h"

namespace vantor::ui {

using platform::ui::Colour;
using platform::ui::Control;
using platform::ui::FontDesc;
using platform::ui::Rgb;

namespace {
constexpr Colour kTitleText = Rgb(50, 50, 100);
constexpr Colour kDongleText = Rgb(21, 10, 245);
constexpr Colour kStatusBack = Rgb(28, 29, 34);
constexpr Colour kWhite = Rgb(255, 255, 255);

Colour StatusColour(std::int32_t status) {
  switch (status) {
    case STATUS_OK:
      return Rgb(0, 255, 0);
    case STATUS_ERROR:
      return Rgb(255, 0, 0);
    case STATUS_BUSY:
      return Rgb(255, 128, 0);
    default:
      return Rgb(0, 128, 0);
  }
}

// The dialog's jobs: any controller on the bus, on the clock of the thread that makes the dialog,
// into the process's debug output.
device::JobSetup DialogSetup(platform::hid::Backend& hid, ImageView image) {
  device::JobSetup setup;
  // Only the address is kept, so the HID backend must outlive the session made from this setup.
  setup.bus = &hid;
  setup.image = image;
  return setup;
}

// The size the window system gives icons.
constexpr int kIconSize = 32;
}  // namespace

CVANTORDlg::CVANTORDlg(platform::ui::Backend& ui, platform::hid::Backend& hid)
    : CVANTORDlg(ui, hid, g_FirmwareImage.bytes) {}

CVANTORDlg::CVANTORDlg(platform::ui::Backend& ui, platform::hid::Backend& hid, ImageView image)
    : m_hIcon(AppResources().IconById(IDR_MAINFRAME)),
      ui_(ui),
      hid_(hid),
      session_(DialogSetup(hid, image)) {}

// Covers a dialog destroyed without DoModal having run to its end, for instance after RunJob alone
// or an exception. After a normal DoModal the window is already gone and the chain has no thread
// left to join. BeginClosing must come before Join: a worker waiting for this thread to answer a
// Send would otherwise never end, and neither would the join.
CVANTORDlg::~CVANTORDlg() {
  session_.Cancel();
  if (wnd_) wnd_->BeginClosing();
  workers_.Join();
}

int CVANTORDlg::DoModal() {
  wnd_ = ui_.MakeDialog(kMainDialogTemplate, *this, AppResources(), nullptr);
  const int result = wnd_->DoModal();
  // The dialog has ended, maybe during a job. Cut the job's device I/O short, answer whatever
  // the worker sends from now on without waiting for the window, and wait for it to end before
  // anything it uses goes away.
  session_.Cancel();
  wnd_->BeginClosing();
  workers_.Join();
  // From here no worker is running, so the observer and the handles can be cleared without a job
  // text arriving halfway. The window goes last because the handles and control pointers refer to
  // its controls.
  session_.SetObserver(nullptr);
  status_label.store(nullptr);
  version_label.store(nullptr);
  title_label.store(nullptr);
  picture_ctrl.store(nullptr);
  info_edit.store(nullptr);
  session_.Close();
  wnd_.reset();
  return result;
}

Control* CVANTORDlg::GetDlgItem(int id) {
  return wnd_ ? wnd_->GetDlgItem(id) : nullptr;
}

// Uses wnd_ without a check, so it has to be called from within wnd_->DoModal(), after MakeDialog
// has returned and wnd_ is set.
bool CVANTORDlg::OnInitDialog() {
  // Data exchange: the instructions box and the percentage box.
  info_edit.store(GetDlgItem(IDC_INFO));
  m_PercentEdit = GetDlgItem(IDC_PERCENT);

  const std::string about = AppResources().StringById(IDS_ABOUTBOX);
  // An empty string resource leaves out both the separator and the About entry, and the entry is
  // added only when the separator was.
  if (!about.empty()) {
    if (wnd_->AppendSystemMenu(0, "")) wnd_->AppendSystemMenu(IDM_ABOUTBOX, about);
  }
  wnd_->SetIcon(m_hIcon, true);
  wnd_->SetIcon(m_hIcon, false);
  wnd_->SetCaption(TEXT_CAPTION);
  GetDlgItem(IDC_TOOL_VERSION)->SetText(TEXT_TOOL_VERSION);
  wnd_->ListenForDeviceChanges(hid_);

  m_TitleFont = FontDesc{std::string(FONT_TITLE_FACE), 0, 150, 400, false};
  GetDlgItem(IDC_TITLE)->SetFont(m_TitleFont, true);
  GetDlgItem(IDC_INFO)->SetFont(m_TitleFont, true);
  title_label.store(GetDlgItem(IDC_TITLE));
  GetDlgItem(IDC_DONGLE)->Show(false);
  platform::ui::SendSetText(title_label.load(), TEXT_TITLE);
  status_label.store(GetDlgItem(IDC_STATUS));

  status_font = FontDesc{std::string(FONT_STATUS_FACE), 20, 0, 900, true};
  info_font = FontDesc{std::string(FONT_INFO_FACE), 20, 0, 900, true};
  GetDlgItem(IDC_STATUS)->SetFont(status_font, false);
  GetDlgItem(IDC_PERCENT)->SetFont(status_font, false);
  GetDlgItem(IDC_INFO)->SetFont(info_font, false);

  picture_ctrl.store(GetDlgItem(IDC_PICTURE));
  m_pProgress = GetDlgItem(IDC_PROGRESS);
  m_pProgress->SetRange(0, 100);
  m_pProgress->SetPos(0);
  wnd_->SetTimer(PROGRESS_TIMER, PROGRESS_TIMER_MS);
  version_label.store(GetDlgItem(IDC_DEVICE_VERSION));
  // Registered only after status_label and version_label are stored, so the first text a job
  // reports already has a label to go to.
  session_.SetObserver(this);
  m_PercentEdit->SetBackgroundColour(BACKGROUND_COLOUR);

  info_edit.load()->SetText(InstructionsText());
  m_PercentEdit->SetDefaultTextColour(kWhite);
  info_edit.load()->SetDefaultTextColour(kWhite);
  GetDlgItem(IDC_PERCENT)->Show(false);
  return true;
}

// Progress is pulled from the session at each tick, not pushed by the worker. Bar and percentage
// come from one snapshot, so they show the same moment of the job.
void CVANTORDlg::OnTimer(int id) {
  if (id == PROGRESS_TIMER) {
    const JobView now = session_.Now();
    m_pProgress->SetPos(now.progress);
    GetDlgItem(IDC_PERCENT)->SetText(now.progress_text);
  }
}

void CVANTORDlg::OnCtlColor(platform::ui::ControlColours& colours, int control_id,
                            platform::ui::ControlKind) {
  if (control_id == IDC_TITLE) {
    colours.SetTextColor(kTitleText);
  } else if (control_id == IDC_DONGLE) {
    colours.SetTextColor(kDongleText);
  }
  // The colour is looked up at each repaint, so a status change shows once the control is next
  // drawn.
  if (control_id == IDC_STATUS || control_id == IDC_PERCENT) {
    colours.SetBkColor(kStatusBack);
    colours.SetTextColor(StatusColour(session_.Now().status));
  }
}

bool CVANTORDlg::OnPaint(platform::ui::PaintContext& pc) {
  const platform::ui::Rect client = pc.ClientRect();
  if (wnd_->IsIconic()) {
    // Centres the icon, rounding half a pixel up: a width of 35 gives (35 - 32 + 1) / 2 = 2, where
    // the exact margin is 1.5.
    const int x = (client.Width() - kIconSize + 1) / 2;
    const int y = (client.Height() - kIconSize + 1) / 2;
    if (m_hIcon) pc.PaintIcon(*m_hIcon, x, y);
    return true;
  }
  // Drawn ten pixels taller than the client area, so the lowest rows are cut off: a height of 300
  // stretches the bitmap to 310. Without the bitmap the rest of the paint still runs.
  if (const platform::ui::Bitmap* back = AppResources().BitmapById(IDB_BACKGROUND))
    pc.StretchBitmap(*back, 0, 0, client.Width(), client.Height() + 10);
  GetDlgItem(IDC_IMAGE_PATH)->Show(false);
  GetDlgItem(IDC_SELECT)->Show(false);
  return true;
}

const platform::ui::Icon* CVANTORDlg::OnQueryDragIcon() {
  return m_hIcon;
}

bool CVANTORDlg::OnSysCommand(std::uint32_t command) {
  // The low four bits of a system command are used by the window system itself, so they are masked
  // off: 0x0013 compares as 0x0010. IDM_ABOUTBOX must therefore have those bits clear, or it could
  // not match.
  if ((command & 0xFFF0u) == IDM_ABOUTBOX) {
    CAboutDlg about(ui_);
    about.DoModal();
    return true;
  }
  return false;
}

bool CVANTORDlg::OnCommand(int id) {
  if (id == IDC_SELECT) {
    OnBnClickedSelect();
    return true;
  }
  return false;
}

void CVANTORDlg::OnBnClickedSelect() {
  platform::ui::FileChooserRequest request{true, std::string(TEXT_FILE_DEFAULT_EXT), image_path,
                                           std::string(TEXT_FILE_FILTER)};
  const std::optional<std::string> chosen = wnd_->ChooseFile(request);
  // A cancelled chooser leaves image_path as it was, and that path is offered again the next time.
  if (!chosen) return;
  image_path = *chosen;
  std::string ext = platform::ui::FileExtension(*chosen);
  // Folds ASCII letters only, whatever the locale, so "BIN" compares as "bin". TEXT_FILE_EXT has
  // to be lower case for the comparison to work.
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (ext != TEXT_FILE_EXT) {
    wnd_->ShowMessageBox(TEXT_FILE_BOX, TEXT_FILE_BOX_CAPTION);
    m_strMessage = TEXT_FILE_TITLE;
    GetDlgItem(IDC_TITLE)->SetText(m_strMessage);
  }
}

bool CVANTORDlg::OnDeviceChange(const platform::ui::DeviceEvent& event) {
  // The qualifier is needed: inside the class the plain name finds this member, not the namespace
  // function.
  return ui::OnDeviceChange(*this, event);
}

bool CVANTORDlg::RunJob() {
  // Takes the removal count as it stands now, so a controller unplugged during the job is noticed
  // when the success text is due.
  return RunDialogJob(*this, workers_.Removals()).Passed();
}

void CVANTORDlg::OnStatusText(std::string_view text) {
  platform::ui::SendSetText(status_label.load(), text);
}

void CVANTORDlg::OnVersionText(std::string_view text) {
  platform::ui::SendSetText(version_label.load(), text);
}

void CVANTORDlg::ShowPicture(bool connected) {
  // Loaded once into a local, so the null test and the call use the same pointer even if the
  // member is cleared in between.
  if (Control* picture = picture_ctrl.load())
    picture->SetImage(AppResources().BitmapById(connected ? IDB_CONNECTED : IDB_DISCONNECTED));
}

void CVANTORDlg::SetInfoText(std::string_view text) {
  if (Control* c = GetDlgItem(IDC_INFO)) c->SetText(text);
}

void CVANTORDlg::ShowPercent(bool visible) {
  if (Control* c = GetDlgItem(IDC_PERCENT)) c->Show(visible);
}

void CVANTORDlg::SetPercentText(std::string_view text) {
  if (Control* c = GetDlgItem(IDC_PERCENT)) c->SetText(text);
}

void CVANTORDlg::SetDeviceVersionText(std::string_view text) {
  if (Control* c = GetDlgItem(IDC_DEVICE_VERSION)) c->SetText(text);
}

bool CVANTORDlg::ReadOnlyChecked() {
  Control* c = GetDlgItem(IDC_READ_ONLY);
  // A missing window or check box counts as unchecked, so the job is then not read-only.
  return c && c->GetCheck();
}

void CVANTORDlg::ShowMessageBox(std::string_view text, std::string_view caption) {
  wnd_->ShowMessageBox(text, caption);
}

// ---- About box ----------------------------------------------------------------------------

CAboutDlg::CAboutDlg(platform::ui::Backend& ui) : ui_(ui) {}

int CAboutDlg::DoModal() {
  auto wnd = ui_.MakeDialog(kAboutDialogTemplate, *this, AppResources(), nullptr);
  // Blocks until the box is closed; the window is owned by this call and destroyed on return.
  return wnd->DoModal();
}

// ---- application ----------------------------------------------------------------------------

bool CVANTORApp::InitInstance() {
  CVANTORDlg dlg(ui_, hid_);
  // The dialog ends with this function, so its result is copied to where DialogResult can still
  // read it.
  dialog_result_ = dlg.DoModal();
  return false;
}

}  // namespace vantor::ui
