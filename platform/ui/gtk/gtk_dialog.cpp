// The dialog window of the GTK window system: its making and modal loop, its place on the screen,
// its signal handlers (keys, close box, window menu), icons, timers, message boxes and the file
// chooser.
#include "platform/ui/gtk/gtk_dialog.h"

#include <gtk/gtk.h>

#include <string>

#include "platform/time/debug_output.h"
#include "platform/ui/dialog_rules.h"
#include "platform/ui/gtk/gtk_drawing.h"
#include "platform/ui/gtk/gtk_desktop.h"

namespace vantor::platform::ui::gtk {

void DialogWindow::MeasureDialogFont(int& bx, int& by) {
  PangoContext* pc = gtk_widget_get_pango_context(window_);
  font_ = MakeFont(FontDesc{std::string(t_.font_face), 0, t_.font_points * 10, 400, false});
  PangoLayout* layout = pango_layout_new(pc);
  pango_layout_set_font_description(layout, font_);
  pango_layout_set_text(layout, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", -1);
  int w = 0, h = 0;
  pango_layout_get_pixel_size(layout, &w, &h);
  g_object_unref(layout);
  // Average character width, rounded, and the line height of the dialog font.
  bx = std::max(1, (w / 26 + 1) / 2);
  by = std::max(1, h);
}

int DialogWindow::DoModal() {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  caption_ = std::string(t_.caption);
  gtk_window_set_title(GTK_WINDOW(window_), caption_.c_str());
  gtk_window_set_resizable(GTK_WINDOW(window_), t_.resizable ? TRUE : FALSE);
  gtk_window_set_type_hint(GTK_WINDOW(window_), GDK_WINDOW_TYPE_HINT_DIALOG);
  // A dialog made while another runs is owned by it, as a modal box is by the active window.
  if (!backend_.dialogs_.empty()) {
    gtk_window_set_transient_for(GTK_WINDOW(window_),
                                 GTK_WINDOW(backend_.dialogs_.back()->window_));
    gtk_window_set_modal(GTK_WINDOW(window_), TRUE);
  }
  int bx = kFallbackBaseX, by = kFallbackBaseY;
  MeasureDialogFont(bx, by);
  bx_ = bx;
  by_ = by;
  client_ = ClientRect(t_, bx, by);
  if (t_.centered) {
    // GTK centres on the monitor under the pointer. A display with no pointer (a compositor
    // without input devices) has none to ask; there the compositor places the window itself.
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(window_));
    if (seat && gdk_seat_get_pointer(seat))
      gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
  } else
    PlaceAtTemplatePosition(backend_.dialogs_.empty() ? nullptr : backend_.dialogs_.back(), bx, by);

  fixed_ = gtk_fixed_new();
  gtk_widget_set_app_paintable(window_, TRUE);
  if (t_.resizable) {
    // The window may be made smaller than the controls reach: what does not fit scrolls, and
    // the handler hears each new size (OnSize) to lay the controls out again.
    GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_AUTOMATIC,
                                   GTK_POLICY_AUTOMATIC);
    gtk_container_add(GTK_CONTAINER(scroller), fixed_);  // inside a viewport of its own
    GtkWidget* viewport = gtk_bin_get_child(GTK_BIN(scroller));
    if (GTK_IS_VIEWPORT(viewport))
      gtk_viewport_set_shadow_type(GTK_VIEWPORT(viewport), GTK_SHADOW_NONE);
    gtk_window_set_default_size(GTK_WINDOW(window_), client_.right, client_.bottom);
    g_signal_connect(scroller, "size-allocate", G_CALLBACK(OnResize), this);
    gtk_container_add(GTK_CONTAINER(window_), scroller);
    gtk_widget_show(viewport);
    gtk_widget_show(scroller);
  } else {
    gtk_widget_set_size_request(fixed_, client_.right, client_.bottom);
    gtk_container_add(GTK_CONTAINER(window_), fixed_);
  }
  g_signal_connect(fixed_, "draw", G_CALLBACK(OnDrawClient), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(OnDelete), this);
  g_signal_connect(window_, "key-press-event", G_CALLBACK(OnKey), this);
  gtk_widget_add_events(window_, GDK_BUTTON_PRESS_MASK);
  g_signal_connect(window_, "button-press-event", G_CALLBACK(OnButton), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(OnState), this);

