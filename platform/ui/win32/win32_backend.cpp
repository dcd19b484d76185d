#include "platform/ui/win32/win32_backend.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/ui/dialog_rules.h"
#include "platform/ui/win32/win32_api.h"

namespace vantor::platform::ui::win32 {

namespace {

// ---- text at the boundary ---------------------------------------------------------------------

// UTF-8 to UTF-16; bytes that are not UTF-8 become U+FFFD, so a text always gets through.
std::wstring Wide(std::string_view text) {
  if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX)) return {};
  const int in = static_cast<int>(text.size());
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), in, nullptr, 0);
  if (n <= 0) return {};
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), in, out.data(), n);
  return out;
}

// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf8(std::wstring_view text) {
  if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX)) return {};
  const int in = static_cast<int>(text.size());
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), in, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), in, out.data(), n, nullptr, nullptr);
  return out;
}

constexpr UINT kWakeMessage = WM_APP + 1;
constexpr UINT kEndMessage = WM_APP + 2;
constexpr wchar_t kWakeClass[] = L"VantorUiWake";
constexpr wchar_t kRichEditClass[] = L"RichEdit20W";

// Our colours are written the way the system's are (0x00BBGGRR).
static_assert(Rgb(1, 2, 3) == RGB(1, 2, 3));
static_assert(kIdOk == IDOK && kIdCancel == IDCANCEL);
static_assert(kCloseCommand == SC_CLOSE);

// ---- the in-memory dialog template ------------------------------------------------------------

// Window class and styles of one control of a template.
struct ControlClass {
  DWORD style = 0;
  DWORD ex_style = 0;
  WORD atom = 0;                  // a predefined class, or 0
  const wchar_t* name = nullptr;  // a registered class by name
};

ControlClass ClassOf(const ControlTemplate& c) {
  ControlClass out;
  const std::uint32_t s = c.style;
  out.style = WS_CHILD;
  if (s & kStyleVisible) out.style |= WS_VISIBLE;
  if (s & kStyleTabStop) out.style |= WS_TABSTOP;
  if (s & kStyleGroup) out.style |= WS_GROUP;
  if (s & kStyleBorder) out.style |= WS_BORDER;
  if (s & kStyleTransparent) out.ex_style |= WS_EX_TRANSPARENT;
  const bool multiline = (s & kStyleMultiline) != 0;
  switch (c.kind) {
    case ControlKind::kStatic:
      out.atom = 0x0082;
      if (s & kStyleCenter) out.style |= SS_CENTER;
      if (s & kStyleCenterImage) out.style |= SS_CENTERIMAGE;
      if (s & kStyleNoPrefix) out.style |= SS_NOPREFIX;
      break;
    case ControlKind::kPicture:
      out.atom = 0x0082;
      out.style |= SS_BITMAP;
      if (s & kStyleRealSize) out.style |= SS_REALSIZEIMAGE;
      if (s & kStyleCenterImage) out.style |= SS_CENTERIMAGE;
      break;
    case ControlKind::kIcon:
      out.atom = 0x0082;
      out.style |= SS_ICON;
      break;
    case ControlKind::kEdit:
    case ControlKind::kRichText:
      if (c.kind == ControlKind::kEdit)
        out.atom = 0x0081;
      else
        out.name = kRichEditClass;
      if (multiline) out.style |= ES_MULTILINE;
      if (s & kStyleAutoScroll) out.style |= multiline ? ES_AUTOVSCROLL : ES_AUTOHSCROLL;
      if (s & kStyleReadOnly) out.style |= ES_READONLY;
      if (s & kStyleCenter) out.style |= ES_CENTER;
      break;
    case ControlKind::kButton:
      out.atom = 0x0080;
      out.style |= (s & kStyleDefault) ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
      break;
    case ControlKind::kCheckBox:
      out.atom = 0x0080;
      out.style |= BS_AUTOCHECKBOX;
      break;
    case ControlKind::kProgress:
      out.name = PROGRESS_CLASSW;
      if (s & kStyleSmooth) out.style |= PBS_SMOOTH;
      break;
  }
  return out;
}

// The dialog style every template gets: a modal frame with a caption and the template's font.
DWORD DialogStyleOf(const DialogTemplate& t) {
  DWORD style = WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS;
  if (t.system_menu) style |= WS_SYSMENU;
  if (t.centered) style |= DS_CENTER;
  return style;
}

