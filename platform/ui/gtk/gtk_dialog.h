// The GTK window system's dialog and controls, shared by the files that implement them: the
// controls (gtk_control.cpp), their drawing (gtk_drawing.cpp), the dialog window and its signal
// handlers (gtk_dialog.cpp). Private to the backend.
#pragma once

#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/dialog_rules.h"
#include "platform/ui/dialog_scaffold.h"
#include "platform/ui/gtk/gtk_accessible.h"
#include "platform/ui/gtk/gtk_backend.h"
#include "platform/ui/gtk/gtk_fonts.h"

namespace vantor::platform::ui::gtk {

// Models a dialog window and its controls as two classes: the window owns the controls, and a
// control keeps a reference back to its window. Control setters and getters wrap their work in a
// lambda that RunOnUiThread hands to DialogWindow::Send, and from there to the backend's queue. A
// setter stores the new state and then usually queues a redraw, so the drawing code picks the
// state up later. Widget pointers start null, and state set before a widget exists is kept in the
// fields. Backend, template, handler and resources are held by reference and must outlive the
// dialog.
class DialogWindow;

// ---- controls ---------------------------------------------------------------------------------

class GtkControl final : public Control {
 public:
  GtkControl(DialogWindow& dialog, const ControlTemplate& t) : dialog_(dialog), t_(t) {
    text_ = std::string(t.text);
    visible_ = (t.style & kStyleVisible) != 0;
  }
  ~GtkControl() override {
    if (font_) pango_font_description_free(font_);
  }

  int Id() const override { return t_.id; }
  ControlKind Kind() const override { return t_.kind; }

