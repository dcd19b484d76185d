// The controls of the GTK window system: each made at its template position, and changed on the
// user-interface thread whatever thread asks.
#include <gtk/gtk.h>

#include "platform/ui/dialog_rules.h"
#include "platform/ui/gtk/gtk_dialog.h"

namespace vantor::platform::ui::gtk {

namespace {

// Lets a push button take exactly the size its template gives it.
GtkCssProvider* TemplateSizedButtonCss() {
  static GtkCssProvider* css = [] {
    GtkCssProvider* p = gtk_css_provider_new();
    gtk_css_provider_load_from_data(p, "button { min-height: 0; min-width: 0; padding: 0 4px; }",
                                    -1, nullptr);
    return p;
  }();
  return css;
}

}  // namespace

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
      if ((t_.style & kStyleRealSize) && image_) {
        w = image_->width;
        h = image_->height;
      }
      widget_ = NewDrawnControl(ATK_ROLE_IMAGE, false);
      break;
    case ControlKind::kIcon:
      icon_ = res.IconById(t_.image);
      w = h = 32;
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
  if (GTK_IS_DRAWING_AREA(widget_))
    g_signal_connect(widget_, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer p) {
                       return static_cast<GtkControl*>(p)->Draw(cr);
                     }),
                     this);
  gtk_widget_set_size_request(widget_, w, h);
  gtk_fixed_put(GTK_FIXED(fixed), widget_, x, y);
  if (visible_) gtk_widget_show(widget_);
}

}  // namespace vantor::platform::ui::gtk
