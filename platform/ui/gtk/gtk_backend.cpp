#include "platform/ui/gtk/gtk_backend.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/ui/dialog_rules.h"
#include "platform/ui/gtk/gtk_accessible.h"
#include "platform/ui/gtk/gtk_fonts.h"

namespace vantor::platform::ui::gtk {

namespace {

// System colours the drawing needs beyond the shared defaults (dialog_rules.h): those of current
// Windows, so the window looks the same on every system.
constexpr Colour kHighlightColour = Rgb(0, 120, 215);      // selection; progress bar fill
constexpr Colour kWindowFrameColour = Rgb(100, 100, 100);  // the thin border of a window

void SetSource(cairo_t* cr, Colour c) {
  cairo_set_source_rgb(cr, RedOf(c) / 255.0, GreenOf(c) / 255.0, BlueOf(c) / 255.0);
}

cairo_surface_t* SurfaceOf(const Bitmap& b) {
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, b.width);
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, b.width, b.height);
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  for (int y = 0; y < b.height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < b.width; ++x) {
      std::uint32_t p = b.At(x, y);
      if (b.bits_per_pixel != 32) p |= 0xFF000000u;
      // Premultiply for cairo.
      const std::uint32_t a = p >> 24;
      if (a != 0xFF) {
        const std::uint32_t r = ((p >> 16) & 0xFF) * a / 255, g = ((p >> 8) & 0xFF) * a / 255,
                            bl = (p & 0xFF) * a / 255;
        p = (a << 24) | (r << 16) | (g << 8) | bl;
      }
      row[x] = p;
    }
  }
  cairo_surface_mark_dirty(s);
  return s;
}

// Pictures are turned into cairo surfaces once and kept for the life of the process. On a
// target with more pixels to the unit (GDK_SCALE=2), a picture that can be redrawn is drawn at
// the target's scale: same size in units, sharp in pixels.
cairo_surface_t* CachedSurface(const Bitmap& b, cairo_t* target = nullptr) {
  double scale = 1, unused = 1;
  if (target) cairo_surface_get_device_scale(cairo_get_target(target), &scale, &unused);
  if (scale <= 1 || !b.redraw) scale = 1;
  static std::mutex mutex;
  static std::map<std::pair<const Bitmap*, double>, cairo_surface_t*> cache;
  std::lock_guard lock(mutex);
  auto& s = cache[{&b, scale}];
  if (!s && scale == 1) s = SurfaceOf(b);
  if (!s) {
    s = SurfaceOf(b.redraw(scale));
    cairo_surface_set_device_scale(s, scale, scale);
  }
  return s;
}

// Lets a push button take exactly the size its template gives it.
GtkCssProvider* TemplateSizedButtonCss() {
  static GtkCssProvider* css = [] {
    GtkCssProvider* p = gtk_css_provider_new();
    gtk_css_provider_load_from_data(p, "button { min-height: 0; min-width: 0; padding: 0 4px; }",
                                    -1, nullptr);
    return p;
  }();
  return css;
}

class CairoPaint final : public PaintContext {
 public:
  CairoPaint(cairo_t* cr, Rect client) : cr_(cr), client_(client) {}
  Rect ClientRect() const override { return client_; }
  void StretchBitmap(const Bitmap& bitmap, int x, int y, int w, int h) override {
    if (bitmap.width <= 0 || bitmap.height <= 0) return;
    if (bitmap.pixels.empty()) {
      // One colour stretched is that colour over the whole rectangle.
      cairo_save(cr_);
      const std::uint32_t p = bitmap.solid.value_or(0);
      cairo_set_source_rgb(cr_, ((p >> 16) & 0xFF) / 255.0, ((p >> 8) & 0xFF) / 255.0,
                           (p & 0xFF) / 255.0);
      cairo_rectangle(cr_, x, y, w, h);
      cairo_fill(cr_);
      cairo_restore(cr_);
      return;
    }
    cairo_save(cr_);
    cairo_rectangle(cr_, x, y, w, h);
    cairo_clip(cr_);
    cairo_translate(cr_, x, y);
    cairo_scale(cr_, static_cast<double>(w) / bitmap.width, static_cast<double>(h) / bitmap.height);
    cairo_set_source_surface(cr_, CachedSurface(bitmap, cr_), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_NEAREST);
    cairo_paint(cr_);
    cairo_restore(cr_);
  }
  void PaintIcon(const Icon& icon, int x, int y) override {
    if (const Bitmap* b = icon.Best(32)) {
      cairo_set_source_surface(cr_, CachedSurface(*b, cr_), x, y);
      cairo_paint(cr_);
    }
  }

