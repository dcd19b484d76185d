/*
 * Plays a cue through libcanberra: the cue becomes an event id, the sound is requested for a
 * widget, and a failure comes back as text, success as an empty string.
 */
#include "platform/ui/gtk/gtk_sounds.h"

#include <canberra-gtk.h>

namespace vantor::platform::ui::gtk {

std::string_view EventSoundId(Cue cue) {
  return cue == Cue::kSuccess ? "complete" : "dialog-error";
}

std::string PlayEventSound(GtkWidget* widget, Cue cue) {
  // A string_view promises no terminating null, which the C call needs.
  const std::string id(EventSoundId(cue));
  const char* description = cue == Cue::kSuccess ? "Controller upgraded" : "Controller failed";
  // Id 0: nobody cancels a cue; a newer one plays beside it.
  const int r = ca_gtk_play_for_widget(widget, 0, CA_PROP_EVENT_ID, id.c_str(),
                                       CA_PROP_EVENT_DESCRIPTION, description, nullptr);
  if (r == CA_SUCCESS) return {};
  return id + ": " + ca_strerror(r);
}

}  // namespace vantor::platform::ui::gtk
