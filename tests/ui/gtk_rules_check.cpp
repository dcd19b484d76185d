// The shared dialog rules on the real GTK dialog under a virtual X server: every case of
// dialog_rules_cases.h acted out with the events GTK itself would deliver (a key press queued for
// the window while OK has the focus, a button's click, a command of the window menu), and checked
// against the same expectations as the in-memory and the Win32 window systems. OK has the focus,
// so "Enter with Cancel as default" tells our rule apart from GTK's own (it would activate the
// focused button). A window has no system menu of its own on GTK: the close and minimise commands
// come from items of the window menu carrying those commands. One more case: the close box (the
// window manager's delete request) is the close command. Prints one line per case; exits 1 when
// one fails, 77 when there is no display.
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "platform/ui/system_ui.h"
#include "tests/ui/dialog_rules_cases.h"

namespace rules = vantor::test::rules;
namespace pui = vantor::platform::ui;

namespace {

constexpr int kStillOpen = 77;

GtkWindow* RulesWindow() {
  GtkWindow* found = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next) {
    const char* title = gtk_window_get_title(GTK_WINDOW(l->data));
    if (title && std::string(title) == "Rules" && gtk_widget_get_mapped(GTK_WIDGET(l->data)))
      found = GTK_WINDOW(l->data);
  }
  g_list_free(all);
  return found;
}

// The button labelled `label` inside `w`.
GtkWidget* Button(GtkWidget* w, const char* label) {
  if (GTK_IS_BUTTON(w)) {
    const char* l = gtk_button_get_label(GTK_BUTTON(w));
    return l && std::string(l) == label ? w : nullptr;
  }
  GtkWidget* found = nullptr;
  if (GTK_IS_CONTAINER(w)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(w));
    for (GList* l = children; l && !found; l = l->next) found = Button(GTK_WIDGET(l->data), label);
    g_list_free(children);
  }
  return found;
}

// Activates the item labelled `label` of the window menu attached to `window`.
bool ActivateMenuItem(GtkWindow* window, const char* label) {
  bool done = false;
  GList* menus = gtk_menu_get_for_attach_widget(GTK_WIDGET(window));
  for (GList* m = menus; m && !done; m = m->next) {
    GList* items = gtk_container_get_children(GTK_CONTAINER(m->data));
    for (GList* i = items; i && !done; i = i->next) {
      if (!GTK_IS_MENU_ITEM(i->data)) continue;
      const char* l = gtk_menu_item_get_label(GTK_MENU_ITEM(i->data));
      if (l && std::string(l) == label) {
        gtk_menu_item_activate(GTK_MENU_ITEM(i->data));
        done = true;
      }
    }
    g_list_free(items);
  }
  return done;
}

// Queues an event for the window, as if it came from the X server.
void QueueEvent(GtkWindow* window, GdkEventType type, guint keyval = 0) {
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window));
  GdkEvent* ev = gdk_event_new(type);
  ev->any.window = GDK_WINDOW(g_object_ref(gw));
  ev->any.send_event = TRUE;
  if (type == GDK_KEY_PRESS) {
    ev->key.keyval = keyval;
    ev->key.time = GDK_CURRENT_TIME;
    GdkKeymapKey* keys = nullptr;
    gint n = 0;
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_window_get_display(gw)),
                                          keyval, &keys, &n) &&
        n > 0)
      ev->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
    g_free(keys);
    if (GdkDevice* keyboard =
            gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_window_get_display(gw))))
      gdk_event_set_device(ev, keyboard);
  }
  gdk_display_put_event(gdk_window_get_display(gw), ev);
  gdk_event_free(ev);
}

struct GtkCase {
  rules::Case c;
  bool close_box = false;  // act by the window manager's delete request instead
};