  for (const ControlTemplate& ct : t_.controls) {
    controls_.push_back(std::make_unique<GtkControl>(*this, ct));
    controls_.back()->Create(fixed_, bx, by, res_);
  }
  backend_.dialogs_.push_back(this);
  handler_.OnInitDialog();
  gtk_widget_show(fixed_);
  gtk_widget_show(window_);

  if (!ended_) {
    loop_ = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(loop_);
    g_main_loop_unref(loop_);
    loop_ = nullptr;
  }
  gtk_widget_hide(window_);
  auto& v = backend_.dialogs_;
  v.erase(std::remove(v.begin(), v.end(), this), v.end());
  return result_;
}

void DialogWindow::PlaceAtTemplatePosition(DialogWindow* owner, int bx, int by) {
  // The template position is where the client area begins, counted from the owner's client
  // area, or from the screen's corner when there is no owner; then the window is moved as
  // little as needed to lie inside the work area of its monitor.
  int x = DialogUnitsToPixelsX(t_.x, bx), y = DialogUnitsToPixelsY(t_.y, by);
  GdkDisplay* display = gtk_widget_get_display(window_);
  GdkMonitor* monitor = nullptr;
  if (owner && owner->fixed_ && gtk_widget_get_realized(owner->fixed_)) {
    int ox = 0, oy = 0;
    gdk_window_get_origin(gtk_widget_get_window(owner->fixed_), &ox, &oy);
    if (!gtk_widget_get_has_window(owner->fixed_)) {
      GtkAllocation a;
      gtk_widget_get_allocation(owner->fixed_, &a);
      ox += a.x;
      oy += a.y;
    }
    x += ox;
    y += oy;
    monitor = gdk_display_get_monitor_at_window(display, gtk_widget_get_window(owner->window_));
  }
  if (!monitor) monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0)
    monitor = gdk_display_get_monitor(display, 0);
  if (monitor) {
    GdkRectangle work;
    gdk_monitor_get_workarea(monitor, &work);
    x = std::max(std::min(x, work.x + work.width - client_.Width()), work.x);
    y = std::max(std::min(y, work.y + work.height - client_.Height()), work.y);
  }
  // Static gravity: the position is that of the client area, whatever frame the window gets.
  gtk_window_set_gravity(GTK_WINDOW(window_), GDK_GRAVITY_STATIC);
  gtk_window_move(GTK_WINDOW(window_), x, y);
}

gboolean DialogWindow::OnDelete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* d = static_cast<DialogWindow*>(self);
  // The close box is the system menu's close command.
  RunSystemCommand(*d, d->handler_, kCloseCommand);
  return TRUE;
}

gboolean DialogWindow::OnKey(GtkWidget*, GdkEventKey* ev, gpointer self) {
  auto* d = static_cast<DialogWindow*>(self);
  if (ev->keyval == GDK_KEY_Escape) {
    RunEscapeKey(*d, d->handler_);
    return TRUE;
  }
  if (ev->keyval == GDK_KEY_Return || ev->keyval == GDK_KEY_KP_Enter) {
    RunEnterKey(*d, d->handler_, d->t_);
    return TRUE;
  }
  if ((ev->state & GDK_MOD1_MASK) && ev->keyval == GDK_KEY_space && d->menu_) {
    gtk_menu_popup_at_pointer(GTK_MENU(d->menu_), reinterpret_cast<GdkEvent*>(ev));
    return TRUE;
  }
  return FALSE;
}

gboolean DialogWindow::OnButton(GtkWidget*, GdkEventButton* ev, gpointer self) {
  auto* d = static_cast<DialogWindow*>(self);
  // The window menu: a right click anywhere on the dialog (or Alt+Space).
  if (ev->type == GDK_BUTTON_PRESS && ev->button == GDK_BUTTON_SECONDARY && d->menu_) {
    gtk_menu_popup_at_pointer(GTK_MENU(d->menu_), reinterpret_cast<GdkEvent*>(ev));
    return TRUE;
  }
  return FALSE;
}

