// The window layer the dialog application is written against: dialogs built from a template,
// their controls by id, timers, painting, control colours, device-change delivery, message
// boxes, the file chooser and messages sent to the user-interface thread from other threads.
//
// Every backend (in-memory, GTK, Win32) implements the same classes, so the dialog code and its
// data (templates, pictures, strings, colours) are the same everywhere.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/hid/hid.h"
#include "platform/ui/window.h"

namespace vantor::platform::ui {

// A colour as 0x00BBGGRR, the way the dialog's colour tables are written.
using Colour = std::uint32_t;
constexpr Colour Rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return Colour{r} | (Colour{g} << 8) | (Colour{b} << 16);
}
constexpr std::uint8_t RedOf(Colour c) {
  return static_cast<std::uint8_t>(c & 0xFF);
}
constexpr std::uint8_t GreenOf(Colour c) {
  return static_cast<std::uint8_t>((c >> 8) & 0xFF);
}
constexpr std::uint8_t BlueOf(Colour c) {
  return static_cast<std::uint8_t>((c >> 16) & 0xFF);
}

// A picture held in memory: rows top to bottom, each pixel 0x00RRGGBB (the order cairo and
// most screen formats use). `bits_per_pixel` says what depth the picture stands for (24 or 32
// for true colour, 8 for a palette picture whose colours were already reduced).
// A picture of one colour may leave `pixels` empty and give the colour in `solid`.
// A picture drawn in code may give `redraw`, which draws it again at `scale` times its size, so a
// display with more pixels to the unit (GTK's scale 2) shows it sharp rather than enlarged.
struct Bitmap {
  int width = 0;
  int height = 0;
  int bits_per_pixel = 24;
  std::vector<std::uint32_t> pixels;
  std::optional<std::uint32_t> solid;
  std::function<Bitmap(double scale)> redraw = {};

  std::uint32_t At(int x, int y) const {
    if (pixels.empty()) return solid.value_or(0);
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)];
  }
};

// An icon: the same drawing at several sizes and depths.
struct Icon {
  std::vector<Bitmap> images;
  // The image closest to `size` pixels square, preferring the deepest.
  const Bitmap* Best(int size) const;
};

// A font request, as the dialog states it. `height` > 0 is the cell height in pixels, < 0 the
// character height in pixels; 0 means "from `points`".
struct FontDesc {
  std::string face;
  int height = 0;
  int points = 0;  // tenths of a point when height is 0 (150 = 15 pt)
  int weight = 400;
  bool fixed_pitch = false;

  bool operator==(const FontDesc&) const = default;
};

// Kinds of control a template can hold.
enum class ControlKind {
  kStatic,    // text label
  kPicture,   // static picture showing a bitmap
  kIcon,      // static picture showing an icon
  kEdit,      // one-line edit field
  kButton,    // push button (default or not)
  kCheckBox,  // automatic check box
  kProgress,  // progress bar
  kRichText,  // rich text box (read-only here)
};

// Style bits the backends look at. Values are our own.
enum : std::uint32_t {
  kStyleVisible = 1u << 0,
  kStyleCenter = 1u << 1,       // text centred horizontally
  kStyleCenterImage = 1u << 2,  // text centred vertically
  kStyleMultiline = 1u << 3,
  kStyleReadOnly = 1u << 4,
  kStyleBorder = 1u << 5,
  kStyleTabStop = 1u << 6,
  kStyleGroup = 1u << 7,
  kStyleDefault = 1u << 8,      // the default push button
  kStyleTransparent = 1u << 9,  // the parent's painting shows through
  kStyleSmooth = 1u << 10,      // progress bar drawn as one smooth fill
  kStyleNoPrefix = 1u << 11,
  kStyleRealSize = 1u << 12,  // a picture keeps its own size
  kStyleAutoScroll = 1u << 13,
  kStyleFilled = 1u << 14,  // a label's whole rectangle in the background its handler chose
};

// One control of a dialog template. Position and size are in dialog units.
struct ControlTemplate {
  int id;
  ControlKind kind;
  std::uint32_t style;
  std::string_view text;  // UTF-8
  int image;              // resource number of a bitmap or icon; 0 for none
  int x, y, cx, cy;
};

