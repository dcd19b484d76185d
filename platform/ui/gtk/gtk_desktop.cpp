#include "platform/ui/gtk/gtk_desktop.h"

#include <canberra-gtk.h>

namespace vantor::platform::ui::gtk {

std::string_view EventSoundId(Cue cue) {
  return cue == Cue::kSuccess ? "complete" : "dialog-error";
}

std::string PlayEventSound(GtkWidget* widget, Cue cue) {
  const std::string id(EventSoundId(cue));
  const char* description = cue == Cue::kSuccess ? "Controller upgraded" : "Controller failed";
  // Id 0: nobody cancels a cue; a newer one plays beside it.
  const int r = ca_gtk_play_for_widget(widget, 0, CA_PROP_EVENT_ID, id.c_str(),
                                       CA_PROP_EVENT_DESCRIPTION, description, nullptr);
  if (r == CA_SUCCESS) return {};
  return id + ": " + ca_strerror(r);
}

std::string ShowFolder(GtkWindow* window, const std::string& folder) {
  // As a file: URI the folder's name is never read as anything but a name.
  GError* error = nullptr;
  gchar* uri = g_filename_to_uri(folder.c_str(), nullptr, &error);
  std::string why;
  if (uri) {
    if (!gtk_show_uri_on_window(window, uri, GDK_CURRENT_TIME, &error))
      why = "gtk_show_uri_on_window " + folder + ": ";
  } else {
    why = "g_filename_to_uri " + folder + ": ";
  }
  g_free(uri);
  if (error) {
    why += error->message;
    g_error_free(error);
  }
  return why;
}

}  // namespace vantor::platform::ui::gtk
