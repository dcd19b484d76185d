// The GTK dialog in a Wayland compositor (weston's headless backend), seen as the compositor
// shows it: screenshots of the whole output taken with weston-screenshooter with the main window
// and with the About box open, checked by pixels.
//   - the main window appears at the output's scale: its client area is SCALE times its size in
//     units, mostly the dialog's dark background;
//   - the About box comes on the output at its size (a Wayland client cannot place its windows:
//     the box is transient for the main window, run_wayland_test.sh checks that in the protocol
//     log, and the shell decides where it goes);
//   - at SCALE 2 the window is drawn at device resolution: the text and the controller picture
//     have detail at every pixel, not 2 × 2 blocks of an enlarged drawing.
// Usage: vantor_wayland_check OUT_DIR SCALE (WAYLAND_DISPLAY names the compositor's socket).
#include <cairo.h>
#include <gdk/gdkwayland.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "engine/status_texts.h"
#include "platform/hid/sim/sim_bus.h"
#include "platform/ui/gtk/gtk_backend.h"
#include "tests/ui/gtk_check_support.h"
#include "ui/app_resources.h"
#include "ui/vantor_dlg.h"

using namespace vantor;
using test::Expect;
using test::Toplevel;

namespace {

struct Box {
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;  // x1, y1 exclusive
  bool Empty() const { return x1 < 0; }
  int W() const { return Empty() ? 0 : x1 - x0; }
  int H() const { return Empty() ? 0 : y1 - y0; }
  void Add(int x, int y) {
    x0 = std::min(x0, x);
    y0 = std::min(y0, y);
    x1 = std::max(x1, x + 1);
    y1 = std::max(y1, y + 1);
  }
  std::string Text() const {
    return std::to_string(W()) + "x" + std::to_string(H()) + " at " + std::to_string(x0) + "," +
           std::to_string(y0);
  }
};

struct Image {
  int w = 0, h = 0;
  std::vector<std::uint32_t> px;  // 0x00RRGGBB
  std::uint32_t At(int x, int y) const { return px[static_cast<std::size_t>(y * w + x)]; }
};

int R(std::uint32_t p) {
  return static_cast<int>((p >> 16) & 0xFF);
}
int G(std::uint32_t p) {
  return static_cast<int>((p >> 8) & 0xFF);
}
int B(std::uint32_t p) {
  return static_cast<int>(p & 0xFF);
}
int Luma(std::uint32_t p) {
  return (R(p) * 299 + G(p) * 587 + B(p) * 114) / 1000;
}
int Diff(std::uint32_t a, std::uint32_t b) {
  return std::max({std::abs(R(a) - R(b)), std::abs(G(a) - G(b)), std::abs(B(a) - B(b))});
}
bool Near(std::uint32_t p, int r, int g, int b, int tolerance) {
  return std::abs(R(p) - r) <= tolerance && std::abs(G(p) - g) <= tolerance &&
         std::abs(B(p) - b) <= tolerance;
}

Image Load(const std::string& path) {
  Image img;
  cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
    img.w = cairo_image_surface_get_width(s);
    img.h = cairo_image_surface_get_height(s);
    const int stride = cairo_image_surface_get_stride(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    for (int y = 0; y < img.h; ++y)
      for (int x = 0; x < img.w; ++x)
        img.px.push_back(reinterpret_cast<const std::uint32_t*>(data + y * stride)[x] & 0xFFFFFF);
  }
  cairo_surface_destroy(s);
  return img;
}

// Takes the compositor's whole output with weston-screenshooter into `path`.
bool Shoot(const std::string& path) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(path).parent_path() / "shooter";
  fs::remove_all(dir);
  fs::create_directories(dir);
  gchar* argv[] = {const_cast<gchar*>("weston-screenshooter"), nullptr};
  gint status = -1;
  GError* error = nullptr;
  if (!g_spawn_sync(dir.c_str(), argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                    nullptr, &status, &error)) {
    std::printf("weston-screenshooter: %s\n", error->message);
    g_error_free(error);
    return false;
  }
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().extension() == ".png") {
      fs::rename(e.path(), path);
      return true;
    }
  }
  std::printf("weston-screenshooter (status %d) wrote no picture\n", status);
  return false;
}

// How many 2 × 2 blocks inside `box` hold differing pixels, for the block grid that starts at
// (dx, dy). A drawing enlarged twice is uniform in the blocks of one of the four grids.
int UnevenBlocks(const Image& img, const Box& box, int dx, int dy) {
  int n = 0;
  for (int y = box.y0 + dy; y + 1 < box.y1; y += 2) {
    for (int x = box.x0 + dx; x + 1 < box.x1; x += 2) {
      const std::uint32_t a = img.At(x, y);
      if (Diff(a, img.At(x + 1, y)) > 12 || Diff(a, img.At(x, y + 1)) > 12 ||
          Diff(a, img.At(x + 1, y + 1)) > 12)
        ++n;
    }
  }
  return n;
}

