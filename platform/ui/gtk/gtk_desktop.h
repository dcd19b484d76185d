// What the desktop does for a window: its event sounds and its file manager.
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <string_view>

#include "platform/ui/dialog.h"

namespace vantor::platform::ui::gtk {

// The station's cues as the desktop's event sounds (the freedesktop sound theme's "complete" for
// a controller that passed, "dialog-error" for one that failed), played through libcanberra as
// other GTK programs do, so the desktop's sound theme and its "event sounds" setting decide.
// The sound theme's event id for a cue.
std::string_view EventSoundId(Cue cue);

// Starts the cue's event sound for `widget`'s window and returns at once. Empty when it plays;
// otherwise why not ("dialog-error: File or data not found"), with libcanberra's words.
std::string PlayEventSound(GtkWidget* widget, Cue cue);

// Shows `folder` in the desktop's file manager (the default handler of folders), over `window`,
// and returns at once. Empty when it was handed over; otherwise the call and GLib's words.
std::string ShowFolder(GtkWindow* window, const std::string& folder);

}  // namespace vantor::platform::ui::gtk