// A DLGTEMPLATEEX with its DLGITEMTEMPLATEEX records, as 16-bit words (the structure's own
// alignment; items start on 32-bit boundaries of the template).
std::vector<WORD> BuildDialogTemplate(const DialogTemplate& t) {
  std::vector<WORD> w;
  auto word = [&](unsigned v) { w.push_back(static_cast<WORD>(v)); };
  auto dword = [&](DWORD v) {
    word(v & 0xFFFF);
    word(v >> 16);
  };
  auto text = [&](std::string_view s) {
    for (wchar_t c : Wide(s)) word(static_cast<WORD>(c));
    word(0);
  };
  word(1);       // dlgVer
  word(0xFFFF);  // signature of the extended template
  dword(0);      // helpID
  dword(0);      // exStyle
  dword(DialogStyleOf(t));
  word(static_cast<unsigned>(t.controls.size()));
  word(0);  // x
  word(0);  // y
  word(static_cast<unsigned>(t.cx));
  word(static_cast<unsigned>(t.cy));
  word(0);  // no menu
  word(0);  // the dialog class
  text(t.caption);
  word(static_cast<unsigned>(t.font_points));
  word(FW_NORMAL);
  word(static_cast<unsigned>(DEFAULT_CHARSET) << 8);  // italic 0, then the character set
  text(t.font_face);
  for (const ControlTemplate& c : t.controls) {
    if (w.size() % 2) word(0);
    const ControlClass cls = ClassOf(c);
    dword(0);  // helpID
    dword(cls.ex_style);
    dword(cls.style);
    word(static_cast<unsigned>(c.x));
    word(static_cast<unsigned>(c.y));
    word(static_cast<unsigned>(c.cx));
    word(static_cast<unsigned>(c.cy));
    dword(static_cast<DWORD>(c.id));
    if (cls.atom) {
      word(0xFFFF);
      word(cls.atom);
    } else {
      for (const wchar_t* p = cls.name; *p; ++p) word(static_cast<WORD>(*p));
      word(0);
    }
    // Pictures and icons are handed over after creation; their title stays empty.
    text(c.kind == ControlKind::kPicture || c.kind == ControlKind::kIcon ? std::string_view()
                                                                         : c.text);
    word(0);  // no creation data
  }
  return w;
}

}  // namespace

// ---- backend internals ------------------------------------------------------------------------

struct Internals {
  static LRESULT CALLBACK WakeProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == kWakeMessage) {
      auto* b = reinterpret_cast<Win32Backend*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
      if (b) {
        // Cleared first: work queued from now on posts a new wake-up.
        b->wake_pending_.store(false);
        b->queue_.RunPending();
      }
      return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
  }

  // A DIB section holding `bitmap` (or, for a one-colour picture, `w` × `h` pixels of it).
  static HBITMAP MakeDib(const Bitmap& bitmap, int w, int h, int bpp) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;  // top-down rows, like ours
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = static_cast<WORD>(bpp);
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP hb = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!hb || !bits) return nullptr;
    const std::size_t stride = (static_cast<std::size_t>(w) * (bpp / 8) + 3) & ~std::size_t{3};
    auto* out = static_cast<unsigned char*>(bits);
    for (int y = 0; y < h; ++y) {
      unsigned char* row = out + stride * static_cast<std::size_t>(y);
      for (int x = 0; x < w; ++x) {
        const std::uint32_t p = bitmap.At(x, y);
        // 0xAARRGGBB is blue, green, red, alpha in memory: the DIB's own order.
        row[0] = static_cast<unsigned char>(p);
        row[1] = static_cast<unsigned char>(p >> 8);
        row[2] = static_cast<unsigned char>(p >> 16);
        if (bpp == 32) row[3] = static_cast<unsigned char>(p >> 24);
        row += bpp / 8;
      }
    }
    GdiFlush();
    return hb;
  }

  // The picture as a bitmap of the system, made once. For painting, a one-colour picture is
  // held as one pixel: stretched, it is that colour all the same.
  static HBITMAP BitmapFor(Win32Backend& b, const Bitmap& bitmap, bool one_pixel_if_solid) {
    const bool small = one_pixel_if_solid && bitmap.pixels.empty();
    auto& cache = small ? b.solid_bitmaps_ : b.bitmaps_;
    if (auto it = cache.find(&bitmap); it != cache.end()) return static_cast<HBITMAP>(it->second);
    HBITMAP hb = MakeDib(bitmap, small ? 1 : bitmap.width, small ? 1 : bitmap.height,
                         bitmap.bits_per_pixel == 32 ? 32 : 24);
    if (hb) cache[&bitmap] = hb;
    return hb;
  }

  // The icon image closest to `size` as an icon of the system, made once.
  static HICON IconFor(Win32Backend& b, const Icon* icon, int size) {
    if (!icon) return nullptr;
    const auto key = std::make_pair(icon, size);
    if (auto it = b.icons_.find(key); it != b.icons_.end()) return static_cast<HICON>(it->second);
    const Bitmap* img = icon->Best(size);
    if (!img || img->width <= 0 || img->height <= 0) return nullptr;
    // A 32-bit colour picture with its alpha; pictures without alpha are opaque. The mask is all
    // zero (opaque) for the systems that look at it.
    Bitmap colour = *img;
    if (colour.pixels.empty())
      colour.pixels.assign(static_cast<std::size_t>(colour.width) * colour.height,
                           colour.solid.value_or(0));
    if (colour.bits_per_pixel != 32)
      for (std::uint32_t& p : colour.pixels) p |= 0xFF000000u;
    HBITMAP hcolour = MakeDib(colour, colour.width, colour.height, 32);
    std::vector<unsigned char> zeros(static_cast<std::size_t>((img->width + 15) / 16 * 2) *
                                     static_cast<std::size_t>(img->height));
    HBITMAP hmask = CreateBitmap(img->width, img->height, 1, 1, zeros.data());
    ICONINFO ii{};
    ii.fIcon = TRUE;
    ii.hbmMask = hmask;
    ii.hbmColor = hcolour;
    HICON hi = (hcolour && hmask) ? CreateIconIndirect(&ii) : nullptr;
    if (hcolour) DeleteObject(hcolour);
    if (hmask) DeleteObject(hmask);
    if (hi) b.icons_[key] = hi;
    return hi;
  }

  static void AddBox(Win32Backend& b, HWND box) {
    std::lock_guard lock(b.boxes_mutex_);
    b.message_boxes_.push_back(box);
  }
  static void RemoveBox(Win32Backend& b, HWND box) {
    std::lock_guard lock(b.boxes_mutex_);
    auto& v = b.message_boxes_;
    v.erase(std::remove(v.begin(), v.end(), static_cast<void*>(box)), v.end());
  }
  static std::vector<HWND> Boxes(Win32Backend& b) {
    std::lock_guard lock(b.boxes_mutex_);
    std::vector<HWND> out;
    for (void* p : b.message_boxes_) out.push_back(static_cast<HWND>(p));
    return out;
  }

  static HFONT FontFor(Win32Backend& b, const FontDesc& f) {
    for (auto& [desc, h] : b.fonts_)
      if (desc == f) return static_cast<HFONT>(h);
    int height = f.height;
    if (height == 0) {
      // Tenths of a point at the screen's resolution; negative: the character height.
      HDC screen = GetDC(nullptr);
      height = -MulDiv(f.points, GetDeviceCaps(screen, LOGPIXELSY), 720);
      ReleaseDC(nullptr, screen);
    }
    HFONT h = CreateFontW(height, 0, 0, 0, f.weight, FALSE, FALSE, FALSE, ANSI_CHARSET,
                          OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                          f.fixed_pitch ? FIXED_PITCH : DEFAULT_PITCH, Wide(f.face).c_str());
    if (h) b.fonts_.emplace_back(f, h);
    return h;
  }
};