void DialogWindow::OnResize(GtkWidget*, GdkRectangle* allocation, gpointer self) {
  auto* d = static_cast<DialogWindow*>(self);
  if (allocation->width == d->client_.Width() && allocation->height == d->client_.Height()) return;
  d->client_ = Rect{0, 0, allocation->width, allocation->height};
  // The handler moves controls; that is for after this allocation, once per burst of sizes.
  if (d->size_pending_) return;
  d->size_pending_ = true;
  d->backend_.queue_.Post(d->lifetime_.WhileAlive([d] {
    d->size_pending_ = false;
    d->handler_.OnSize(PixelsToDialogUnitsX(d->client_.Width(), d->bx_),
                       PixelsToDialogUnitsY(d->client_.Height(), d->by_));
  }));
}

gboolean DialogWindow::OnState(GtkWidget*, GdkEventWindowState* ev, gpointer self) {
  static_cast<DialogWindow*>(self)->iconic_ =
      (ev->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  return FALSE;
}

void DialogWindow::SetIcon(const Icon* icon, bool big) {
  if (!icon) return;
  (big ? big_icon_ : small_icon_) = icon;
  // The window carries one list of images, and the window manager and the task switcher pick
  // the size they show: every size the icons hold, 16 pixels and less from the small icon,
  // larger ones from the big icon.
  std::vector<int> sizes;
  for (const Icon* i : {small_icon_, big_icon_})
    if (i)
      for (const Bitmap& b : i->images)
        if (b.width > 0 && std::find(sizes.begin(), sizes.end(), b.width) == sizes.end())
          sizes.push_back(b.width);
  std::sort(sizes.begin(), sizes.end());
  GList* list = nullptr;
  for (int size : sizes) {
    const Icon* from = size <= 16 ? (small_icon_ ? small_icon_ : big_icon_)
                                  : (big_icon_ ? big_icon_ : small_icon_);
    const Bitmap* b = from->Best(size);
    if (!b || b->width != size) continue;
    GdkPixbuf* pb = gdk_pixbuf_get_from_surface(CachedSurface(*b), 0, 0, b->width, b->height);
    if (pb)
      list = g_list_append(list, pb);
    else
      DebugOutput("gdk_pixbuf_get_from_surface: no " + std::to_string(size) + " px window icon (" +
                  cairo_status_to_string(cairo_surface_status(CachedSurface(*b))) + ")\n");
  }
  gtk_window_set_icon_list(GTK_WINDOW(window_), list);
  g_list_free_full(list, g_object_unref);
}

bool DialogWindow::AppendSystemMenu(std::uint32_t id, std::string_view text) {
  if (!t_.system_menu) return false;
  if (!menu_) {
    menu_ = gtk_menu_new();
    gtk_menu_attach_to_widget(GTK_MENU(menu_), window_, nullptr);
  }
  GtkWidget* item = nullptr;
  if (id == 0 && text.empty()) {
    item = gtk_separator_menu_item_new();
  } else {
    // "&A" marks the mnemonic.
    std::string label;
    for (char c : text) {
      if (c == '_')
        label += "__";
      else if (c == '&')
        label += '_';
      else
        label += c;
    }
    item = gtk_menu_item_new_with_mnemonic(label.c_str());
    g_object_set_data(G_OBJECT(item), "vantor-command", GUINT_TO_POINTER(id));
    g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* mi, gpointer p) {
                       auto* d = static_cast<DialogWindow*>(p);
                       const auto cmd = static_cast<std::uint32_t>(
                           GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(mi), "vantor-command")));
                       // Run after the menu has closed, like a posted command.
                       d->backend_.queue_.Post(d->lifetime_.WhileAlive(
                           [d, cmd] { RunSystemCommand(*d, d->handler_, cmd); }));
                     }),
                     this);
  }
  gtk_widget_show(item);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu_), item);
  return true;
}

void DialogWindow::SetTimer(int id, int period_ms) {
  struct TimerData {
    DialogWindow* dialog;
    int id;
  };
  auto* data = new TimerData{this, id};
  timers_.push_back(g_timeout_add_full(
      G_PRIORITY_HIGH, static_cast<guint>(period_ms),
      +[](gpointer p) -> gboolean {
        auto* t = static_cast<TimerData*>(p);
        t->dialog->handler_.OnTimer(t->id);
        return G_SOURCE_CONTINUE;
      },
      data, +[](gpointer p) { delete static_cast<TimerData*>(p); }));
}