 private:
  cairo_t* cr_;
  Rect client_;
};

}  // namespace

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
    Apply([this, s = std::string(text)] {
      text_ = s;
      if (t_.kind == ControlKind::kEdit) gtk_entry_set_text(GTK_ENTRY(widget_), text_.c_str());
      if (t_.kind == ControlKind::kButton || t_.kind == ControlKind::kCheckBox)
        gtk_button_set_label(GTK_BUTTON(widget_), text_.c_str());
      if (widget_) SetDrawnText(widget_, ShownText());
      Redraw();
    });
  }
  std::string GetText() override {
    std::string out;
    Apply([&] {
      if (t_.kind == ControlKind::kEdit) text_ = gtk_entry_get_text(GTK_ENTRY(widget_));
      out = text_;
    });
    return out;
  }
  void Show(bool visible) override {
    Apply([this, visible] {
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
    Apply([&] { v = visible_; });
    return v;
  }
  void SetFont(const FontDesc& font, bool redraw) override {
    Apply([this, font, redraw] {
      if (font_) pango_font_description_free(font_);
      font_ = MakeFont(font);
      if (redraw) Redraw();
    });
  }
  void SetImage(const Bitmap* bitmap) override {
    Apply([this, bitmap] {
      image_ = bitmap;
      Redraw();
    });
  }
  void SetRange(int low, int high) override {
    Apply([this, low, high] {
      low_ = low;
      high_ = high;
      if (widget_) SetDrawnValue(widget_, low_, high_, pos_);
      Redraw();
    });
  }
  void SetPos(int pos) override {
    Apply([this, pos] {
      const int p = std::clamp(pos, low_, high_);
      if (p == pos_) return;
      pos_ = p;
      if (widget_) SetDrawnValue(widget_, low_, high_, pos_);
      Redraw();
    });
  }
  bool GetCheck() override {
    bool c = false;
    Apply([&] {
      if (t_.kind == ControlKind::kCheckBox)
        c = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widget_)) != 0;
    });
    return c;
  }
  void SetCheck(bool checked) override {
    Apply([this, checked] {
      if (t_.kind == ControlKind::kCheckBox)
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(widget_), checked);
    });
  }
  void SetBackgroundColour(Colour colour) override {
    Apply([this, colour] {
      background_ = colour;
      Redraw();
    });
  }
  void SetDefaultTextColour(Colour colour) override {
    Apply([this, colour] {
      text_colour_ = colour;
      Redraw();
    });
  }

  void Create(GtkWidget* fixed, int bx, int by, const Resources& res);
  gboolean Draw(cairo_t* cr);
  GtkWidget* widget() const { return widget_; }

 private:
  template <class F>
  void Apply(F f);
  void Redraw() {
    if (widget_) gtk_widget_queue_draw(widget_);
  }
  void DrawText(cairo_t* cr, int w, int h, Colour colour);
  // The text as drawn: without carriage returns, and without the mnemonic marks of a label.
  std::string ShownText() const;

  DialogWindow& dialog_;
  const ControlTemplate& t_;
  GtkWidget* widget_ = nullptr;
  std::string text_;
  bool visible_;
  PangoFontDescription* font_ = nullptr;
  const Bitmap* image_ = nullptr;
  const Icon* icon_ = nullptr;
  int low_ = 0, high_ = 100, pos_ = 0;
  std::optional<Colour> background_;
  std::optional<Colour> text_colour_;
};