// ---- painting ---------------------------------------------------------------------------------

namespace {

class GdiPaint final : public PaintContext {
 public:
  GdiPaint(Win32Backend& backend, HDC dc, Rect client)
      : backend_(backend), dc_(dc), client_(client) {}
  Rect ClientRect() const override { return client_; }
  void StretchBitmap(const Bitmap& bitmap, int x, int y, int w, int h) override {
    if (bitmap.width <= 0 || bitmap.height <= 0) return;
    HBITMAP hb = Internals::BitmapFor(backend_, bitmap, true);
    if (!hb) return;
    BITMAP info{};
    GetObjectW(hb, sizeof(info), &info);
    HDC mem = CreateCompatibleDC(dc_);
    HGDIOBJ old = SelectObject(mem, hb);
    StretchBlt(dc_, x, y, w, h, mem, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
    SelectObject(mem, old);
    DeleteDC(mem);
  }
  void PaintIcon(const Icon& icon, int x, int y) override {
    if (HICON hi = Internals::IconFor(backend_, &icon, GetSystemMetrics(SM_CXICON)))
      DrawIcon(dc_, x, y, hi);
  }

 private:
  Win32Backend& backend_;
  HDC dc_;
  Rect client_;
};

// While a message box is being made on this thread, the hook notes its window (the first
// top-level window made) with the backend, so that closing the dialog can end the box.
thread_local Win32Backend* t_box_backend = nullptr;
thread_local HWND* t_box_slot = nullptr;
thread_local HHOOK t_box_hook = nullptr;

LRESULT CALLBACK BoxHook(int code, WPARAM wp, LPARAM lp) {
  if (code == HCBT_CREATEWND && t_box_slot && !*t_box_slot) {
    const auto* cbt = reinterpret_cast<const CBT_CREATEWNDW*>(lp);
    if (!(cbt->lpcs->style & WS_CHILD)) {
      *t_box_slot = reinterpret_cast<HWND>(wp);
      Internals::AddBox(*t_box_backend, *t_box_slot);
    }
  }
  return CallNextHookEx(t_box_hook, code, wp, lp);
}

}  // namespace

// ---- controls ---------------------------------------------------------------------------------

class Win32Control final : public Control {
 public:
  Win32Control(Win32Dialog& dialog, const ControlTemplate& t, HWND hwnd)
      : dialog_(dialog), t_(t), hwnd_(hwnd) {}

  int Id() const override { return t_.id; }
  ControlKind Kind() const override { return t_.kind; }
  HWND hwnd() const { return hwnd_; }