  void SetText(std::string_view text) override {
    // The lambda carries its own copy of the text, so it does not depend on the storage behind the
    // caller's view.
    RunOnUiThread([this, s = std::string(text)] {
      text_ = s;
      if (t_.kind == ControlKind::kEdit) gtk_entry_set_text(GTK_ENTRY(widget_), text_.c_str());
      if (t_.kind == ControlKind::kButton || t_.kind == ControlKind::kCheckBox)
        gtk_button_set_label(GTK_BUTTON(widget_), text_.c_str());
      // The widget is given the text as drawn, while text_ keeps the original with its carriage
      // returns and mnemonic marks for GetText.
      if (widget_) SetDrawnText(widget_, ShownText());
      Redraw();
    });
  }
  std::string GetText() override {
    std::string out;
    // Capturing `out` by reference works because the caller waits for the lambda. If the queue
    // does not run it, the result is an empty string.
    RunOnUiThread([&] {
      // The user can type into an edit box, so the entry holds the current text and text_ is
      // refreshed from it first.
      if (t_.kind == ControlKind::kEdit) text_ = gtk_entry_get_text(GTK_ENTRY(widget_));
      out = text_;
    });
    return out;
  }
  void Show(bool visible) override {
    RunOnUiThread([this, visible] {
      if (visible == visible_) return;
      visible_ = visible;
      if (visible)
        gtk_widget_show(widget_);
      else
        gtk_widget_hide(widget_);
    });
  }
  bool IsVisible() override {
    bool v = false;
    RunOnUiThread([&] { v = visible_; });
    return v;
  }
  void SetFont(const FontDesc& font, bool redraw) override {
    RunOnUiThread([this, font, redraw] {
      // The control owns its font description, so the old one is freed before it is replaced.
      // DrawText reads font_ at each draw; with `redraw` false the new font shows at the next
      // repaint.
      if (font_) pango_font_description_free(font_);
      font_ = MakeFont(font);
      if (redraw) Redraw();
    });
  }
  void SetImage(const Bitmap* bitmap) override {
    RunOnUiThread([this, bitmap] {
      // Only the pointer is kept, so the bitmap must outlive its use here. Null makes a picture
      // control draw nothing.
      image_ = bitmap;
      Redraw();
    });
  }
  void SetRange(int low, int high) override {
    RunOnUiThread([this, low, high] {
      low_ = low;
      high_ = high;
      if (widget_) SetDrawnValue(widget_, low_, high_, pos_);
      Redraw();
    });
  }
  void SetPos(int pos) override {
    RunOnUiThread([this, pos] {
      // Out-of-range positions are pulled to the nearest end: with the initial range of 0 to 100,
      // 130 becomes 100 and -5 becomes 0. An unchanged result returns early and costs no redraw.
      const int p = std::clamp(pos, low_, high_);
      if (p == pos_) return;
      pos_ = p;
      if (widget_) SetDrawnValue(widget_, low_, high_, pos_);
      Redraw();
    });
  }
  bool GetCheck() override {
    bool c = false;
    RunOnUiThread([&] {
      if (t_.kind == ControlKind::kCheckBox)
        c = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widget_)) != 0;
    });
    return c;
  }
  void SetCheck(bool checked) override {
    RunOnUiThread([this, checked] {
      if (t_.kind == ControlKind::kCheckBox)
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(widget_), checked);
    });
  }
  void SetBackgroundColour(Colour colour) override {
    RunOnUiThread([this, colour] {
      background_ = colour;
      Redraw();
    });
  }
  void SetDefaultTextColour(Colour colour) override {
    RunOnUiThread([this, colour] {
      text_colour_ = colour;
      Redraw();
    });
  }
  void SetAccessibleName(std::string_view name) override;
  void Move(int x, int y, int cx, int cy) override;

  void Create(GtkWidget* fixed, int bx, int by, const Resources& res);
  gboolean Draw(cairo_t* cr);
  GtkWidget* widget() const { return widget_; }

 private:
  // Carries `f` out on the user-interface thread; from another thread the caller waits.
  template <class F>
  void RunOnUiThread(F f);
  void Redraw() {
    // This only marks the widget for repainting; Draw runs later from the main loop, so several
    // setters in a row can share one repaint.
    if (widget_) gtk_widget_queue_draw(widget_);
  }
  void DrawText(cairo_t* cr, int w, int h, Colour colour);
  // The size the control takes for a template rectangle of `w` × `h` pixels (a picture of its
  // own size, an icon).
  void OwnSize(int& w, int& h) const;
  // The text as drawn: without carriage returns, and without the mnemonic marks of a label.
  std::string ShownText() const;

  DialogWindow& dialog_;
  const ControlTemplate& t_;
  GtkWidget* widget_ = nullptr;
  std::string text_;
  bool visible_;
  // Owned by the control; null means the text is drawn in the dialog's font.
  PangoFontDescription* font_ = nullptr;
  const Bitmap* image_ = nullptr;
  const Icon* icon_ = nullptr;
  int low_ = 0, high_ = 100, pos_ = 0;
  // Left unset, a rich text box gets no background fill, and its text falls back to the default
  // colour.
  std::optional<Colour> background_;
  std::optional<Colour> text_colour_;
  std::string accessible_name_;
};

// ---- dialog -----------------------------------------------------------------------------------

class DialogWindow final : public Dialog {
 public:
  DialogWindow(GtkBackend& backend, const DialogTemplate& tmpl, DialogHandler& handler,
               const Resources& resources)
      : backend_(backend), t_(tmpl), handler_(handler), res_(resources) {}

  ~DialogWindow() override {
    // The order matters: timers are removed before the window they could act on goes, and the
    // window is destroyed while the control objects still exist. The dialog font goes last because
    // controls without a font of their own borrow it. Each id in timers_ must still name a live
    // source, or GLib logs an error.
    lifetime_.End();
    for (guint id : timers_) g_source_remove(id);
    if (window_) gtk_widget_destroy(window_);
    controls_.clear();
    if (font_) pango_font_description_free(font_);
  }

