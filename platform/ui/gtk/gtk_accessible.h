// What screen readers see of the controls the GTK window system draws itself. Labels, text
// boxes and the progress bar are drawing areas painted with cairo; each carries an ATK object
// with the role its Windows counterpart has (label, read-only text, progress bar, picture),
// its current text through AtkText (labels also as their name) and the bar's position
// through AtkValue, and tells the accessibility bus when they change. GTK publishes these
// objects on the at-spi bus whenever an assistive technology is running.
#pragma once

#include <atk/atk.h>
#include <gtk/gtk.h>

#include <string_view>

namespace vantor::platform::ui::gtk {

// A new drawing surface for a control of `role` (ATK_ROLE_LABEL, ATK_ROLE_TEXT,
// ATK_ROLE_PROGRESS_BAR or ATK_ROLE_IMAGE). `multiline` marks a text of several lines.
GtkWidget* NewDrawnControl(AtkRole role, bool multiline);

// The text the control shows, as drawn. Screen readers hear of a change; setting the same
// text again tells them nothing.
void SetDrawnText(GtkWidget* widget, std::string_view text);

// The range and position a progress bar shows.
void SetDrawnValue(GtkWidget* widget, int low, int high, int pos);

}  // namespace vantor::platform::ui::gtk