// ---- dialog -----------------------------------------------------------------------------------

class DialogWindow final : public Dialog {
 public:
  DialogWindow(GtkBackend& backend, const DialogTemplate& tmpl, DialogHandler& handler,
               const Resources& resources)
      : backend_(backend), t_(tmpl), handler_(handler), res_(resources) {}

  ~DialogWindow() override {
    alive_->store(false);
    watch_.reset();
    for (guint id : timers_) g_source_remove(id);
    if (window_) gtk_widget_destroy(window_);
    controls_.clear();
    if (font_) pango_font_description_free(font_);
  }

  int DoModal() override;
  void EndDialog(int result) override {
    result_ = result;
    ended_ = true;
    // A message box open over this dialog goes with it.
    if (box_) gtk_dialog_response(GTK_DIALOG(box_), GTK_RESPONSE_OK);
    if (loop_) g_main_loop_quit(loop_);
  }
  Control* GetDlgItem(int id) override {
    for (auto& c : controls_)
      if (c->Id() == id) return c.get();
    return nullptr;
  }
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
  std::optional<std::string> ChooseFile(const FileChooserRequest& request) override;
  bool Send(std::function<void()> fn) override { return backend_.queue_.Send(std::move(fn)); }
  void BeginClosing() override { backend_.queue_.BeginClosing(); }

  DialogHandler& handler() { return handler_; }
  GtkBackend& backend() { return backend_; }
  GtkWidget* fixed() const { return fixed_; }
  Rect client() const { return client_; }

  static gboolean OnDrawClient(GtkWidget*, cairo_t* cr, gpointer self);
  static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean OnKey(GtkWidget*, GdkEventKey* ev, gpointer self);
  static gboolean OnButton(GtkWidget*, GdkEventButton* ev, gpointer self);
  static gboolean OnState(GtkWidget*, GdkEventWindowState* ev, gpointer self);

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
  std::vector<std::unique_ptr<GtkControl>> controls_;
  std::vector<guint> timers_;
  std::string caption_;
  Rect client_;
  int result_ = -1;
  bool ended_ = false;
  bool iconic_ = false;
  bool first_frame_ = true;
  const Icon* big_icon_ = nullptr;
  const Icon* small_icon_ = nullptr;
  std::unique_ptr<hid::Watch> watch_;
  std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
  friend class GtkControl;
};

template <class F>
void GtkControl::Apply(F f) {
  dialog_.Send(std::move(f));
}

void GtkControl::Create(GtkWidget* fixed, int bx, int by, const Resources& res) {
  const Rect r = ControlRect(t_, bx, by);
  const int x = r.left, y = r.top;
  int w = r.Width(), h = r.Height();
  switch (t_.kind) {
    case ControlKind::kEdit:
      widget_ = gtk_entry_new();
      gtk_entry_set_text(GTK_ENTRY(widget_), text_.c_str());
      gtk_entry_set_has_frame(GTK_ENTRY(widget_), (t_.style & kStyleBorder) != 0);
      break;
    case ControlKind::kButton:
      widget_ = gtk_button_new_with_label(text_.c_str());
      g_signal_connect(widget_, "clicked", G_CALLBACK(+[](GtkButton*, gpointer p) {
                         auto* c = static_cast<GtkControl*>(p);
                         RunButtonCommand(c->dialog_, c->dialog_.handler(), c->Id());
                       }),
                       this);
      gtk_widget_set_can_focus(widget_, (t_.style & kStyleTabStop) != 0);
      // The theme's minimum size and padding would make the button taller than its template.
      gtk_style_context_add_provider(gtk_widget_get_style_context(widget_),
                                     GTK_STYLE_PROVIDER(TemplateSizedButtonCss()),
                                     GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
      break;
    case ControlKind::kCheckBox:
      widget_ = gtk_check_button_new_with_label(text_.c_str());
      break;
    case ControlKind::kPicture:
      image_ = res.BitmapById(t_.image);
      if ((t_.style & kStyleRealSize) && image_) {
        w = image_->width;
        h = image_->height;
      }
      widget_ = NewDrawnControl(ATK_ROLE_IMAGE, false);
      break;
    case ControlKind::kIcon:
      icon_ = res.IconById(t_.image);
      w = h = 32;
      widget_ = NewDrawnControl(ATK_ROLE_IMAGE, false);
      break;
    case ControlKind::kProgress:
      widget_ = NewDrawnControl(ATK_ROLE_PROGRESS_BAR, false);
      SetDrawnValue(widget_, low_, high_, pos_);
      break;
    case ControlKind::kRichText:
      // A read-only rich text box is a text object that cannot be edited.
      widget_ = NewDrawnControl(ATK_ROLE_TEXT, (t_.style & kStyleMultiline) != 0);
      SetDrawnText(widget_, ShownText());
      break;
    default:
      widget_ = NewDrawnControl(ATK_ROLE_LABEL, (t_.style & kStyleMultiline) != 0);
      SetDrawnText(widget_, ShownText());
      break;
  }
  if (GTK_IS_DRAWING_AREA(widget_))
    g_signal_connect(widget_, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer p) {
                       return static_cast<GtkControl*>(p)->Draw(cr);
                     }),
                     this);
  gtk_widget_set_size_request(widget_, w, h);
  gtk_fixed_put(GTK_FIXED(fixed), widget_, x, y);
  if (visible_) gtk_widget_show(widget_);
}

