// The main dialog of the tool.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "device/job_runner.h"
#include "engine/job.h"
#include "platform/hid/hid.h"
#include "platform/ui/dialog.h"
#include "ui/job_dialog.h"
#include "ui/worker.h"

namespace vantor::ui {

class CVANTORDlg final : public platform::ui::DialogHandler, public JobDialog, public JobObserver {
 public:
  CVANTORDlg(platform::ui::Backend& ui, platform::hid::Backend& hid);
  CVANTORDlg(platform::ui::Backend& ui, platform::hid::Backend& hid, ImageView image);
  ~CVANTORDlg() override;

  // Runs the dialog until Enter, Esc or the close box. When it ends during a job, the job's
  // device I/O is cancelled and the worker is waited for before the window goes.
  int DoModal();

  // Handlers.
  bool OnInitDialog() override;
  void OnTimer(int id) override;
  void OnCtlColor(platform::ui::ControlColours& colours, int control_id,
                  platform::ui::ControlKind kind) override;
  bool OnPaint(platform::ui::PaintContext& pc) override;
  const platform::ui::Icon* OnQueryDragIcon() override;
  bool OnSysCommand(std::uint32_t command) override;
  bool OnCommand(int id) override;
  bool OnDeviceChange(const platform::ui::DeviceEvent& event) override;
  void OnBnClickedSelect();
  // One job on the calling thread, as the worker runs it; true when it ended with PASS.
  bool RunJob();

  // What the device layer uses.
  void ShowPicture(bool connected) override;
  void SetInfoText(std::string_view text) override;
  void ShowPercent(bool visible) override;
  void SetPercentText(std::string_view text) override;
  void SetDeviceVersionText(std::string_view text) override;
  bool ReadOnlyChecked() override;
  void ShowMessageBox(std::string_view text, std::string_view caption) override;
  device::JobSession& Session() override { return session_; }
  bool& ReadOnlyChoice() override { return m_bReadOnly; }
  WorkerChain& Workers() override { return workers_; }

  // What the job shows, put on the labels (sent to the user-interface thread).
  void OnStatusText(std::string_view text) override;
  void OnVersionText(std::string_view text) override;
  bool Send(std::function<void()> fn) override { return wnd_ && wnd_->Send(std::move(fn)); }

  platform::ui::Control* GetDlgItem(int id);
  platform::ui::Dialog* Window() { return wnd_.get(); }

  platform::ui::Control* m_pProgress = nullptr;
  bool m_bReadOnly = false;
  // The labels the job's texts go to (the status word, the device version) and the title;
  // set by the initialisation, cleared at the end.
  std::atomic<platform::ui::WindowHandle> status_label{nullptr};
  std::atomic<platform::ui::WindowHandle> version_label{nullptr};
  std::atomic<platform::ui::WindowHandle> title_label{nullptr};
  platform::ui::Control* m_PercentEdit = nullptr;
  std::string m_strMessage;
  const platform::ui::Icon* m_hIcon;
  platform::ui::FontDesc m_TitleFont;
  platform::ui::FontDesc status_font;
  platform::ui::FontDesc info_font;
  std::string image_path;  // user-interface thread only
  // The picture control (dialog item 1) and the instructions box, once the dialog is initialised.
  std::atomic<platform::ui::Control*> picture_ctrl{nullptr};
  std::atomic<platform::ui::Control*> info_edit{nullptr};

 private:
  platform::ui::Backend& ui_;
  platform::hid::Backend& hid_;
  // The dialog's jobs, one after another, with the device object; their clock is the one
  // current on the thread that made the dialog.
  device::JobSession session_;
  std::unique_ptr<platform::ui::Dialog> wnd_;
  // Declared last: destroyed first, so no worker outlives the members it uses.
  WorkerChain workers_;
};

class CAboutDlg final : public platform::ui::DialogHandler {
 public:
  explicit CAboutDlg(platform::ui::Backend& ui);
  int DoModal();

 private:
  platform::ui::Backend& ui_;
};

class CVANTORApp {
 public:
  CVANTORApp(platform::ui::Backend& ui, platform::hid::Backend& hid) : ui_(ui), hid_(hid) {}
  // Runs the main dialog to its end; false always (the application has no loop of its own).
  bool InitInstance();
  // What the main dialog ended with; -1 when its window could not be made.
  int DialogResult() const { return dialog_result_; }

 private:
  platform::ui::Backend& ui_;
  platform::hid::Backend& hid_;
  int dialog_result_ = 0;
};

}  // namespace vantor::ui