// A dialog template: caption, size in dialog units, the dialog font and the controls in tab
// order.
struct DialogTemplate {
  int id;
  std::string_view caption;
  int cx, cy;
  bool centered;
  bool system_menu;
  std::string_view font_face;
  int font_points;
  std::span<const ControlTemplate> controls;
  // Where the client area begins when not centred, in dialog units from the owner's client
  // area (from the screen's corner when there is no owner).
  int x = 0, y = 0;
  // The user may resize the window (the handler's OnSize lays the controls out again); cx × cy
  // is then its size at the start.
  bool resizable = false;
};

// Where a backend gets the application's pictures, icons and strings.
class Resources {
 public:
  virtual ~Resources() = default;
  virtual const Bitmap* BitmapById(int id) const = 0;
  virtual const Icon* IconById(int id) const = 0;
  virtual std::string StringById(int id) const = 0;
};

// A control of a live dialog. Every operation may be called from any thread: from a thread
// other than the user-interface thread it is a sent message, carried out on the user-interface
// thread while the caller waits (and dropped once the dialog is closing).
class Control : public Window {
 public:
  virtual int Id() const = 0;
  virtual ControlKind Kind() const = 0;

  virtual void SetText(std::string_view text) = 0;
  virtual std::string GetText() = 0;
  virtual void Show(bool visible) = 0;
  virtual bool IsVisible() = 0;
  virtual void SetFont(const FontDesc& font, bool redraw) = 0;
  // Picture controls: the bitmap to show (null: none).
  virtual void SetImage(const Bitmap* bitmap) = 0;
  // Progress bars.
  virtual void SetRange(int low, int high) = 0;
  virtual void SetPos(int pos) = 0;
  // Check boxes.
  virtual bool GetCheck() = 0;
  virtual void SetCheck(bool checked) = 0;
  // Rich text: its own background and default text colour.
  virtual void SetBackgroundColour(Colour colour) = 0;
  virtual void SetDefaultTextColour(Colour colour) = 0;
  // The name screen readers announce for the control, for a control whose own text does not say
  // what it shows (a progress bar standing for a whole tile). Setting the same name again is
  // cheap and announces nothing.
  virtual void SetAccessibleName(std::string_view name) = 0;
  // Moves the control to (x, y) with size cx × cy, in dialog units, scaled as the backend scales
  // its template.
  virtual void Move(int x, int y, int cx, int cy) = 0;

  void SendSetText(std::string_view text) override { SetText(text); }
};

// What the colour handler is given for one control being drawn: it may change the text and
// background colours from the defaults the backend filled in.
struct ControlColours {
  Colour text;
  Colour background;
  bool text_set = false;
  bool background_set = false;
  void SetTextColor(Colour c) {
    text = c;
    text_set = true;
  }
  void SetBkColor(Colour c) {
    background = c;
    background_set = true;
  }
};

struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool operator==(const Rect&) const = default;
};

// The surface the paint handler draws the dialog's background on.
class PaintContext {
 public:
  virtual ~PaintContext() = default;
  virtual Rect ClientRect() const = 0;
  // Draws the whole of `bitmap` scaled into the rectangle at (x, y) of size w × h.
  virtual void StretchBitmap(const Bitmap& bitmap, int x, int y, int w, int h) = 0;
  // Draws an icon at its own size.
  virtual void PaintIcon(const Icon& icon, int x, int y) = 0;
};

// Device-change events as the dialog receives them.
enum class DeviceChange : std::uint8_t { kOther, kArrival, kRemoval };
struct DeviceEvent {
  DeviceChange change = DeviceChange::kOther;
  bool is_interface = false;  // an interface of a device (not a volume, a port, ...)
  std::string name;           // the interface path
};

// Answers of a message box.
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;

// The short sounds a window plays when something ended: the desktop's or system's own.
enum class Cue : std::uint8_t { kSuccess, kFailure };

// What the file chooser is asked for.
struct FileChooserRequest {
  bool open = true;
  std::string default_extension;  // "*.bin"
  std::string initial_path;
  std::string filter;  // "Description|pattern||"
};

class Dialog;

