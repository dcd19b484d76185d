// The real GTK windows under a virtual X server: the About box placed as a modal box with the
// template position 0, 0 and no centring is placed (its client area at the owner's client
// origin, moved inside the screen when it would stick out), its OK button at the template's
// size, and the main window carrying the icon at 16, 32 and 48 pixels.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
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
  int x = 0, y = 0, w = 0, h = 0;
  std::string Text() const {
    return std::to_string(w) + "x" + std::to_string(h) + " at " + std::to_string(x) + "," +
           std::to_string(y);
  }
};

// The client area on the screen.
Box Client(GtkWindow* w) {
  Box b;
  gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(w)), &b.x, &b.y);
  b.w = gtk_widget_get_allocated_width(GTK_WIDGET(w));
  b.h = gtk_widget_get_allocated_height(GTK_WIDGET(w));
  return b;
}

GtkWidget* FindButton(GtkWidget* w) {
  if (GTK_IS_BUTTON(w)) return w;
  GtkWidget* found = nullptr;
  if (GTK_IS_CONTAINER(w)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(w));
    for (GList* l = children; l && !found; l = l->next) found = FindButton(GTK_WIDGET(l->data));
    g_list_free(children);
  }
  return found;
}

// The sizes of the images in the window's _NET_WM_ICON property, as window managers read it.
std::vector<int> IconSizes(GtkWindow* w) {
  std::vector<int> sizes;
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w));
  Display* dpy = GDK_DISPLAY_XDISPLAY(gdk_window_get_display(gw));
  Atom type = None;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy, GDK_WINDOW_XID(gw), XInternAtom(dpy, "_NET_WM_ICON", False), 0,
                         1L << 24, False, XA_CARDINAL, &type, &format, &n, &after,
                         &data) == Success &&
      data && format == 32) {
    const auto* v = reinterpret_cast<const unsigned long*>(data);
    for (unsigned long i = 0; i + 2 <= n;) {
      const unsigned long width = v[i], height = v[i + 1];
      if (width == 0 || width != height) break;
      sizes.push_back(static_cast<int>(width));
      i += 2 + width * height;
    }
  }
  if (data) XFree(data);
  std::sort(sizes.begin(), sizes.end());
  return sizes;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  g_setenv("GDK_GL", "disable", FALSE);
  if (!gtk_init_check(&argc, &argv)) {
    std::printf("no display\n");
    return 77;
  }
  if (!GDK_IS_X11_DISPLAY(gdk_display_get_default())) {
    std::printf("not an X display\n");
    return 77;
  }
  platform::ui::gtk::GtkBackend ui;
  platform::hid::sim::Bus bus;
  ui::CVANTORDlg dlg(ui, bus);
  const auto& about = ui::kAboutDialogTemplate;
  const std::string main_title(ui::TEXT_CAPTION), about_title(about.caption);

  std::atomic<bool> drawn{false};
  ui.OnFirstFrame([&] { drawn = true; });

  auto on_ui = [&](auto f) { test::OnUiThread(ui, f); };
  auto wait_for = [&](auto predicate) { return test::WaitOnUiThread(ui, 400, predicate); };
  auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(300)); };

  // Opens the About box as the window menu does, measures it and its owner, closes it.
  auto open_about = [&](Box& owner, Box& box, Box& ok_button) {
    ui.Post([&] { dlg.OnSysCommand(0x0010); });
    if (!wait_for([&] { return Toplevel(about_title) != nullptr; })) return false;
    settle();
    on_ui([&] {
      owner = Client(Toplevel(main_title));
      GtkWindow* w = Toplevel(about_title);
      box = Client(w);
      if (GtkWidget* b = FindButton(GTK_WIDGET(w))) {
        GtkAllocation a;
        gtk_widget_get_allocation(b, &a);
        ok_button = {a.x, a.y, a.width, a.height};
      }
      ui.EndTopDialog(platform::ui::kIdOk);
    });
    return wait_for([&] { return Toplevel(about_title) == nullptr; });
  };

  std::thread driver([&] {
    if (!wait_for([&] { return drawn.load() && Toplevel(main_title) != nullptr; })) {
      Expect(false, "main window shown");
    } else {
      settle();
      std::vector<int> sizes;
      int screen_w = 0, screen_h = 0;
      on_ui([&] {
        GtkWindow* w = Toplevel(main_title);
        sizes = IconSizes(w);
        GdkRectangle geo;
        gdk_monitor_get_geometry(
            gdk_display_get_monitor_at_window(gdk_display_get_default(),
                                              gtk_widget_get_window(GTK_WIDGET(w))),
            &geo);
        screen_w = geo.x + geo.width;
        screen_h = geo.y + geo.height;
      });
      std::string list;
      for (int s : sizes) list += " " + std::to_string(s);
      Expect(sizes == std::vector<int>{16, 32, 48},
             "main window carries the icon at 16, 32 and 48 pixels (_NET_WM_ICON:" + list + ")");

      // Where the owner is: the About box's client area starts at the owner's.
      Box owner, box, button;
      Expect(open_about(owner, box, button), "About box opened and closed");
      Expect(box.x == owner.x && box.y == owner.y, "About box client " + box.Text() +
                                                       " at the owner's client origin (owner " +
                                                       owner.Text() + ")");
      // Base units of the About box's font, from its client size in dialog units.
      const int bx = static_cast<int>(std::lround(box.w * 4.0 / about.cx));
      const int by = static_cast<int>(std::lround(box.h * 8.0 / about.cy));
      // The OK button's template rectangle, 113, 41, 50 x 14 dialog units, converted by hand
      // for the base units the dialog font gives (x and width in quarters of bx, y and height
      // in eighths of by, each rounded to the nearest pixel, halves away from zero).
      struct HandConverted {
        int bx, by;
        Box ok;
      };
      const HandConverted table[] = {
          {6, 13, {170, 67, 75, 23}},  // 169.5, 66.625, 75, 22.75
          {7, 15, {198, 77, 88, 26}},  // 197.75, 76.875, 87.5, 26.25
          {8, 16, {226, 82, 100, 28}},
      };
      const HandConverted* row = nullptr;
      for (const HandConverted& h : table)
        if (h.bx == bx && h.by == by) row = &h;
      if (!row) {
        Expect(false, "a hand-converted OK button for base units " + std::to_string(bx) + ", " +
                          std::to_string(by) + " (About box " + box.Text() + ")");
      } else {
        const Box& want = row->ok;
        Expect(button.h == want.h && button.w == want.w && button.x == want.x && button.y == want.y,
               "OK button " + button.Text() + " as the template gives it (" + want.Text() + ")");
      }

      // The owner pushed towards the screen's far corner: the box is moved to stay inside.
      on_ui([&] {
        gtk_window_move(Toplevel(main_title), screen_w - owner.w / 3, screen_h - owner.h / 3);
      });
      settle();
      Expect(open_about(owner, box, button), "About box opened and closed again");
      Expect(box.x + box.w == screen_w && box.y + box.h == screen_h && box.x < owner.x &&
                 box.y < owner.y,
             "About box " + box.Text() + " moved inside the " + std::to_string(screen_w) + "x" +
                 std::to_string(screen_h) + " screen (owner " + owner.Text() + ")");
    }
    ui.Post([&] { dlg.Window()->EndDialog(platform::ui::kIdCancel); });
  });
  dlg.DoModal();
  driver.join();
  std::printf("%s\n", test::Failures() ? "About box and icon FAILED" : "About box and icon ok");
  return test::Failures() ? 1 : 0;
}
