/*
 * Turns font requests into pango descriptions and finds out which installed face a request lands
 * on. LoadFontAliases adds the built-in rules to fontconfig once and tells pango's default map of
 * the change. ResolveFont takes that step first, then builds a description with MakeFont, loads
 * the font and reads the match from its fontconfig pattern. MakeFont itself loads no aliases.
 */
#include "platform/ui/gtk/gtk_fonts.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-font.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <mutex>

#include "platform/time/debug_output.h"

namespace vantor::platform::ui::gtk {

// The text of font_aliases.conf, built into the program (font_aliases_conf.cpp is generated).
extern const char kFontAliasesConf[];

bool LoadFontAliases() {
  static std::once_flag once;
  static bool loaded = false;
  std::call_once(once, [] {
    // The current configuration is the system's; our rules are appended to it.
    FcConfig* config = FcConfigGetCurrent();
    // A null configuration short-circuits to false. Later calls return this stored result without
    // another try.
    loaded = config && FcConfigParseAndLoadFromMemory(
                           config, reinterpret_cast<const FcChar8*>(kFontAliasesConf), FcTrue);
    if (!loaded) {
      DebugOutput("font aliases not loaded: faces fall back to the system's defaults\n");
      return;
    }
    // Pango may already have cached matches made without them.
    PangoFontMap* map = pango_cairo_font_map_get_default();
    if (PANGO_IS_FC_FONT_MAP(map)) pango_fc_font_map_config_changed(PANGO_FC_FONT_MAP(map));
  });
  return loaded;
}

PangoFontDescription* MakeFont(const FontDesc& font) {
  PangoFontDescription* d = pango_font_description_new();
  pango_font_description_set_family(d, font.face.c_str());
  // Three cases: a height of 20 is a cell and gives 16 px, -13 gives 13 px as it stands, and 0
  // falls back to tenths of a point, where 90 is 9 pt or 12 px.
  if (font.height != 0) {
    // A positive height is the character cell; the em square is about 80 % of it.
    const double px = font.height > 0 ? font.height * 0.8 : -font.height;
    pango_font_description_set_absolute_size(d, px * PANGO_SCALE);
  } else {
    // Points at 96 pixels per inch.
    pango_font_description_set_absolute_size(d, font.points / 10.0 * 96.0 / 72.0 * PANGO_SCALE);
  }
  // Pango weights run from 100 to 1000, so a request of 0 becomes 100.
  pango_font_description_set_weight(d,
                                    static_cast<PangoWeight>(std::clamp(font.weight, 100, 1000)));
  return d;
}

ResolvedFont ResolveFont(const FontDesc& font) {
  LoadFontAliases();
  ResolvedFont out;
  PangoFontMap* map = pango_cairo_font_map_get_default();
  PangoContext* context = pango_font_map_create_context(map);
  PangoFontDescription* d = MakeFont(font);
  PangoFont* f = pango_font_map_load_font(map, context, d);
  if (f && PANGO_IS_FC_FONT(f)) {
    FcPattern* p = pango_fc_font_get_pattern(PANGO_FC_FONT(f));
    FcChar8* family = nullptr;
    // The string belongs to the font's pattern, so it is copied before the font is released.
    if (FcPatternGetString(p, FC_FAMILY, 0, &family) == FcResultMatch)
      out.family = reinterpret_cast<const char*>(family);
    double weight = 0;
    // Fontconfig has its own weight scale: its bold, 200, converts to 700. With no readable weight
    // the field stays 0.
    if (FcPatternGetDouble(p, FC_WEIGHT, 0, &weight) == FcResultMatch)
      out.weight = static_cast<int>(FcWeightToOpenTypeDouble(weight));
    else if (int w = 0; FcPatternGetInteger(p, FC_WEIGHT, 0, &w) == FcResultMatch)
      out.weight = FcWeightToOpenType(w);
    FcBool embolden = FcFalse;
    if (FcPatternGetBool(p, FC_EMBOLDEN, 0, &embolden) == FcResultMatch)
      out.emboldened = embolden != FcFalse;
  }
  if (f) g_object_unref(f);
  pango_font_description_free(d);
  g_object_unref(context);
  return out;
}

}  // namespace vantor::platform::ui::gtk