// Steps between neighbouring pixels inside `box`: `sharp` ones of most of the contrast between
// the dialog's background and the shapes on it, `soft` ones of a part of it. An edge drawn at
// device resolution steps in one pixel; a drawing enlarged smoothly spreads each step over two.
void CountSteps(const Image& img, const Box& box, long& sharp, long& soft) {
  sharp = soft = 0;
  for (int y = box.y0; y + 1 < box.y1; ++y) {
    for (int x = box.x0; x + 1 < box.x1; ++x) {
      const int l = Luma(img.At(x, y));
      for (const int d :
           {std::abs(l - Luma(img.At(x + 1, y))), std::abs(l - Luma(img.At(x, y + 1)))}) {
        if (d >= 90)
          ++sharp;
        else if (d >= 25)
          ++soft;
      }
    }
  }
}

// Checks that `box` of `img` is drawn at device resolution: every block grid finds detail (an
// enlarged drawing leaves one grid next to none), and its edges are as sharp as pixels allow.
void ExpectDeviceDetail(const Image& img, const Box& box, const std::string& what) {
  long sharp = 0, soft = 0;
  CountSteps(img, box, sharp, soft);
  Expect(sharp > 100 && sharp * 10 >= soft, what + " has sharp edges at device resolution (" +
                                                std::to_string(sharp) + " sharp steps, " +
                                                std::to_string(soft) + " soft)");
  int least = 1 << 30, most = 0;
  for (int dy = 0; dy < 2; ++dy) {
    for (int dx = 0; dx < 2; ++dx) {
      const int n = UnevenBlocks(img, box, dx, dy);
      least = std::min(least, n);
      most = std::max(most, n);
    }
  }
  Expect(most > 40 && least * 5 >= most,
         what + " " + box.Text() + " has detail at device resolution (uneven 2x2 blocks: " +
             std::to_string(least) + " to " + std::to_string(most) + " over the four grids)");
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s OUT_DIR SCALE\n", argv[0]);
    return 2;
  }
  const std::string out = argv[1];
  const int scale = std::atoi(argv[2]);
  g_setenv("GDK_GL", "disable", FALSE);
  g_setenv("GDK_BACKEND", "wayland", TRUE);
  int gtk_argc = 1;
  if (!gtk_init_check(&gtk_argc, &argv)) {
    std::printf("no Wayland display\n");
    return 1;
  }
  if (!GDK_IS_WAYLAND_DISPLAY(gdk_display_get_default())) {
    std::printf("not a Wayland display\n");
    return 1;
  }
  platform::ui::gtk::GtkBackend ui;
  platform::hid::sim::Bus bus;
  ui::CVANTORDlg dlg(ui, bus);
  const std::string main_title(ui::TEXT_CAPTION), about_title(ui::kAboutDialogTemplate.caption);
  std::atomic<bool> drawn{false};
  ui.OnFirstFrame([&] { drawn = true; });

  auto on_ui = [&](auto f) { test::OnUiThread(ui, f); };
  auto wait_for = [&](auto predicate) { return test::WaitOnUiThread(ui, 1000, predicate); };
  // Lets the compositor show the last frames.
  auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(700)); };

  int client_w = 0, client_h = 0, about_w = 0, about_h = 0;
  bool shots = false;
  std::thread driver([&] {
    if (wait_for([&] { return drawn.load() && Toplevel(main_title) != nullptr; })) {
      settle();
      on_ui([&] {
        GtkWidget* w = gtk_bin_get_child(GTK_BIN(Toplevel(main_title)));
        client_w = gtk_widget_get_allocated_width(w);
        client_h = gtk_widget_get_allocated_height(w);
      });
      // The compositor may show the window some frames after the client drew it (the shell
      // starts slowly on a busy machine): shots are taken until the dark client area is there.
      bool shown = false;
      for (int i = 0; i < 20 && !shown; ++i) {
        if (i) std::this_thread::sleep_for(std::chrono::milliseconds(500));
        if (!Shoot(out + "/main.png")) break;
        const Image img = Load(out + "/main.png");
        long dark = 0;
        for (const std::uint32_t p : img.px) dark += Near(p, 28, 29, 34, 2);
        shown = dark * 2 > static_cast<long>(client_w) * client_h * scale * scale;
      }
      if (shown) {
        ui.Post([&] { dlg.OnSysCommand(0x0010); });
        if (wait_for([&] { return Toplevel(about_title) != nullptr; })) {
          settle();
          on_ui([&] {
            GtkWidget* w = gtk_bin_get_child(GTK_BIN(Toplevel(about_title)));
            about_w = gtk_widget_get_allocated_width(w);
            about_h = gtk_widget_get_allocated_height(w);
          });
          const Image before = Load(out + "/main.png");
          for (int i = 0; i < 20 && !shots; ++i) {
            if (i) std::this_thread::sleep_for(std::chrono::milliseconds(500));
            if (!Shoot(out + "/about.png")) break;
            const Image img = Load(out + "/about.png");
            long changed = 0;
            for (std::size_t k = 0; k < img.px.size() && k < before.px.size(); ++k)
              changed += Diff(img.px[k], before.px[k]) > 16;
            shots = changed * 10 >= static_cast<long>(about_w) * about_h * scale * scale * 8;
          }
          ui.Post([&] { ui.EndTopDialog(platform::ui::kIdOk); });
          wait_for([&] { return Toplevel(about_title) == nullptr; });
        }
      }
    }
    ui.Post([&] { dlg.Window()->EndDialog(platform::ui::kIdCancel); });
  });
  dlg.DoModal();
  driver.join();
  Expect(shots, "main window and About box shown and taken from the compositor");
  if (!shots) return 1;

  const Image main = Load(out + "/main.png"), about = Load(out + "/about.png");
  Expect(main.w == 1280 * scale && main.h == 1024 * scale && about.w == main.w && about.h == main.h,
         "the output is " + std::to_string(main.w) + "x" + std::to_string(main.h) +
             " device pixels at scale " + std::to_string(scale));
  if (test::Failures()) return 1;
  // The shell's panel along the top shows a clock; it is left out.
  const int top = 40 * scale;

  // The main window's client area: the dark background, at the output's scale.
  Box dark;
  long dark_pixels = 0;
  for (int y = top; y < main.h; ++y)
    for (int x = 0; x < main.w; ++x)
      if (Near(main.At(x, y), 28, 29, 34, 2)) {
        dark.Add(x, y);
        ++dark_pixels;
      }
  Expect(std::abs(dark.W() - client_w * scale) <= 2 * scale &&
             std::abs(dark.H() - client_h * scale) <= 2 * scale &&
             dark_pixels * 2 > static_cast<long>(client_w) * client_h * scale * scale,
         "main window's client area " + dark.Text() + " is its " + std::to_string(client_w) + "x" +
             std::to_string(client_h) + " units at scale " + std::to_string(scale) +
             ", mostly the dark background");

  // The About box: a window of at least its client area's size came on the output. Where it
  // lies is the shell's choice; weston's desktop shell places every toplevel by its own rule,
  // transient or not (other shells put a transient dialog over its owner).
  long changed = 0, over_owner = 0;
  for (int y = top; y < main.h; ++y) {
    for (int x = 0; x < main.w; ++x) {
      if (Diff(main.At(x, y), about.At(x, y)) <= 16) continue;
      ++changed;
      if (x >= dark.x0 && x < dark.x1 && y >= dark.y0 && y < dark.y1) ++over_owner;
    }
  }
  const long about_area = static_cast<long>(about_w) * about_h * scale * scale;
  Expect(about_w > 0 && changed * 10 >= about_area * 8,
         "About box (" + std::to_string(about_w) + "x" + std::to_string(about_h) +
             " client) shown: " + std::to_string(changed) + " pixels changed, " +
             std::to_string(over_owner) + " of them over the owner's client area");

  if (scale == 2) {
    // The controller in the picture: the picture control lies at 130, 64 dialog units of the
    // 444 × 417 client area and shows its 245 × 294 picture at its own size, the controller in
    // the picture's lower third (its round grips and keys: straight edges at whole units fall on
    // the block grid at any resolution). The instructions: white text below the picture.
    const double unit_x = dark.W() / 444.0, unit_y = dark.H() / 417.0;
    Box picture, text;
    picture.Add(dark.x0 + static_cast<int>(130 * unit_x), dark.y0 + static_cast<int>(64 * unit_y));
    picture.x1 = picture.x0 + 245 * scale;
    picture.y1 = picture.y0 + 294 * scale;
    Box controller = picture;
    controller.y0 = picture.y0 + 195 * scale;
    for (int y = std::max(dark.y0, picture.y1); y < dark.y1; ++y)
      for (int x = dark.x0; x < dark.x1; ++x)
        if (Luma(main.At(x, y)) >= 250) text.Add(x, y);
    ExpectDeviceDetail(main, controller, "controller in the picture");
    ExpectDeviceDetail(main, text, "instructions");
  }
  std::printf("%s\n", test::Failures() ? "Wayland window FAILED" : "Wayland window ok");
  return test::Failures() ? 1 : 0;
}