  void SetText(std::string_view text) override {
    Apply([this, s = std::string(text)] { SetWindowTextW(hwnd_, Wide(s).c_str()); });
  }
  std::string GetText() override {
    std::string out;
    Apply([&] {
      const int n = GetWindowTextLengthW(hwnd_);
      std::wstring w(static_cast<std::size_t>(n) + 1, L'\0');
      const int got = GetWindowTextW(hwnd_, w.data(), n + 1);
      w.resize(static_cast<std::size_t>(std::max(0, got)));
      out = Utf8(w);
    });
    return out;
  }
  void Show(bool visible) override {
    Apply([this, visible] { ShowWindow(hwnd_, visible ? SW_SHOW : SW_HIDE); });
  }
  bool IsVisible() override { return (GetWindowLongW(hwnd_, GWL_STYLE) & WS_VISIBLE) != 0; }
  void SetFont(const FontDesc& font, bool redraw) override;
  void SetImage(const Bitmap* bitmap) override;
  void SetRange(int low, int high) override {
    Apply([this, low, high] { SendMessageW(hwnd_, PBM_SETRANGE32, low, high); });
  }
  void SetPos(int pos) override {
    Apply([this, pos] { SendMessageW(hwnd_, PBM_SETPOS, static_cast<WPARAM>(pos), 0); });
  }
  bool GetCheck() override {
    bool c = false;
    Apply([&] { c = SendMessageW(hwnd_, BM_GETCHECK, 0, 0) == BST_CHECKED; });
    return c;
  }
  void SetCheck(bool checked) override {
    Apply([this, checked] {
      SendMessageW(hwnd_, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
    });
  }
  void SetBackgroundColour(Colour colour) override {
    if (t_.kind != ControlKind::kRichText) return;
    Apply([this, colour] { SendMessageW(hwnd_, EM_SETBKGNDCOLOR, 0, colour); });
  }
  void SetDefaultTextColour(Colour colour) override {
    if (t_.kind != ControlKind::kRichText) return;
    Apply([this, colour] {
      CHARFORMAT2W cf{};
      cf.cbSize = sizeof(cf);
      cf.dwMask = CFM_COLOR;
      cf.dwEffects = 0;  // not the automatic colour
      cf.crTextColor = colour;
      SendMessageW(hwnd_, EM_SETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&cf));
      // Text already in the box is drawn in the new default colour too (some rich edit
      // versions keep the old format on text that was there before).
      SendMessageW(hwnd_, EM_SETCHARFORMAT, SCF_ALL, reinterpret_cast<LPARAM>(&cf));
      text_colour_ = colour;
      InvalidateRect(hwnd_, nullptr, TRUE);
    });
  }

  // User-interface thread, once the window exists.
  void Attach(const Resources& resources);
  static LRESULT CALLBACK ProgressProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

 private:
  void Subclass(WNDPROC proc) {
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    old_proc_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(proc)));
  }
  template <class F>
  void Apply(F f);
  static LRESULT CALLBACK TransparentTextProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  void PaintTransparent();

  Win32Dialog& dialog_;
  const ControlTemplate& t_;
  HWND hwnd_;
  WNDPROC old_proc_ = nullptr;  // the class's own procedure, when we watch the control
  HFONT font_ = nullptr;
  COLORREF text_colour_ = GetSysColor(COLOR_WINDOWTEXT);
};

// ---- dialog -----------------------------------------------------------------------------------

class Win32Dialog final : public Dialog {
 public:
  Win32Dialog(Win32Backend& backend, const DialogTemplate& tmpl, DialogHandler& handler,
              const Resources& resources)
      : backend_(backend), t_(tmpl), handler_(handler), res_(resources) {}
  ~Win32Dialog() override {
    alive_->store(false);
    watch_.reset();
    if (hwnd_) DestroyWindow(hwnd_);
  }

  int DoModal() override;
  void EndDialog(int result) override;
  Control* GetDlgItem(int id) override {
    for (auto& c : controls_)
      if (c->Id() == id) return c.get();
    return nullptr;
  }
  void SetCaption(std::string_view caption) override {
    Send([this, s = std::string(caption)] { SetWindowTextW(hwnd_, Wide(s).c_str()); });
  }
  std::string Caption() override {
    std::string out;
    Send([&] {
      const int n = GetWindowTextLengthW(hwnd_);
      std::wstring w(static_cast<std::size_t>(n) + 1, L'\0');
      w.resize(static_cast<std::size_t>(std::max(0, GetWindowTextW(hwnd_, w.data(), n + 1))));
      out = Utf8(w);
    });
    return out;
  }
  void SetIcon(const Icon* icon, bool big) override {
    Send([this, icon, big] {
      const int size = GetSystemMetrics(big ? SM_CXICON : SM_CXSMICON);
      HICON hi = Internals::IconFor(backend_, icon, size);
      SendMessageW(hwnd_, WM_SETICON, big ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(hi));
    });
  }
  bool AppendSystemMenu(std::uint32_t id, std::string_view text) override {
    if (!t_.system_menu) return false;
    bool ok = false;
    Send([&] {
      HMENU menu = GetSystemMenu(hwnd_, FALSE);
      if (!menu) return;
      if (id == 0 && text.empty())
        ok = AppendMenuW(menu, MF_SEPARATOR, 0, nullptr) != 0;
      else
        ok = AppendMenuW(menu, MF_STRING, id, Wide(text).c_str()) != 0;
    });
    return ok;
  }
  void SetTimer(int id, int period_ms) override {
    Send([this, id, period_ms] {
      ::SetTimer(hwnd_, static_cast<UINT_PTR>(id), static_cast<UINT>(period_ms), nullptr);
    });
  }
  void Invalidate() override {
    if (hwnd_) InvalidateRect(hwnd_, nullptr, TRUE);
  }
  bool IsIconic() override { return hwnd_ && ::IsIconic(hwnd_); }
  void ListenForDeviceChanges(hid::Backend& backend) override {
    watch_ = DeliverDeviceChanges(backend, backend_.queue_, alive_, handler_);
  }
  int ShowMessageBox(std::string_view text, std::string_view caption) override;
  std::optional<std::string> ChooseFile(const FileChooserRequest& request) override;
  bool Send(std::function<void()> fn) override { return backend_.queue_.Send(std::move(fn)); }
  void BeginClosing() override;

