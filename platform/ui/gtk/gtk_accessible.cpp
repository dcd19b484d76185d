/*
 * Gives self-drawn GTK controls a state that assistive technologies can read. NewDrawnControl
 * picks a widget type by role, and that type's class names the accessible type GTK creates when
 * the accessible object is first asked for. On creation the accessible object takes its role from
 * the widget and leaves a weak pointer to itself there. After that SetDrawnText and SetDrawnValue
 * write the widget's state and send notifications through that pointer, while the ATK callbacks
 * read the same state back through StateOf. The role must therefore be set before the accessible
 * object is made.
 */
#include "platform/ui/gtk/gtk_accessible.h"

#include <gtk/gtk-a11y.h>

#include <algorithm>
#include <string>

// GObject types, named as GObject names types. The widget keeps the state; its accessible
// object reads it when asked and is told when it changes.
//
//   VantorDrawn        a GtkDrawingArea with a role, a text and a range and position
//   VantorDrawnText    for texts: its accessible object offers AtkText
//   VantorDrawnValue   for progress bars: its accessible object offers AtkValue
//   VantorTextAccessible, VantorValueAccessible   those accessible objects

namespace {

struct VantorDrawn {
  GtkDrawingArea parent;
  // A pointer, because GObject allocates the instance as zeroed memory and runs no C++
  // constructors; init creates the string and finalize deletes it.
  std::string* text;  // UTF-8, as drawn
  AtkRole role;
  gboolean multiline;
  int low, high, pos;
  AtkObject* accessible;  // weak; set once GTK has made the accessible object
};
struct VantorDrawnClass {
  GtkDrawingAreaClass parent_class;
};
// Adds no state of its own. It is a separate type because the accessible type is chosen per widget
// class, not per widget.
struct VantorDrawnText {
  VantorDrawn parent;
};
struct VantorDrawnTextClass {
  VantorDrawnClass parent_class;
};
struct VantorDrawnValue {
  VantorDrawn parent;
};
struct VantorDrawnValueClass {
  VantorDrawnClass parent_class;
};

// Holds no copy of the text, so there is nothing to keep in step with the widget.
struct VantorTextAccessible {
  GtkWidgetAccessible parent;
};
struct VantorTextAccessibleClass {
  GtkWidgetAccessibleClass parent_class;
};
struct VantorValueAccessible {
  GtkWidgetAccessible parent;
};
struct VantorValueAccessibleClass {
  GtkWidgetAccessibleClass parent_class;
};

// Declared ahead because the casts and class initialisers below use these types before
// G_DEFINE_TYPE defines them.
GType vantor_drawn_get_type();
GType vantor_drawn_text_get_type();
GType vantor_drawn_value_get_type();
GType vantor_text_accessible_get_type();
GType vantor_value_accessible_get_type();

// The cast does not turn an object of a wrong type into null, so code that may be handed some
// other widget asks IsDrawn first.
VantorDrawn* DrawnOf(gpointer widget) {
  return G_TYPE_CHECK_INSTANCE_CAST(widget, vantor_drawn_get_type(), VantorDrawn);
}
bool IsDrawn(gpointer widget) {
  return G_TYPE_CHECK_INSTANCE_TYPE(widget, vantor_drawn_get_type());
}
// The widget state behind an accessible object; null once the widget is gone.
VantorDrawn* StateOf(gpointer accessible) {
  GtkWidget* w = gtk_accessible_get_widget(GTK_ACCESSIBLE(accessible));
  return w && IsDrawn(w) ? DrawnOf(w) : nullptr;
}

// Characters, not bytes, are the offsets of AtkText.
int CharCount(const std::string& s) {
  return static_cast<int>(g_utf8_strlen(s.c_str(), static_cast<gssize>(s.size())));
}
// Copies the characters from `start` up to, not including, `end`; a negative or too large `end`
// means the end of the text. `end` is settled first because it is the upper bound for `start`, so
// a start beyond it yields an empty string. In "naïve", 2 to 3 copies the two bytes of "ï". The
// caller frees the result with g_free.
gchar* Slice(const std::string& s, int start, int end) {
  const int n = CharCount(s);
  if (end < 0 || end > n) end = n;
  start = std::clamp(start, 0, end);
  const char* a = g_utf8_offset_to_pointer(s.c_str(), start);
  const char* b = g_utf8_offset_to_pointer(s.c_str(), end);
  return g_strndup(a, static_cast<gsize>(b - a));
}

// ---- VantorDrawn --------------------------------------------------------------------------

G_DEFINE_TYPE(VantorDrawn, vantor_drawn, GTK_TYPE_DRAWING_AREA)

void vantor_drawn_init(VantorDrawn* self) {
  self->text = new std::string();
  // A placeholder until NewDrawnControl stores the real role.
  self->role = ATK_ROLE_LABEL;
  self->multiline = FALSE;
  self->low = 0;
  self->high = 100;
  self->pos = 0;
  self->accessible = nullptr;
}

void vantor_drawn_dispose(GObject* object) {
  VantorDrawn* self = DrawnOf(object);
  // Dispose can run more than once, hence the check and the reset. The accessible object may
  // outlive the widget if someone else holds a reference; without removing the weak pointer, its
  // end would write null into the widget's freed memory.
  if (self->accessible) {
    g_object_remove_weak_pointer(G_OBJECT(self->accessible),
                                 reinterpret_cast<gpointer*>(&self->accessible));
    self->accessible = nullptr;
  }
  G_OBJECT_CLASS(vantor_drawn_parent_class)->dispose(object);
}

void vantor_drawn_finalize(GObject* object) {
  VantorDrawn* self = DrawnOf(object);
  // Freed here and not in dispose, since a disposed object can still be reached until its last
  // reference is gone.
  delete self->text;
  self->text = nullptr;
  G_OBJECT_CLASS(vantor_drawn_parent_class)->finalize(object);
}

// The text and value widgets inherit both functions, so neither needs cleanup of its own.
void vantor_drawn_class_init(VantorDrawnClass* klass) {
  G_OBJECT_CLASS(klass)->dispose = vantor_drawn_dispose;
  G_OBJECT_CLASS(klass)->finalize = vantor_drawn_finalize;
}

G_DEFINE_TYPE(VantorDrawnText, vantor_drawn_text, vantor_drawn_get_type())

void vantor_drawn_text_init(VantorDrawnText*) {}

void vantor_drawn_text_class_init(VantorDrawnTextClass* klass) {
  // GTK creates an object of this type the first time the widget's accessible object is requested.
  gtk_widget_class_set_accessible_type(GTK_WIDGET_CLASS(klass), vantor_text_accessible_get_type());
}

G_DEFINE_TYPE(VantorDrawnValue, vantor_drawn_value, vantor_drawn_get_type())

void vantor_drawn_value_init(VantorDrawnValue*) {}

void vantor_drawn_value_class_init(VantorDrawnValueClass* klass) {
  gtk_widget_class_set_accessible_type(GTK_WIDGET_CLASS(klass), vantor_value_accessible_get_type());
}

// Shared by both accessible types: the role comes from the widget, and the widget learns
// that its accessible object exists.
void AttachToWidget(AtkObject* obj, gpointer widget) {
  if (!IsDrawn(widget)) return;
  VantorDrawn* d = DrawnOf(widget);
  // The role is copied once, here; a later change of the widget's role would not reach the
  // accessible object.
  atk_object_set_role(obj, d->role);
  d->accessible = obj;
  // Sets `accessible` back to null when the accessible object dies, so the setters below stop
  // signalling to it.
  g_object_add_weak_pointer(G_OBJECT(obj), reinterpret_cast<gpointer*>(&d->accessible));
}

// ---- VantorTextAccessible -----------------------------------------------------------------

void vantor_text_accessible_text_init(AtkTextIface* iface);

G_DEFINE_TYPE_WITH_CODE(VantorTextAccessible, vantor_text_accessible, GTK_TYPE_WIDGET_ACCESSIBLE,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_TEXT, vantor_text_accessible_text_init))