std::string GtkControl::ShownText() const {
  std::string text = text_;
  // Line breaks arrive as CR LF.
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  if (t_.kind == ControlKind::kStatic && !(t_.style & kStyleNoPrefix)) {
    text.erase(std::remove(text.begin(), text.end(), '&'), text.end());
  }
  return text;
}

void GtkControl::DrawText(cairo_t* cr, int w, int h, Colour colour) {
  const std::string text = ShownText();
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* fd = font_ ? font_ : dialog_.font_;
  if (fd) pango_layout_set_font_description(layout, fd);
  pango_layout_set_text(layout, text.c_str(), -1);
  const bool multiline = (t_.style & kStyleMultiline) != 0;
  if (multiline) {
    pango_layout_set_width(layout, w * PANGO_SCALE);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  }
  const bool center = (t_.style & kStyleCenter) != 0;
  int tw = 0, th = 0;
  pango_layout_get_pixel_size(layout, &tw, &th);
  double tx = 0, ty = 0;
  if (center) {
    if (multiline)
      pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
    else
      tx = (w - tw) / 2.0;
  }
  if (t_.style & kStyleCenterImage) ty = (h - th) / 2.0;
  cairo_save(cr);
  cairo_rectangle(cr, 0, 0, w, h);
  cairo_clip(cr);
  SetSource(cr, colour);
  cairo_move_to(cr, tx, ty);
  pango_cairo_show_layout(cr, layout);
  cairo_restore(cr);
  g_object_unref(layout);
}

