// Screenshots of the GTK window system: the topmost dialog's client area drawn into a PNG file.
#include <gtk/gtk.h>

#include "platform/ui/gtk/gtk_dialog.h"

namespace vantor::platform::ui::gtk {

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
