// The controls of the GTK window system: each made at its template position, and changed on the
// user-interface thread whatever thread asks.
#include <gtk/gtk.h>

#include <string>

#include "platform/time/debug_output.h"
#include "platform/ui/dialog_rules.h"
#include "platform/ui/gtk/gtk_dialog.h"

namespace vantor::platform::ui::gtk {

namespace {

// Lets a push button take exactly the size its template gives it.
GtkCssProvider* TemplateSizedButtonCss() {
  static GtkCssProvider* css = [] {
    GtkCssProvider* p = gtk_css_provider_new();
    GError* error = nullptr;
    if (!gtk_css_provider_load_from_data(
            p, "button { min-height: 0; min-width: 0; padding: 0 4px; }", -1, &error)) {
      // The buttons then keep the theme's sizes.
      DebugOutput(std::string("gtk_css_provider_load_from_data (template-sized buttons): ") +
                  (error ? error->message : "no reason given") + "\n");
    }
    if (error) g_error_free(error);
    return p;
  }();
  return css;
}

}  // namespace

void GtkControl::OwnSize(int& w, int& h) const {
  if (t_.kind == ControlKind::kPicture && (t_.style & kStyleRealSize) && image_) {
    w = image_->width;
    h = image_->height;
  } else if (t_.kind == ControlKind::kIcon) {
    w = h = 32;
  }
}

void GtkControl::SetAccessibleName(std::string_view name) {
  RunOnUiThread([this, n = std::string(name)] {
    if (!widget_ || n == accessible_name_) return;
    accessible_name_ = n;
    // Screen readers hear of the new name (the object's accessible-name property changes).
    atk_object_set_name(gtk_widget_get_accessible(widget_), accessible_name_.c_str());
  });
}

void GtkControl::Move(int x, int y, int cx, int cy) {
  RunOnUiThread([this, x, y, cx, cy] {
    if (!widget_) return;
    const ControlTemplate moved{t_.id, t_.kind, t_.style, {}, 0, x, y, cx, cy};
    const Rect r = ControlRect(moved, dialog_.base_x(), dialog_.base_y());
    int w = r.Width(), h = r.Height();
    OwnSize(w, h);
    gtk_widget_set_size_request(widget_, w, h);
    gtk_fixed_move(GTK_FIXED(dialog_.fixed()), widget_, r.left, r.top);
  });
}

void GtkControl::Create(GtkWidget* fixed, int bx, int by, const Resources& res) {
  const Rect r = ControlRect(t_, bx, by);
  const int x = r.left, y = r.top;
  int w = r.Width(), h = r.Height();
  switch (t_.kind) {
    case ControlKind::kEdit:
      widget_ = gtk_entry_new();
      gtk_entry_set_text(GTK_ENTRY(widget_), text_.c_str());
      gtk_entry_set_has_frame(GTK_ENTRY(widget_), (t_.style & kStyleBorder) != 0);
      break;
    case ControlKind::kButton:
      widget_ = gtk_button_new_with_label(text_.c_str());
      g_signal_connect(widget_, "clicked", G_CALLBACK(+[](GtkButton*, gpointer p) {
                         auto* c = static_cast<GtkControl*>(p);
                         RunButtonCommand(c->dialog_, c->dialog_.handler(), c->Id());
                       }),
                       this);
      gtk_widget_set_can_focus(widget_, (t_.style & kStyleTabStop) != 0);
      // The theme's minimum size and padding would make the button taller than its template.
      gtk_style_context_add_provider(gtk_widget_get_style_context(widget_),
                                     GTK_STYLE_PROVIDER(TemplateSizedButtonCss()),
                                     GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
      break;
    case ControlKind::kCheckBox:
      widget_ = gtk_check_button_new_with_label(text_.c_str());
      break;
    case ControlKind::kPicture:
      image_ = res.BitmapById(t_.image);
      widget_ = NewDrawnControl(ATK_ROLE_IMAGE, false);
      break;
    case ControlKind::kIcon:
      icon_ = res.IconById(t_.image);
      widget_ = NewDrawnControl(ATK_ROLE_IMAGE, false);
      break;
    case ControlKind::kProgress:
      widget_ = NewDrawnControl(ATK_ROLE_PROGRESS_BAR, false);
      SetDrawnValue(widget_, low_, high_, pos_);
      break;
    case ControlKind::kRichText:
      // A read-only rich text box is a text object that cannot be edited.
      widget_ = NewDrawnControl(ATK_ROLE_TEXT, (t_.style & kStyleMultiline) != 0);
      SetDrawnText(widget_, ShownText());
      break;
    default:
      widget_ = NewDrawnControl(ATK_ROLE_LABEL, (t_.style & kStyleMultiline) != 0);
      SetDrawnText(widget_, ShownText());
      break;
  }
  OwnSize(w, h);
  if (GTK_IS_DRAWING_AREA(widget_)) {
    g_signal_connect(widget_, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer p) {
                       return static_cast<GtkControl*>(p)->Draw(cr);
                     }),
                     this);
    // A drawn control with a tab stop takes the keyboard focus (Tab), and shows it.
    if (t_.style & kStyleTabStop) gtk_widget_set_can_focus(widget_, TRUE);
  }
  gtk_widget_set_size_request(widget_, w, h);
  gtk_fixed_put(GTK_FIXED(fixed), widget_, x, y);
  if (visible_) gtk_widget_show(widget_);
}

}  // namespace vantor::platform::ui::gtk
