// Fonts of the GTK window system: the dialog's font requests (Windows face names, cell or
// character heights in pixels, weights) turned into pango font descriptions. The faces are
// mapped to the closest faces of this system by fontconfig aliases that the program carries
// (font_aliases.conf, built into the program and loaded at start).
#pragma once

#include <pango/pango.h>

#include <string>

#include "platform/ui/dialog.h"

namespace vantor::platform::ui::gtk {

// Adds the program's face aliases to fontconfig and tells pango's default font map of this
// thread. Once per process; call on the user-interface thread before anything is drawn. False
// when fontconfig refused them (the faces then fall back to the system's defaults).
bool LoadFontAliases();

// A new pango description for `font`; the caller frees it.
PangoFontDescription* MakeFont(const FontDesc& font);

// What a request resolves to on this system: the face that draws it, its weight on the
// 100..1000 scale of font requests (700 bold, 900 heavy) and whether fontconfig thickens the
// strokes because the face has no heavier weight of its own.
struct ResolvedFont {
  std::string family;
  int weight = 0;
  bool emboldened = false;
};
ResolvedFont ResolveFont(const FontDesc& font);

}  // namespace vantor::platform::ui::gtk