void Act(const GtkCase& gc, pui::Dialog& dialog) {
  GtkWindow* window = RulesWindow();
  if (!window) return;
  // The focus on OK, as Tab would move it.
  if (GtkWidget* ok = Button(GTK_WIDGET(window), "OK")) gtk_widget_grab_focus(ok);
  auto click = [&](const char* label) {
    if (GtkWidget* b = Button(GTK_WIDGET(window), label)) gtk_button_clicked(GTK_BUTTON(b));
  };
  if (gc.close_box) {
    QueueEvent(window, GDK_DELETE);
    return;
  }
  switch (gc.c.action) {
    case rules::Action::kEscape:
      QueueEvent(window, GDK_KEY_PRESS, GDK_KEY_Escape);
      break;
    case rules::Action::kEnter:
      QueueEvent(window, GDK_KEY_PRESS, GDK_KEY_Return);
      break;
    case rules::Action::kClickOk:
      click("OK");
      break;
    case rules::Action::kClickCancel:
      click("Cancel");
      break;
    case rules::Action::kClickOther:
      click("Other");
      break;
    case rules::Action::kClose:
      dialog.AppendSystemMenu(pui::kCloseCommand | 2, "Close");
      ActivateMenuItem(window, "Close");
      break;
    case rules::Action::kMinimise:
      dialog.AppendSystemMenu(rules::kMinimiseCommand, "Minimise");
      ActivateMenuItem(window, "Minimise");
      break;
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::vector<GtkCase> cases;
  for (const rules::Case& c : rules::Cases()) cases.push_back({c});
  cases.push_back({{"the close box is close, then Cancel",
                    rules::Action::kClose,
                    false,
                    {},
                    {},
                    {"system 61536", "command 2"},
                    pui::kIdCancel},
                   true});
  int failures = 0;
  rules::NoResources resources;
  for (const GtkCase& gc : cases) {
    const rules::Case& c = gc.c;
    pui::SystemUi system = pui::MakeSystemUi(argc, argv);
    if (!system.backend || !system.instrumentation) {
      std::printf("no window system: %s\n", system.why.c_str());
      return 77;
    }
    pui::Instrumentation& probe = *system.instrumentation;
    const rules::RulesDialog d(c);
    rules::RecordingHandler handler;
    handler.take_command = c.take_command;
    handler.take_system_command = c.take_system_command;
    std::unique_ptr<pui::Dialog> dialog =
        system.backend->MakeDialog(d.tmpl, handler, resources, nullptr);
    // Once the handler has seen what it should (or two seconds have passed), a dialog still open
    // ends with a code of its own, queued behind whatever the action set going.
    struct Watch {
      const rules::Case* c;
      rules::RecordingHandler* handler;
      pui::Instrumentation* probe;
      std::chrono::steady_clock::time_point deadline;
      guint source;
    } watch{&c, &handler, &probe, {}, 0};
    probe.OnFirstFrame([&] {
      Act(gc, *dialog);
      watch.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      watch.source = g_timeout_add(
          10,
          +[](gpointer p) -> gboolean {
            auto* w = static_cast<Watch*>(p);
            if (w->handler->seen.size() < w->c->seen.size() &&
                std::chrono::steady_clock::now() < w->deadline)
              return G_SOURCE_CONTINUE;
            w->probe->Post([probe = w->probe] { probe->EndTopDialog(kStillOpen); });
            w->source = 0;
            return G_SOURCE_REMOVE;
          },
          &watch);
    });
    const int result = dialog->DoModal();
    if (watch.source) g_source_remove(watch.source);
    dialog.reset();
    const int expected = c.result.value_or(kStillOpen);
    const bool ok = result == expected && handler.seen == c.seen;
    if (!ok) ++failures;
    std::printf("%s %s: ended with %d (expected %d), handler saw %s (expected %s)\n",
                ok ? "ok  " : "FAIL", c.name, result, expected, rules::Joined(handler.seen).c_str(),
                rules::Joined(c.seen).c_str());
  }
  std::printf(failures ? "%d case(s) failed\n" : "all cases pass\n", failures);
  return failures ? 1 : 0;
}
