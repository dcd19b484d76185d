// What the GTK check programs (About box, Wayland) share: their verdict lines, finding a shown
// window by its title, and running code on the user-interface thread from the checking thread.
#pragma once

#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <string_view>
#include <thread>

#include "platform/ui/gtk/gtk_backend.h"

namespace vantor::test {

// One line per check; `Failures()` counts the failed ones.
inline int& Failures() {
  static int failures = 0;
  return failures;
}
inline void Expect(bool ok, const std::string& what) {
  std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
  if (!ok) ++Failures();
}

// The mapped top-level window with this title; null when none is shown.
inline GtkWindow* Toplevel(std::string_view title) {
  GtkWindow* found = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next) {
    GtkWindow* w = GTK_WINDOW(l->data);
    const char* t = gtk_window_get_title(w);
    if (t && title == t && gtk_widget_get_mapped(GTK_WIDGET(w))) found = w;
  }
  g_list_free(all);
  return found;
}

// Runs `f` on the user-interface thread (also inside a modal box's loop) and waits for it.
template <typename F>
void OnUiThread(platform::ui::gtk::GtkBackend& ui, F f) {
  std::promise<void> done;
  ui.Post([&] {
    f();
    done.set_value();
  });
  done.get_future().wait();
}

// Asks `predicate` on the user-interface thread every 10 ms, at most `tries` times; true once
// it holds.
template <typename P>
bool WaitOnUiThread(platform::ui::gtk::GtkBackend& ui, int tries, P predicate) {
  for (int i = 0; i < tries; ++i) {
    bool ok = false;
    OnUiThread(ui, [&] { ok = predicate(); });
    if (ok) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace vantor::test