  HWND hwnd() const { return hwnd_; }
  Win32Backend& backend() { return backend_; }
  // Esc and Enter, by the shared rules.
  void OnEscapeKey() { RunEscapeKey(*this, handler_); }
  void OnEnterKey() { RunEnterKey(*this, handler_, t_); }
  // Paints the dialog's surface beneath `child` into the child's device context.
  void PaintBeneath(HWND child, HDC dc);

  static INT_PTR CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

 private:
  INT_PTR OnInit();
  INT_PTR Handle(UINT msg, WPARAM wp, LPARAM lp);
  void Paint();
  INT_PTR Colours(UINT msg, HDC dc, HWND control);
  // Ends the message boxes owned by `owner` (all of them when null).
  void EndMessageBoxes(HWND owner);

  Win32Backend& backend_;
  const DialogTemplate& t_;
  DialogHandler& handler_;
  const Resources& res_;
  HWND hwnd_ = nullptr;
  std::vector<std::unique_ptr<Win32Control>> controls_;
  int result_ = -1;
  bool made_ = false;
  bool ended_ = false;
  std::unique_ptr<hid::Watch> watch_;
  std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};

template <class F>
void Win32Control::Apply(F f) {
  dialog_.Send(std::move(f));
}

void Win32Control::SetFont(const FontDesc& font, bool redraw) {
  Apply([this, font, redraw] {
    HFONT h = Internals::FontFor(dialog_.backend(), font);
    font_ = h;
    SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(h), redraw);
  });
}

void Win32Control::SetImage(const Bitmap* bitmap) {
  Apply([this, bitmap] {
    HBITMAP hb = bitmap ? Internals::BitmapFor(dialog_.backend(), *bitmap, false) : nullptr;
    SendMessageW(hwnd_, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(hb));
  });
}

void Win32Control::Attach(const Resources& resources) {
  switch (t_.kind) {
    case ControlKind::kPicture:
      if (const Bitmap* b = resources.BitmapById(t_.image)) {
        HBITMAP hb = Internals::BitmapFor(dialog_.backend(), *b, false);
        SendMessageW(hwnd_, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(hb));
      }
      break;
    case ControlKind::kIcon:
      if (HICON hi = Internals::IconFor(dialog_.backend(), resources.IconById(t_.image),
                                        GetSystemMetrics(SM_CXICON)))
        SendMessageW(hwnd_, STM_SETICON, reinterpret_cast<WPARAM>(hi), 0);
      break;
    case ControlKind::kProgress:
      // Watches the bar's painting, for the measurement of the progress display.
      Subclass(&ProgressProc);
      break;
    case ControlKind::kRichText:
      if (t_.style & kStyleTransparent) Subclass(&TransparentTextProc);
      break;
    default:
      break;
  }
}

LRESULT CALLBACK Win32Control::ProgressProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* c = reinterpret_cast<Win32Control*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  const LRESULT r = CallWindowProcW(c->old_proc_, hwnd, msg, wp, lp);
  if (msg == WM_PAINT) {
    Win32Backend& b = c->dialog_.backend();
    if (b.progress_drawn_)
      b.progress_drawn_(static_cast<int>(SendMessageW(hwnd, PBM_GETPOS, 0, 0)));
  } else if (msg == WM_NCDESTROY) {
    SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(c->old_proc_));
  }
  return r;
}

// A transparent rich edit box shows the dialog's painting beneath its text. Not every rich edit
// implementation draws a WS_EX_TRANSPARENT box without a background of its own (Wine's fills it
// with the window colour), so the box is drawn here: the dialog's surface beneath it, then the
// text in the box's font and default colour, wrapped like the box wraps it. The box itself keeps
// the text and everything else.
LRESULT CALLBACK Win32Control::TransparentTextProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* c = reinterpret_cast<Win32Control*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  switch (msg) {
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      c->PaintTransparent();
      return 0;
    case WM_NCDESTROY:
      SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(c->old_proc_));
      return CallWindowProcW(c->old_proc_, hwnd, msg, wp, lp);
    default: {
      const LRESULT r = CallWindowProcW(c->old_proc_, hwnd, msg, wp, lp);
      // A new text or font shows at once, over a fresh copy of what lies beneath.
      if (msg == WM_SETTEXT || msg == WM_SETFONT) InvalidateRect(hwnd, nullptr, TRUE);
      return r;
    }
  }
}

void Win32Control::PaintTransparent() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd_, &ps);
  dialog_.PaintBeneath(hwnd_, dc);
  const int n = GetWindowTextLengthW(hwnd_);
  std::wstring text(static_cast<std::size_t>(n) + 1, L'\0');
  text.resize(static_cast<std::size_t>(std::max(0, GetWindowTextW(hwnd_, text.data(), n + 1))));
  RECT rc;
  GetClientRect(hwnd_, &rc);
  const int saved = SaveDC(dc);
  if (font_) SelectObject(dc, font_);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, text_colour_);
  UINT format = DT_NOPREFIX | DT_EDITCONTROL;
  format |= (t_.style & kStyleMultiline) ? DT_WORDBREAK : DT_SINGLELINE;
  if (t_.style & kStyleCenter) format |= DT_CENTER;
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rc, format);
  RestoreDC(dc, saved);
  EndPaint(hwnd_, &ps);
}