  int DoModal() override;
  void EndDialog(int result) override {
    // The result and the ended flag are stored before the loop is told to quit, so they are in
    // place once it returns. With no loop running, ended_ still records the request. Quitting does
    // not unwind the caller: EndDialog returns normally.
    result_ = result;
    ended_ = true;
    // A message box open over this dialog goes with it.
    if (box_) gtk_dialog_response(GTK_DIALOG(box_), GTK_RESPONSE_OK);
    if (loop_) g_main_loop_quit(loop_);
  }
  Control* GetDlgItem(int id) override { return FindControl(controls_, id); }
  void SetCaption(std::string_view caption) override {
    Send([this, s = std::string(caption)] {
      caption_ = s;
      if (window_) gtk_window_set_title(GTK_WINDOW(window_), caption_.c_str());
    });
  }
  std::string Caption() override {
    std::string out;
    Send([&] { out = caption_; });
    return out;
  }
  void SetIcon(const Icon* icon, bool big) override;
  bool AppendSystemMenu(std::uint32_t id, std::string_view text) override;
  void SetTimer(int id, int period_ms) override;
  void Invalidate() override {
    Send([this] {
      if (fixed_) gtk_widget_queue_draw(fixed_);
    });
  }
  bool IsIconic() override { return iconic_; }
  void ListenForDeviceChanges(hid::Backend& backend) override;
  int ShowMessageBox(std::string_view text, std::string_view caption) override;
  int AskTwoWays(std::string_view text, std::string_view caption, std::string_view first,
                 std::string_view second) override;
  void RequestAttention() override;
  void PlayCue(Cue cue) override;
  std::string ShowFolder(const std::string& folder) override;
  std::optional<std::string> ChooseFile(const FileChooserRequest& request) override;
  // The single way onto the user-interface thread for the dialog and its controls; it passes on
  // the queue's own success value.
  bool Send(std::function<void()> fn) override { return backend_.queue_.Send(std::move(fn)); }
  void BeginClosing() override { backend_.queue_.BeginClosing(); }

  DialogHandler& handler() { return handler_; }
  GtkBackend& backend() { return backend_; }
  GtkWidget* fixed() const { return fixed_; }
  bool HasMessageBox() const { return box_ != nullptr; }
  Rect client() const { return client_; }

  static gboolean OnDrawClient(GtkWidget*, cairo_t* cr, gpointer self);
  static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean OnKey(GtkWidget*, GdkEventKey* ev, gpointer self);
  static gboolean OnButton(GtkWidget*, GdkEventButton* ev, gpointer self);
  static gboolean OnState(GtkWidget*, GdkEventWindowState* ev, gpointer self);
  static void OnResize(GtkWidget*, GdkRectangle* allocation, gpointer self);
  // Resizes the window so that its client area is `width` × `height` pixels (resizable only).
  bool Resize(int width, int height) {
    if (!t_.resizable || !window_) return false;
    // This is a request to the window system; the granted size arrives later as a new allocation
    // and can differ.
    gtk_window_resize(GTK_WINDOW(window_), width, height);
    return true;
  }
  int base_x() const { return bx_; }
  int base_y() const { return by_; }

 private:
  void MeasureDialogFont(int& bx, int& by);
  void PlaceAtTemplatePosition(DialogWindow* owner, int bx, int by);

  GtkBackend& backend_;
  const DialogTemplate& t_;
  DialogHandler& handler_;
  const Resources& res_;
  GtkWidget* window_ = nullptr;
  GtkWidget* fixed_ = nullptr;
  GtkWidget* menu_ = nullptr;
  GtkWidget* box_ = nullptr;
  GMainLoop* loop_ = nullptr;
  PangoFontDescription* font_ = nullptr;
  // Held through unique_ptr so that a control's address, as handed out by GetDlgItem, stays the
  // same when the vector grows.
  std::vector<std::unique_ptr<GtkControl>> controls_;
  std::vector<guint> timers_;
  std::string caption_;
  Rect client_;
  int bx_ = kFallbackBaseX, by_ = kFallbackBaseY;
  bool size_pending_ = false;  // a resize waits to reach the handler
  int result_ = -1;
  bool ended_ = false;
  bool iconic_ = false;
  // Cleared by the first OnDrawClient, so the backend's first-frame callback is scheduled at most
  // once per dialog.
  bool first_frame_ = true;
  const Icon* big_icon_ = nullptr;
  const Icon* small_icon_ = nullptr;
  DialogLifetime lifetime_;
  // The controls' drawing code reads the private font_ and backend_ directly.
  friend class GtkControl;
};

// Defined down here because the body needs the complete DialogWindow. Send takes a std::function,
// so `f` must be copyable: a lambda that captures a unique_ptr by move does not compile.
template <class F>
void GtkControl::RunOnUiThread(F f) {
  dialog_.Send(std::move(f));
}

}  // namespace vantor::platform::ui::gtk