void vantor_text_accessible_init(VantorTextAccessible*) {}

void TextInitialize(AtkObject* obj, gpointer data) {
  // The parent goes first, so that the role set by AttachToWidget is the one that stays.
  ATK_OBJECT_CLASS(vantor_text_accessible_parent_class)->initialize(obj, data);
  AttachToWidget(obj, data);
}

// A label is named by its text, as a static control is.
const gchar* TextGetName(AtkObject* obj) {
  // A name set explicitly with atk_object_set_name wins over the text.
  if (const gchar* name = ATK_OBJECT_CLASS(vantor_text_accessible_parent_class)->get_name(obj))
    return name;
  VantorDrawn* d = StateOf(obj);
  // Text boxes return null here, so their content is not passed off as their name. The pointer
  // leads into the widget's own string and holds only until the text next changes.
  return d && d->role == ATK_ROLE_LABEL ? d->text->c_str() : nullptr;
}

AtkStateSet* TextRefStateSet(AtkObject* obj) {
  // The set arrives as a new reference, which passes on to the caller. If the widget is gone, it
  // keeps just the parent's states.
  AtkStateSet* set = ATK_OBJECT_CLASS(vantor_text_accessible_parent_class)->ref_state_set(obj);
  if (VantorDrawn* d = StateOf(obj)) {
    if (d->role == ATK_ROLE_TEXT) atk_state_set_add_state(set, ATK_STATE_READ_ONLY);
    atk_state_set_add_state(set, d->multiline ? ATK_STATE_MULTI_LINE : ATK_STATE_SINGLE_LINE);
  }
  return set;
}