gboolean GtkControl::Draw(cairo_t* cr) {
  const int w = gtk_widget_get_allocated_width(widget_);
  const int h = gtk_widget_get_allocated_height(widget_);
  switch (t_.kind) {
    case ControlKind::kPicture:
      if (image_) {
        cairo_set_source_surface(cr, CachedSurface(*image_, cr), 0, 0);
        cairo_paint(cr);
      }
      break;
    case ControlKind::kIcon:
      if (icon_) {
        if (const Bitmap* b = icon_->Best(32)) {
          cairo_set_source_surface(cr, CachedSurface(*b, cr), 0, 0);
          cairo_paint(cr);
        }
      }
      break;
    case ControlKind::kProgress: {
      // The classic, unthemed bar: the thin border of the window (one pixel in the frame
      // colour), the face colour inside it, and one smooth fill in the highlight colour that
      // keeps a one-pixel margin of face colour all round.
      SetSource(cr, kDefaultFaceColour);
      cairo_paint(cr);
      const int edge = (t_.style & kStyleBorder) ? 1 : 0;
      if (edge) {
        SetSource(cr, kWindowFrameColour);
        cairo_set_line_width(cr, 1);
        cairo_rectangle(cr, 0.5, 0.5, w - 1, h - 1);
        cairo_stroke(cr);
      }
      const int inner_x = edge + 1, inner_y = edge + 1;
      const int inner_w = std::max(0, w - 2 * inner_x), inner_h = std::max(0, h - 2 * inner_y);
      const int span = std::max(1, high_ - low_);
      const int fill = static_cast<int>(static_cast<long long>(inner_w) * (pos_ - low_) / span);
      if (fill > 0 && inner_h > 0) {
        SetSource(cr, kHighlightColour);
        cairo_rectangle(cr, inner_x, inner_y, fill, inner_h);
        cairo_fill(cr);
      }
      if (dialog_.backend_.progress_drawn_) dialog_.backend_.progress_drawn_(pos_);
      break;
    }
    case ControlKind::kRichText: {
      // A rich text box takes its colours from its own settings.
      if (background_ && !(t_.style & kStyleTransparent)) {
        SetSource(cr, *background_);
        cairo_paint(cr);
      }
      DrawText(cr, w, h, text_colour_.value_or(kDefaultTextColour));
      break;
    }
    default: {
      // Labels ask the dialog for their colours each time they are drawn.
      ControlColours colours = DefaultControlColours();
      dialog_.handler().OnCtlColor(colours, t_.id, t_.kind);
      if (!(t_.style & kStyleTransparent)) {
        SetSource(cr, colours.background);
        cairo_paint(cr);
      }
      DrawText(cr, w, h, colours.text);
      break;
    }
  }
  return FALSE;
}

void DialogWindow::MeasureDialogFont(int& bx, int& by) {
  PangoContext* pc = gtk_widget_get_pango_context(window_);
  font_ = MakeFont(FontDesc{std::string(t_.font_face), 0, t_.font_points * 10, 400, false});
  PangoLayout* layout = pango_layout_new(pc);
  pango_layout_set_font_description(layout, font_);
  pango_layout_set_text(layout, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", -1);
  int w = 0, h = 0;
  pango_layout_get_pixel_size(layout, &w, &h);
  g_object_unref(layout);
  // Average character width, rounded, and the line height of the dialog font.
  bx = std::max(1, (w / 26 + 1) / 2);
  by = std::max(1, h);
}

int DialogWindow::DoModal() {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  caption_ = std::string(t_.caption);
  gtk_window_set_title(GTK_WINDOW(window_), caption_.c_str());
  gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
  gtk_window_set_type_hint(GTK_WINDOW(window_), GDK_WINDOW_TYPE_HINT_DIALOG);
  // A dialog made while another runs is owned by it, as a modal box is by the active window.
  if (!backend_.dialogs_.empty()) {
    gtk_window_set_transient_for(GTK_WINDOW(window_),
                                 GTK_WINDOW(backend_.dialogs_.back()->window_));
    gtk_window_set_modal(GTK_WINDOW(window_), TRUE);
  }
  int bx = kFallbackBaseX, by = kFallbackBaseY;
  MeasureDialogFont(bx, by);
  client_ = ClientRect(t_, bx, by);
  if (t_.centered)
    gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
  else
    PlaceAtTemplatePosition(backend_.dialogs_.empty() ? nullptr : backend_.dialogs_.back(), bx, by);

  fixed_ = gtk_fixed_new();
  gtk_widget_set_size_request(fixed_, client_.right, client_.bottom);
  gtk_widget_set_app_paintable(window_, TRUE);
  gtk_container_add(GTK_CONTAINER(window_), fixed_);
  g_signal_connect(fixed_, "draw", G_CALLBACK(OnDrawClient), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(OnDelete), this);
  g_signal_connect(window_, "key-press-event", G_CALLBACK(OnKey), this);
  gtk_widget_add_events(window_, GDK_BUTTON_PRESS_MASK);
  g_signal_connect(window_, "button-press-event", G_CALLBACK(OnButton), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(OnState), this);

  for (const ControlTemplate& ct : t_.controls) {
    controls_.push_back(std::make_unique<GtkControl>(*this, ct));
    controls_.back()->Create(fixed_, bx, by, res_);
  }
  backend_.dialogs_.push_back(this);
  handler_.OnInitDialog();
  gtk_widget_show(fixed_);
  gtk_widget_show(window_);

  if (!ended_) {
    loop_ = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(loop_);
    g_main_loop_unref(loop_);
    loop_ = nullptr;
  }
  gtk_widget_hide(window_);
  auto& v = backend_.dialogs_;
  v.erase(std::remove(v.begin(), v.end(), this), v.end());
  return result_;
}

void DialogWindow::PlaceAtTemplatePosition(DialogWindow* owner, int bx, int by) {
  // The template position is where the client area begins, counted from the owner's client
  // area, or from the screen's corner when there is no owner; then the window is moved as
  // little as needed to lie inside the work area of its monitor.
  int x = DialogUnitsToPixelsX(t_.x, bx), y = DialogUnitsToPixelsY(t_.y, by);
  GdkDisplay* display = gtk_widget_get_display(window_);
  GdkMonitor* monitor = nullptr;
  if (owner && owner->fixed_ && gtk_widget_get_realized(owner->fixed_)) {
    int ox = 0, oy = 0;
    gdk_window_get_origin(gtk_widget_get_window(owner->fixed_), &ox, &oy);
    if (!gtk_widget_get_has_window(owner->fixed_)) {
      GtkAllocation a;
      gtk_widget_get_allocation(owner->fixed_, &a);
      ox += a.x;
      oy += a.y;
    }
    x += ox;
    y += oy;
    monitor = gdk_display_get_monitor_at_window(display, gtk_widget_get_window(owner->window_));
  }
  if (!monitor) monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0)
    monitor = gdk_display_get_monitor(display, 0);
  if (monitor) {
    GdkRectangle work;
    gdk_monitor_get_workarea(monitor, &work);
    x = std::max(std::min(x, work.x + work.width - client_.Width()), work.x);
    y = std::max(std::min(y, work.y + work.height - client_.Height()), work.y);
  }
  // Static gravity: the position is that of the client area, whatever frame the window gets.
  gtk_window_set_gravity(GTK_WINDOW(window_), GDK_GRAVITY_STATIC);
  gtk_window_move(GTK_WINDOW(window_), x, y);
}