int Win32Dialog::DoModal() {
  const std::vector<WORD> tmpl = BuildDialogTemplate(t_);
  // Like the application framework, a dialog without a parent is owned by the dialog open
  // below it, which stays disabled while this one runs.
  HWND owner = backend_.dialogs_.empty() ? nullptr : backend_.dialogs_.back()->hwnd_;
  DialogBoxIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<LPCDLGTEMPLATEW>(tmpl.data()),
                          owner, &Proc, reinterpret_cast<LPARAM>(this));
  hwnd_ = nullptr;
  return made_ ? result_ : -1;
}

void Win32Dialog::EndDialog(int result) {
  if (!backend_.queue_.OnUiThread()) {
    if (hwnd_) PostMessageW(hwnd_, kEndMessage, static_cast<WPARAM>(result), 0);
    return;
  }
  result_ = result;
  ended_ = true;
  // Dialogs opened over this one, and message boxes over any of them, go with it.
  auto& v = backend_.dialogs_;
  auto self = std::find(v.begin(), v.end(), this);
  if (self != v.end()) {
    for (auto it = v.end(); it != self + 1;) {
      --it;
      (*it)->EndDialog(kIdCancel);
    }
  }
  EndMessageBoxes(hwnd_);
  if (hwnd_) ::EndDialog(hwnd_, result);
}

void Win32Dialog::EndMessageBoxes(HWND owner) {
  for (HWND box : Internals::Boxes(backend_)) {
    if (owner && GetWindow(box, GW_OWNER) != owner) continue;
    if (backend_.queue_.OnUiThread())
      ::EndDialog(box, IDOK);
    else
      PostMessageW(box, WM_COMMAND, IDOK, 0);
  }
}

INT_PTR CALLBACK Win32Dialog::Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_INITDIALOG) {
    auto* d = reinterpret_cast<Win32Dialog*>(lp);
    SetWindowLongPtrW(hwnd, DWLP_USER, lp);
    d->hwnd_ = hwnd;
    return d->OnInit();
  }
  auto* d = reinterpret_cast<Win32Dialog*>(GetWindowLongPtrW(hwnd, DWLP_USER));
  return d ? d->Handle(msg, wp, lp) : FALSE;
}

INT_PTR Win32Dialog::OnInit() {
  made_ = true;
  backend_.dialogs_.push_back(this);
  // The dialog manager makes the controls in template order, which is their order among the
  // dialog's children.
  HWND child = GetWindow(hwnd_, GW_CHILD);
  for (const ControlTemplate& ct : t_.controls) {
    HWND h = child;
    if (!h || GetDlgCtrlID(h) != ct.id) h = ::GetDlgItem(hwnd_, ct.id);
    controls_.push_back(std::make_unique<Win32Control>(*this, ct, h));
    controls_.back()->Attach(res_);
    if (child) child = GetWindow(child, GW_HWNDNEXT);
  }
  if (ended_) {
    ::EndDialog(hwnd_, result_);
    return TRUE;
  }
  return handler_.OnInitDialog() ? TRUE : FALSE;
}

INT_PTR Win32Dialog::Handle(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT:
      Paint();
      return TRUE;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORSCROLLBAR:
      return Colours(msg, reinterpret_cast<HDC>(wp), reinterpret_cast<HWND>(lp));
    case WM_TIMER:
      handler_.OnTimer(static_cast<int>(wp));
      return TRUE;
    case WM_SYSCOMMAND: {
      const auto command = static_cast<std::uint32_t>(wp);
      // The close box, Alt+F4 and the menu's Close: the shared rule (handler, then Cancel).
      // Other commands the handler leaves alone are the system's: move, minimise and the rest.
      if (IsCloseCommand(command))
        RunSystemCommand(*this, handler_, command);
      else if (!handler_.OnSysCommand(command))
        return FALSE;
      SetWindowLongPtrW(hwnd_, DWLP_MSGRESULT, 0);
      return TRUE;
    }
    case WM_COMMAND:
      // A button clicked (the dialog manager's own IDCANCEL for WM_CLOSE included).
      if (HIWORD(wp) != BN_CLICKED) return FALSE;
      RunButtonCommand(*this, handler_, LOWORD(wp));
      return TRUE;
    case WM_QUERYDRAGICON:
      return reinterpret_cast<INT_PTR>(
          Internals::IconFor(backend_, handler_.OnQueryDragIcon(), GetSystemMetrics(SM_CXICON)));
    case kEndMessage:
      EndDialog(static_cast<int>(wp));
      return TRUE;
    case WM_DESTROY: {
      auto& v = backend_.dialogs_;
      v.erase(std::remove(v.begin(), v.end(), this), v.end());
      return FALSE;
    }
    default:
      return FALSE;
  }
}