void vantor_text_accessible_class_init(VantorTextAccessibleClass* klass) {
  AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
  atk->initialize = TextInitialize;
  atk->get_name = TextGetName;
  atk->ref_state_set = TextRefStateSet;
}

gchar* TextGetText(AtkText* text, gint start, gint end) {
  VantorDrawn* d = StateOf(text);
  return d ? Slice(*d->text, start, end) : nullptr;
}

gint TextGetCharacterCount(AtkText* text) {
  VantorDrawn* d = StateOf(text);
  return d ? CharCount(*d->text) : 0;
}

gunichar TextGetCharacterAtOffset(AtkText* text, gint offset) {
  VantorDrawn* d = StateOf(text);
  // The offset equal to the length is refused too, as no character stands there; this keeps
  // g_utf8_offset_to_pointer within the string.
  if (!d || offset < 0 || offset >= CharCount(*d->text)) return 0;
  return g_utf8_get_char(g_utf8_offset_to_pointer(d->text->c_str(), offset));
}

gint TextGetCaretOffset(AtkText*) {
  return 0;
}

// The character, word, or line (sentence and paragraph: the line, ended by its line break)
// around `offset`.
gchar* TextGetStringAtOffset(AtkText* text, gint offset, AtkTextGranularity granularity,
                             gint* start, gint* end) {
  *start = *end = 0;
  VantorDrawn* d = StateOf(text);
  if (!d) return nullptr;
  // Decoded to one element per character, so that ATK offsets serve directly as indexes.
  std::u32string chars;
  for (const char* p = d->text->c_str(); *p; p = g_utf8_next_char(p))
    chars.push_back(g_utf8_get_char(p));
  const int n = static_cast<int>(chars.size());
  // The end of the text is a valid offset: it yields an empty string for a character, and the last
  // line or word for the rest if the text does not end in a break or space.
  if (offset < 0 || offset > n) return nullptr;
  int a = offset, b = offset;
  switch (granularity) {
    case ATK_TEXT_GRANULARITY_CHAR:
      b = std::min(n, offset + 1);
      break;
    // In "one two", offsets 0 to 3 all give 0 to 4, "one " with its space.
    case ATK_TEXT_GRANULARITY_WORD: {
      // From the start of the word to the start of the next one.
      auto space = [&](int i) { return g_unichar_isspace(chars[static_cast<size_t>(i)]) != 0; };
      while (a > 0 && !space(a - 1)) --a;
      while (b < n && !space(b)) ++b;
      while (b < n && space(b)) ++b;
      break;
    }
    // In "ab\ncd", offsets 0 to 2 give 0 to 3, the break included, and offset 3 gives 3 to 5.
    default:
      while (a > 0 && chars[static_cast<size_t>(a - 1)] != U'\n') --a;
      while (b < n && chars[static_cast<size_t>(b)] != U'\n') ++b;
      if (b < n) ++b;
      break;
  }
  *start = a;
  *end = b;
  return Slice(*d->text, a, b);
}

// Fills in reading functions only; there are none for selecting text or moving the caret.
void vantor_text_accessible_text_init(AtkTextIface* iface) {
  iface->get_text = TextGetText;
  iface->get_character_count = TextGetCharacterCount;
  iface->get_character_at_offset = TextGetCharacterAtOffset;
  iface->get_caret_offset = TextGetCaretOffset;
  iface->get_string_at_offset = TextGetStringAtOffset;
}

// ---- VantorValueAccessible ----------------------------------------------------------------

void vantor_value_accessible_value_init(AtkValueIface* iface);

G_DEFINE_TYPE_WITH_CODE(VantorValueAccessible, vantor_value_accessible, GTK_TYPE_WIDGET_ACCESSIBLE,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_VALUE, vantor_value_accessible_value_init))

void vantor_value_accessible_init(VantorValueAccessible*) {}

void ValueInitialize(AtkObject* obj, gpointer data) {
  ATK_OBJECT_CLASS(vantor_value_accessible_parent_class)->initialize(obj, data);
  AttachToWidget(obj, data);
}

void vantor_value_accessible_class_init(VantorValueAccessibleClass* klass) {
  ATK_OBJECT_CLASS(klass)->initialize = ValueInitialize;
}