// The dialog's handlers. The backend calls them on the user-interface thread.
class DialogHandler {
 public:
  virtual ~DialogHandler() = default;
  virtual bool OnInitDialog() { return true; }
  virtual void OnTimer(int /*id*/) {}
  // Colours of a control about to be drawn.
  virtual void OnCtlColor(ControlColours& /*colours*/, int /*control_id*/, ControlKind /*kind*/) {}
  // Paints the dialog's own surface; false lets the backend paint its default background.
  virtual bool OnPaint(PaintContext& /*pc*/) { return false; }
  virtual const Icon* OnQueryDragIcon() { return nullptr; }
  // A system-menu command; return false for the backend's default handling.
  virtual bool OnSysCommand(std::uint32_t /*command*/) { return false; }
  // A button was clicked. Return false for the default (OK and Cancel end the dialog).
  virtual bool OnCommand(int /*id*/) { return false; }
  virtual bool OnDeviceChange(const DeviceEvent& /*event*/) { return true; }
  // The client area of a resizable dialog changed size: its new width and height in dialog
  // units (rounded to the nearest unit).
  virtual void OnSize(int /*cx*/, int /*cy*/) {}
};

// A live dialog window of a backend.
class Dialog {
 public:
  virtual ~Dialog() = default;

  // Creates the window and its controls, runs OnInitDialog, shows the window and serves its
  // messages until EndDialog. Runs on the user-interface thread; nests inside another dialog's
  // loop. Returns the code given to EndDialog (-1 when the window could not be made).
  virtual int DoModal() = 0;
  virtual void EndDialog(int result) = 0;

  virtual Control* GetDlgItem(int id) = 0;
  virtual void SetCaption(std::string_view caption) = 0;
  virtual std::string Caption() = 0;
  virtual void SetIcon(const Icon* icon, bool big) = 0;
  // Appends to the window's menu (the system menu; on Linux a context menu). Id 0 with empty
  // text is a separator. False when the window has no such menu.
  virtual bool AppendSystemMenu(std::uint32_t id, std::string_view text) = 0;
  virtual void SetTimer(int id, int period_ms) = 0;
  virtual void Invalidate() = 0;
  virtual bool IsIconic() = 0;
  // Starts delivering the HID backend's arrivals and removals to OnDeviceChange, on the
  // user-interface thread, until the window is destroyed.
  virtual void ListenForDeviceChanges(hid::Backend& backend) = 0;

  // A modal message box owned by this dialog; any thread. Returns the button pressed (kIdOk
  // when the box was dismissed because the dialog is closing).
  virtual int ShowMessageBox(std::string_view text, std::string_view caption) = 0;
  // A modal question owned by this dialog with two answers, `first` and `second`; any thread.
  // Returns kIdOk for the first and kIdCancel for the second (kIdOk when the box was dismissed
  // because the dialog is closing, as ShowMessageBox).
  virtual int AskTwoWays(std::string_view text, std::string_view caption, std::string_view first,
                         std::string_view second) = 0;
  // Asks for the user's eye when the window is not in front (the urgency hint, the taskbar
  // button flashing); nothing when it is. User-interface thread.
  virtual void RequestAttention() = 0;
  // Plays a short sound of the desktop or the system for `cue`. User-interface thread.
  virtual void PlayCue(Cue cue) = 0;
  // Shows `folder` in the desktop's file manager (Explorer on Windows) and returns at once.
  // Empty when it was handed over; otherwise why not, naming the call and the system's words.
  // User-interface thread.
  virtual std::string ShowFolder(const std::string& folder) = 0;
  // A modal file chooser; the chosen path, or nullopt when cancelled.
  virtual std::optional<std::string> ChooseFile(const FileChooserRequest& request) = 0;

  // Runs `fn` on the user-interface thread while the caller waits (at once when called there).
  // False, without running it, once the dialog is closing.
  virtual bool Send(std::function<void()> fn) = 0;
  // From now on messages sent by other threads are answered at once without being carried out,
  // open message boxes end, and pending ones are released. Used while a closing dialog waits for
  // its worker.
  virtual void BeginClosing() = 0;
};

// A window system.
class Backend {
 public:
  virtual ~Backend() = default;
  virtual std::unique_ptr<Dialog> MakeDialog(const DialogTemplate& tmpl, DialogHandler& handler,
                                             const Resources& resources, Dialog* parent) = 0;
  // A modal error message owned by no window, for a program that has none open (a usage error
  // found before its window opens); returns once the user closed it. On the user-interface
  // thread (the in-memory window system: any thread, answered by the test).
  virtual void ShowErrorBox(std::string_view text, std::string_view caption) = 0;
};

// The extension of a file name as the chooser reports it: the text after the last full stop
// of the name (not of the folders), without the stop; empty when the name has none.
std::string FileExtension(std::string_view path);

}  // namespace vantor::platform::ui