void Win32Dialog::Paint() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd_, &ps);
  RECT rc;
  GetClientRect(hwnd_, &rc);
  GdiPaint pc(backend_, dc, Rect{rc.left, rc.top, rc.right, rc.bottom});
  if (!handler_.OnPaint(pc)) FillRect(dc, &ps.rcPaint, GetSysColorBrush(COLOR_BTNFACE));
  EndPaint(hwnd_, &ps);
  if (backend_.first_frame_) {
    // The first frame is done when the controls have painted themselves over the background.
    auto fn = std::move(backend_.first_frame_);
    backend_.first_frame_ = nullptr;
    RedrawWindow(hwnd_, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    GdiFlush();
    fn();
  }
}

void Win32Dialog::PaintBeneath(HWND child, HDC dc) {
  RECT r;
  GetWindowRect(child, &r);
  MapWindowPoints(nullptr, hwnd_, reinterpret_cast<POINT*>(&r), 2);
  RECT client;
  GetClientRect(hwnd_, &client);
  const int saved = SaveDC(dc);
  SetViewportOrgEx(dc, -r.left, -r.top, nullptr);
  GdiPaint pc(backend_, dc, Rect{client.left, client.top, client.right, client.bottom});
  if (!handler_.OnPaint(pc)) FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
  RestoreDC(dc, saved);
}

INT_PTR Win32Dialog::Colours(UINT msg, HDC dc, HWND control) {
  // The system's defaults: window text on the dialog face, an edit field on the window colour.
  const int back_index =
      msg == WM_CTLCOLOREDIT || msg == WM_CTLCOLORLISTBOX ? COLOR_WINDOW : COLOR_BTNFACE;
  ControlColours colours{GetSysColor(COLOR_WINDOWTEXT), GetSysColor(back_index)};
  int id = GetDlgCtrlID(control);
  ControlKind kind = ControlKind::kStatic;
  for (auto& c : controls_)
    if (c->hwnd() == control) {
      id = c->Id();
      kind = c->Kind();
    }
  handler_.OnCtlColor(colours, id, kind);
  SetTextColor(dc, colours.text);
  SetBkColor(dc, colours.background);
  // The brush stays the system's, whatever colours the handler chose.
  return reinterpret_cast<INT_PTR>(GetSysColorBrush(back_index));
}

int Win32Dialog::ShowMessageBox(std::string_view text, std::string_view caption) {
  int answer = kIdOk;
  Send([&] {
    if (ended_ || !hwnd_) return;
    const std::wstring wtext = Wide(text), wcaption = Wide(caption);
    HWND box = nullptr;
    // Boxes may nest (a box's loop runs queued work); each keeps the hook state it found.
    Win32Backend* outer_backend = t_box_backend;
    HWND* outer_slot = t_box_slot;
    HHOOK outer_hook = t_box_hook;
    t_box_backend = &backend_;
    t_box_slot = &box;
    t_box_hook = SetWindowsHookExW(WH_CBT, &BoxHook, nullptr, GetCurrentThreadId());
    const int r = MessageBoxW(hwnd_, wtext.c_str(), wcaption.c_str(), MB_OK);
    if (t_box_hook) UnhookWindowsHookEx(t_box_hook);
    t_box_backend = outer_backend;
    t_box_slot = outer_slot;
    t_box_hook = outer_hook;
    if (box) Internals::RemoveBox(backend_, box);
    answer = r == IDCANCEL ? kIdCancel : kIdOk;
    // A box ended because the dialog is closing counts as answered with OK.
    if (backend_.queue_.Closing() || ended_) answer = kIdOk;
  });
  return answer;
}

std::optional<std::string> Win32Dialog::ChooseFile(const FileChooserRequest& request) {
  std::optional<std::string> chosen;
  Send([&] {
    // "Description|pattern||" becomes "Description\0pattern\0\0".
    std::wstring filter = Wide(request.filter);
    for (wchar_t& c : filter)
      if (c == L'|') c = L'\0';
    filter.push_back(L'\0');
    // The extension without a leading "*." (the system appends it to a name typed without one).
    std::string ext = request.default_extension;
    if (ext.rfind("*.", 0) == 0) ext.erase(0, 2);
    const std::wstring wext = Wide(ext);
    std::vector<wchar_t> name(32768, L'\0');
    const std::wstring initial = Wide(request.initial_path);
    std::copy_n(initial.begin(), std::min(initial.size(), name.size() - 1), name.begin());
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = hwnd_;
    ofn.lpstrFilter = filter.c_str();
    ofn.lpstrFile = name.data();
    ofn.nMaxFile = static_cast<DWORD>(name.size());
    ofn.lpstrDefExt = wext.empty() ? nullptr : wext.c_str();
    ofn.Flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_EXPLORER;
    const BOOL ok = request.open ? GetOpenFileNameW(&ofn) : GetSaveFileNameW(&ofn);
    if (ok) chosen = Utf8(name.data());
  });
  return chosen;
}

void Win32Dialog::BeginClosing() {
  backend_.queue_.BeginClosing();
  EndMessageBoxes(nullptr);
}

// ---- backend ----------------------------------------------------------------------------------