gboolean DialogWindow::OnDrawClient(GtkWidget*, cairo_t* cr, gpointer self) {
  auto* d = static_cast<DialogWindow*>(self);
  CairoPaint pc(cr, d->client_);
  if (!d->handler_.OnPaint(pc)) {
    SetSource(cr, kDefaultFaceColour);
    cairo_paint(cr);
  }
  if (d->first_frame_) {
    d->first_frame_ = false;
    if (d->backend_.first_frame_) {
      // After this frame's children are drawn too.
      g_idle_add_full(
          G_PRIORITY_HIGH_IDLE,
          +[](gpointer p) -> gboolean {
            auto* b = static_cast<GtkBackend*>(p);
            if (b->first_frame_) b->first_frame_();
            return G_SOURCE_REMOVE;
          },
          &d->backend_, nullptr);
    }
  }
  return FALSE;
}

gboolean DialogWindow::OnDelete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* d = static_cast<DialogWindow*>(self);
  // The close box is the system menu's close command.
  RunSystemCommand(*d, d->handler_, kCloseCommand);
  return TRUE;
}

gboolean DialogWindow::OnKey(GtkWidget*, GdkEventKey* ev, gpointer self) {
  auto* d = static_cast<DialogWindow*>(self);
  if (ev->keyval == GDK_KEY_Escape) {
    RunEscapeKey(*d, d->handler_);
    return TRUE;
  }
  if (ev->keyval == GDK_KEY_Return || ev->keyval == GDK_KEY_KP_Enter) {
    RunEnterKey(*d, d->handler_, d->t_);
    return TRUE;
  }
  if ((ev->state & GDK_MOD1_MASK) && ev->keyval == GDK_KEY_space && d->menu_) {
    gtk_menu_popup_at_pointer(GTK_MENU(d->menu_), reinterpret_cast<GdkEvent*>(ev));
    return TRUE;
  }
  return FALSE;
}