void DialogWindow::ListenForDeviceChanges(hid::Backend& backend) {
  lifetime_.ListenForDeviceChanges(backend, backend_.queue_, handler_);
}

int DialogWindow::ShowMessageBox(std::string_view text, std::string_view caption) {
  int answer = kIdOk;
  Send([&] {
    if (ended_) return;
    GtkWidget* box =
        gtk_message_dialog_new(GTK_WINDOW(window_), GTK_DIALOG_MODAL, GTK_MESSAGE_OTHER,
                               GTK_BUTTONS_OK, "%s", std::string(text).c_str());
    gtk_window_set_title(GTK_WINDOW(box), std::string(caption).c_str());
    box_ = box;
    const int r = gtk_dialog_run(GTK_DIALOG(box));
    box_ = nullptr;
    gtk_widget_destroy(box);
    answer = r == GTK_RESPONSE_OK ? kIdOk : kIdCancel;
  });
  return answer;
}

int DialogWindow::AskTwoWays(std::string_view text, std::string_view caption,
                             std::string_view first, std::string_view second) {
  int answer = kIdOk;
  Send([&] {
    if (ended_) return;
    GtkWidget* box =
        gtk_message_dialog_new(GTK_WINDOW(window_), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                               GTK_BUTTONS_NONE, "%s", std::string(text).c_str());
    gtk_window_set_title(GTK_WINDOW(box), std::string(caption).c_str());
    gtk_dialog_add_button(GTK_DIALOG(box), std::string(first).c_str(), GTK_RESPONSE_OK);
    gtk_dialog_add_button(GTK_DIALOG(box), std::string(second).c_str(), GTK_RESPONSE_CANCEL);
    gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
    box_ = box;
    const int r = gtk_dialog_run(GTK_DIALOG(box));
    box_ = nullptr;
    gtk_widget_destroy(box);
    // Closing the box by its own close button is no answer to cancel anything: the first.
    answer = r == GTK_RESPONSE_CANCEL ? kIdCancel : kIdOk;
  });
  return answer;
}

void DialogWindow::RequestAttention() {
  if (!window_) return;
  // The hint goes when the window comes to the front; set again for each request.
  const bool front = gtk_window_is_active(GTK_WINDOW(window_));
  gtk_window_set_urgency_hint(GTK_WINDOW(window_), front ? FALSE : TRUE);
}

void DialogWindow::PlayCue(Cue cue) {
  if (!window_) return;
  const std::string why = PlayEventSound(window_, cue);
  if (why.empty()) return;
  // No event sound (none in the theme, no sound device, or the desktop turned them off): a
  // failure still gets the desktop's bell, so it is never silent where the bell is on.
  DebugOutput("event sound " + why);
  if (cue == Cue::kFailure) gdk_display_beep(gtk_widget_get_display(window_));
}

std::string DialogWindow::ShowFolder(const std::string& folder) {
  return gtk::ShowFolder(GTK_WINDOW(window_), folder);
}

std::optional<std::string> DialogWindow::ChooseFile(const FileChooserRequest& request) {
  std::optional<std::string> chosen;
  Send([&] {
    GtkWidget* fc = gtk_file_chooser_dialog_new(
        nullptr, GTK_WINDOW(window_),
        request.open ? GTK_FILE_CHOOSER_ACTION_OPEN : GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel",
        GTK_RESPONSE_CANCEL, request.open ? "_Open" : "_Save", GTK_RESPONSE_ACCEPT, nullptr);
    for (const FileFilter& entry : ParseFileFilter(request.filter)) {
      GtkFileFilter* f = gtk_file_filter_new();
      gtk_file_filter_set_name(f, entry.description.c_str());
      gtk_file_filter_add_pattern(f, entry.pattern.c_str());
      gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(fc), f);
    }
    if (!request.initial_path.empty())
      gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(fc), request.initial_path.c_str());
    if (gtk_dialog_run(GTK_DIALOG(fc)) == GTK_RESPONSE_ACCEPT) {
      if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(fc))) {
        chosen = name;
        g_free(name);
      }
    }
    gtk_widget_destroy(fc);
  });
  return chosen;
}

}  // namespace vantor::platform::ui::gtk