namespace {

// Esc and Enter pressed in the topmost dialog of the backend on this thread are taken from the
// dialog manager's modal loop (it offers each message to this filter first) and run by the shared
// rules. Keys for message boxes and the file chooser pass on.
thread_local Win32Backend* t_key_backend = nullptr;

LRESULT CALLBACK KeyFilter(int code, WPARAM wp, LPARAM lp) {
  const auto* m = reinterpret_cast<const MSG*>(lp);
  if (code == MSGF_DIALOGBOX && t_key_backend && !t_key_backend->dialogs().empty() &&
      m->message == WM_KEYDOWN && (m->wParam == VK_ESCAPE || m->wParam == VK_RETURN)) {
    Win32Dialog* top = t_key_backend->dialogs().back();
    if (m->hwnd == top->hwnd() || IsChild(top->hwnd(), m->hwnd)) {
      if (m->wParam == VK_ESCAPE)
        top->OnEscapeKey();
      else
        top->OnEnterKey();
      return 1;
    }
  }
  return CallNextHookEx(nullptr, code, wp, lp);
}

}  // namespace

Win32Backend::Win32Backend() : queue_([this] { Wake(); }) {
  // The rich edit 2.0 control and the classic common controls (the progress bar).
  LoadLibraryW(L"riched20.dll");
  INITCOMMONCONTROLSEX icc{};
  icc.dwSize = sizeof(icc);
  icc.dwICC = ICC_WIN95_CLASSES;
  InitCommonControlsEx(&icc);

  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = &Internals::WakeProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = kWakeClass;
  RegisterClassExW(&wc);  // fails harmlessly when a second backend registers it again
  HWND wake = CreateWindowExW(0, kWakeClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
  SetWindowLongPtrW(wake, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  wake_window_ = wake;
  queue_.BindToCurrentThread();
  if (!t_key_backend) {
    t_key_backend = this;
    key_filter_ = SetWindowsHookExW(WH_MSGFILTER, &KeyFilter, nullptr, GetCurrentThreadId());
  }
}

Win32Backend::~Win32Backend() {
  // Messages still queued are dropped; their senders are released.
  queue_.BeginClosing();
  if (key_filter_) UnhookWindowsHookEx(static_cast<HHOOK>(key_filter_));
  if (t_key_backend == this) t_key_backend = nullptr;
  if (wake_window_) DestroyWindow(static_cast<HWND>(wake_window_));
  for (auto& [b, h] : bitmaps_) DeleteObject(static_cast<HBITMAP>(h));
  for (auto& [b, h] : solid_bitmaps_) DeleteObject(static_cast<HBITMAP>(h));
  for (auto& [i, h] : icons_) DestroyIcon(static_cast<HICON>(h));
  for (auto& [f, h] : fonts_) DeleteObject(static_cast<HFONT>(h));
}

void Win32Backend::Wake() {
  if (!wake_pending_.exchange(true))
    PostMessageW(static_cast<HWND>(wake_window_), kWakeMessage, 0, 0);
}

std::unique_ptr<Dialog> Win32Backend::MakeDialog(const DialogTemplate& tmpl, DialogHandler& handler,
                                                 const Resources& resources, Dialog*) {
  return std::make_unique<Win32Dialog>(*this, tmpl, handler, resources);
}

void Win32Backend::EndTopDialog(int result) {
  if (!dialogs_.empty()) dialogs_.back()->EndDialog(result);
}

bool Win32Backend::CaptureTopDialog(const std::string& bmp_path) {
  if (dialogs_.empty()) return false;
  HWND hwnd = dialogs_.back()->hwnd();
  RedrawWindow(hwnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
  RECT rc;
  GetClientRect(hwnd, &rc);
  const int w = rc.right, h = rc.bottom;
  if (w <= 0 || h <= 0) return false;
  // Bottom-up rows of 24-bit pixels, the plain BMP layout.
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 24;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC wdc = GetDC(hwnd);
  HBITMAP hb = CreateDIBSection(wdc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  bool ok = false;
  if (hb && bits) {
    HDC mem = CreateCompatibleDC(wdc);
    HGDIOBJ old = SelectObject(mem, hb);
    ok = BitBlt(mem, 0, 0, w, h, wdc, 0, 0, SRCCOPY) != 0;
    GdiFlush();
    SelectObject(mem, old);
    DeleteDC(mem);
  }
  ReleaseDC(hwnd, wdc);
  if (ok) {
    const DWORD stride = (static_cast<DWORD>(w) * 3 + 3) & ~3u;
    const DWORD size = stride * static_cast<DWORD>(h);
    BITMAPFILEHEADER fh{};
    fh.bfType = 0x4D42;  // "BM"
    fh.bfOffBits = sizeof(fh) + sizeof(bi.bmiHeader);
    fh.bfSize = fh.bfOffBits + size;
    bi.bmiHeader.biSizeImage = size;
    std::FILE* f = _wfopen(Wide(bmp_path).c_str(), L"wb");
    ok = f && std::fwrite(&fh, sizeof(fh), 1, f) == 1 &&
         std::fwrite(&bi.bmiHeader, sizeof(bi.bmiHeader), 1, f) == 1 &&
         std::fwrite(bits, 1, size, f) == size;
    if (f && std::fclose(f) != 0) ok = false;
  }
  if (hb) DeleteObject(hb);
  return ok;
}

}  // namespace vantor::platform::ui::win32