gboolean DialogWindow::OnButton(GtkWidget*, GdkEventButton* ev, gpointer self) {
  auto* d = static_cast<DialogWindow*>(self);
  // The window menu: a right click anywhere on the dialog (or Alt+Space).
  if (ev->type == GDK_BUTTON_PRESS && ev->button == GDK_BUTTON_SECONDARY && d->menu_) {
    gtk_menu_popup_at_pointer(GTK_MENU(d->menu_), reinterpret_cast<GdkEvent*>(ev));
    return TRUE;
  }
  return FALSE;
}

gboolean DialogWindow::OnState(GtkWidget*, GdkEventWindowState* ev, gpointer self) {
  static_cast<DialogWindow*>(self)->iconic_ =
      (ev->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  return FALSE;
}

void DialogWindow::SetIcon(const Icon* icon, bool big) {
  if (!icon) return;
  (big ? big_icon_ : small_icon_) = icon;
  // The window carries one list of images, and the window manager and the task switcher pick
  // the size they show: every size the icons hold, 16 pixels and less from the small icon,
  // larger ones from the big icon.
  std::vector<int> sizes;
  for (const Icon* i : {small_icon_, big_icon_})
    if (i)
      for (const Bitmap& b : i->images)
        if (b.width > 0 && std::find(sizes.begin(), sizes.end(), b.width) == sizes.end())
          sizes.push_back(b.width);
  std::sort(sizes.begin(), sizes.end());
  GList* list = nullptr;
  for (int size : sizes) {
    const Icon* from = size <= 16 ? (small_icon_ ? small_icon_ : big_icon_)
                                  : (big_icon_ ? big_icon_ : small_icon_);
    const Bitmap* b = from->Best(size);
    if (!b || b->width != size) continue;
    GdkPixbuf* pb = gdk_pixbuf_get_from_surface(CachedSurface(*b), 0, 0, b->width, b->height);
    if (pb) list = g_list_append(list, pb);
  }
  gtk_window_set_icon_list(GTK_WINDOW(window_), list);
  g_list_free_full(list, g_object_unref);
}

bool DialogWindow::AppendSystemMenu(std::uint32_t id, std::string_view text) {
  if (!t_.system_menu) return false;
  if (!menu_) {
    menu_ = gtk_menu_new();
    gtk_menu_attach_to_widget(GTK_MENU(menu_), window_, nullptr);
  }
  GtkWidget* item = nullptr;
  if (id == 0 && text.empty()) {
    item = gtk_separator_menu_item_new();
  } else {
    // "&A" marks the mnemonic.
    std::string label;
    for (char c : text) {
      if (c == '_')
        label += "__";
      else if (c == '&')
        label += '_';
      else
        label += c;
    }
    item = gtk_menu_item_new_with_mnemonic(label.c_str());
    g_object_set_data(G_OBJECT(item), "vantor-command", GUINT_TO_POINTER(id));
    g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* mi, gpointer p) {
                       auto* d = static_cast<DialogWindow*>(p);
                       const auto cmd = static_cast<std::uint32_t>(
                           GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(mi), "vantor-command")));
                       // Run after the menu has closed, like a posted command.
                       auto alive = d->alive_;
                       d->backend_.queue_.Post([d, cmd, alive] {
                         if (alive->load()) RunSystemCommand(*d, d->handler_, cmd);
                       });
                     }),
                     this);
  }
  gtk_widget_show(item);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu_), item);
  return true;
}

void DialogWindow::SetTimer(int id, int period_ms) {
  struct TimerData {
    DialogWindow* dialog;
    int id;
  };
  auto* data = new TimerData{this, id};
  timers_.push_back(g_timeout_add_full(
      G_PRIORITY_HIGH, static_cast<guint>(period_ms),
      +[](gpointer p) -> gboolean {
        auto* t = static_cast<TimerData*>(p);
        t->dialog->handler_.OnTimer(t->id);
        return G_SOURCE_CONTINUE;
      },
      data, +[](gpointer p) { delete static_cast<TimerData*>(p); }));
}

