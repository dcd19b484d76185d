/*
 * Joins the message queue to the GLib main loop and acts on the running dialogs. The wake function
 * given to the queue schedules RunPending on the main loop. `dialogs_` is a stack: DoModal appends
 * its dialog and removes it at the end, so the last entry is the topmost.
 */
#include "platform/ui/gtk/gtk_backend.h"

#include <gtk/gtk.h>

#include <string>

#include "platform/ui/gtk/gtk_dialog.h"
#include "platform/ui/gtk/gtk_fonts.h"

namespace vantor::platform::ui::gtk {

GtkBackend::GtkBackend()
    : queue_([this] {
        // The source removes itself after one run, so each wake adds a new one. Default priority
        // puts it ahead of GTK's redraws.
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
  // Wake sources still pending hold `this`, so they are run out here, without blocking, before the
  // object goes.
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

bool GtkBackend::ResizeTopDialog(int width, int height) {
  // Without an open dialog the answer is false.
  return !dialogs_.empty() && dialogs_.back()->Resize(width, height);
}

void GtkBackend::ShowErrorBox(std::string_view text, std::string_view caption) {
  GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                          GTK_BUTTONS_OK, "%s", std::string(text).c_str());
  gtk_window_set_title(GTK_WINDOW(box), std::string(caption).c_str());
  gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
  // The box leaves the screen before the program goes on (or ends).
  while (gtk_events_pending()) gtk_main_iteration();
}

int GtkBackend::OpenMessageBoxes() {
  int n = 0;
  for (DialogWindow* d : dialogs_) n += d->HasMessageBox() ? 1 : 0;
  return n;
}

}  // namespace vantor::platform::ui::gtk