void SetDouble(GValue* value, double v) {
  // g_value_init needs a zeroed GValue that holds no type yet.
  g_value_init(value, G_TYPE_DOUBLE);
  g_value_set_double(value, v);
}
void ValueGetCurrent(AtkValue* obj, GValue* value) {
  VantorDrawn* d = StateOf(obj);
  SetDouble(value, d ? d->pos : 0);
}
void ValueGetMinimum(AtkValue* obj, GValue* value) {
  VantorDrawn* d = StateOf(obj);
  SetDouble(value, d ? d->low : 0);
}
void ValueGetMaximum(AtkValue* obj, GValue* value) {
  VantorDrawn* d = StateOf(obj);
  SetDouble(value, d ? d->high : 0);
}
void ValueGetMinimumIncrement(AtkValue*, GValue* value) {
  SetDouble(value, 1);
}
// The position, and as text the share of the range that it stands for ("41%").
void ValueGetValueAndText(AtkValue* obj, gdouble* value, gchar** text) {
  VantorDrawn* d = StateOf(obj);
  if (value) *value = d ? d->pos : 0;
  if (text) {
    // At least 1, so an empty range does not divide by zero. The share is cut to a whole number:
    // 133 in 50 to 250 is 8300 / 200, shown as 41%.
    const int span = d ? std::max(1, d->high - d->low) : 1;
    *text = g_strdup_printf("%d%%", d ? (d->pos - d->low) * 100 / span : 0);
  }
}
AtkRange* ValueGetRange(AtkValue* obj) {
  VantorDrawn* d = StateOf(obj);
  // The caller owns the new range and frees it.
  return d ? atk_range_new(d->low, d->high, nullptr) : nullptr;
}
gdouble ValueGetIncrement(AtkValue*) {
  return 1;
}

// Answers both the GValue functions and the newer range functions from the same fields. No setter
// is installed, so the bar can be read but not moved from outside.
void vantor_value_accessible_value_init(AtkValueIface* iface) {
  iface->get_current_value = ValueGetCurrent;
  iface->get_maximum_value = ValueGetMaximum;
  iface->get_minimum_value = ValueGetMinimum;
  iface->get_minimum_increment = ValueGetMinimumIncrement;
  iface->get_value_and_text = ValueGetValueAndText;
  iface->get_range = ValueGetRange;
  iface->get_increment = ValueGetIncrement;
}

}  // namespace

namespace vantor::platform::ui::gtk {

GtkWidget* NewDrawnControl(AtkRole role, bool multiline) {
  // Pictures have no text or value to report, so a plain drawing area will do; SetDrawnText and
  // SetDrawnValue ignore it because IsDrawn is false.
  if (role == ATK_ROLE_IMAGE) {
    GtkWidget* w = gtk_drawing_area_new();
    atk_object_set_role(gtk_widget_get_accessible(w), ATK_ROLE_IMAGE);
    return w;
  }
  const GType type =
      role == ATK_ROLE_PROGRESS_BAR ? vantor_drawn_value_get_type() : vantor_drawn_text_get_type();
  // The widget has a floating reference, which the container it is put into takes over.
  GtkWidget* w = GTK_WIDGET(g_object_new(type, nullptr));
  VantorDrawn* d = DrawnOf(w);
  d->role = role;
  d->multiline = multiline;
  return w;
}

void SetDrawnText(GtkWidget* widget, std::string_view text) {
  if (!IsDrawn(widget)) return;
  VantorDrawn* d = DrawnOf(widget);
  // Replacing "Ready" with "Done" signals a removal of 5 characters at 0, then an insertion of 4.
  // Before an accessible object exists, the text is simply stored.
  if (*d->text == text) return;
  // As GTK's own labels do: the old text is removed while it is still there to be read, then
  // the new one inserted.
  if (d->accessible && !d->text->empty())
    g_signal_emit_by_name(d->accessible, "text-changed::delete", 0, CharCount(*d->text));
  d->text->assign(text);
  if (d->accessible) {
    if (!d->text->empty())
      g_signal_emit_by_name(d->accessible, "text-changed::insert", 0, CharCount(*d->text));
    // A label's name falls back to its text, so the name may have changed as well.
    if (d->role == ATK_ROLE_LABEL) g_object_notify(G_OBJECT(d->accessible), "accessible-name");
  }
}

void SetDrawnValue(GtkWidget* widget, int low, int high, int pos) {
  if (!IsDrawn(widget)) return;
  VantorDrawn* d = DrawnOf(widget);
  if (d->low == low && d->high == high && d->pos == pos) return;
  // All three fields are stored before the notification, since a listener may read them back at
  // once.
  d->low = low;
  d->high = high;
  d->pos = pos;
  if (d->accessible) g_object_notify(G_OBJECT(d->accessible), "accessible-value");
}

}  // namespace vantor::platform::ui::gtk