void DialogWindow::ListenForDeviceChanges(hid::Backend& backend) {
  watch_ = DeliverDeviceChanges(backend, backend_.queue_, alive_, handler_);
}

int DialogWindow::ShowMessageBox(std::string_view text, std::string_view caption) {
  int answer = kIdOk;
  Send([&] {
    if (ended_) return;
    GtkWidget* box =
        gtk_message_dialog_new(GTK_WINDOW(window_), GTK_DIALOG_MODAL, GTK_MESSAGE_OTHER,
                               GTK_BUTTONS_OK, "%s", std::string(text).c_str());
    gtk_window_set_title(GTK_WINDOW(box), std::string(caption).c_str());
    box_ = box;
    const int r = gtk_dialog_run(GTK_DIALOG(box));
    box_ = nullptr;
    gtk_widget_destroy(box);
    answer = r == GTK_RESPONSE_OK ? kIdOk : kIdCancel;
  });
  return answer;
}

std::optional<std::string> DialogWindow::ChooseFile(const FileChooserRequest& request) {
  std::optional<std::string> chosen;
  Send([&] {
    GtkWidget* fc = gtk_file_chooser_dialog_new(
        nullptr, GTK_WINDOW(window_),
        request.open ? GTK_FILE_CHOOSER_ACTION_OPEN : GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel",
        GTK_RESPONSE_CANCEL, request.open ? "_Open" : "_Save", GTK_RESPONSE_ACCEPT, nullptr);
    // "Description|pattern|Description|pattern||"
    std::vector<std::string> parts;
    std::string cur;
    for (char c : request.filter) {
      if (c == '|') {
        parts.push_back(cur);
        cur.clear();
      } else {
        cur += c;
      }
    }
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
      if (parts[i].empty()) break;
      GtkFileFilter* f = gtk_file_filter_new();
      gtk_file_filter_set_name(f, parts[i].c_str());
      gtk_file_filter_add_pattern(f, parts[i + 1].c_str());
      gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(fc), f);
    }
    if (!request.initial_path.empty())
      gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(fc), request.initial_path.c_str());
    if (gtk_dialog_run(GTK_DIALOG(fc)) == GTK_RESPONSE_ACCEPT) {
      if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(fc))) {
        chosen = name;
        g_free(name);
      }
    }
    gtk_widget_destroy(fc);
  });
  return chosen;
}

// ---- backend ----------------------------------------------------------------------------------

GtkBackend::GtkBackend()
    : queue_([this] {
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            +[](gpointer p) -> gboolean {
              static_cast<GtkBackend*>(p)->queue_.RunPending();
              return G_SOURCE_REMOVE;
            },
            this, nullptr);
      }) {
  queue_.BindToCurrentThread();
  LoadFontAliases();
}

GtkBackend::~GtkBackend() {
  // Messages still queued are dropped; their senders are released.
  queue_.BeginClosing();
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

std::unique_ptr<Dialog> GtkBackend::MakeDialog(const DialogTemplate& tmpl, DialogHandler& handler,
                                               const Resources& resources, Dialog*) {
  return std::make_unique<DialogWindow>(*this, tmpl, handler, resources);
}

void GtkBackend::EndTopDialog(int result) {
  if (!dialogs_.empty()) dialogs_.back()->EndDialog(result);
}

bool GtkBackend::CaptureTopDialog(const std::string& png_path) {
  if (dialogs_.empty()) return false;
  DialogWindow* d = dialogs_.back();
  const Rect r = d->client();
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, r.Width(), r.Height());
  cairo_t* cr = cairo_create(s);
  gtk_widget_draw(d->fixed(), cr);
  cairo_destroy(cr);
  const bool ok = cairo_surface_write_to_png(s, png_path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(s);
  return ok;
}

}  // namespace vantor::platform::ui::gtk
