// Monitors, the tray icon and native dialogs.
#include <cmath>

#include "common/log.h"
#include "platform/gtk/gtk_shell_impl.h"

namespace tidemark::platform::gtk {
namespace {

// GDK reports application pixels; multiplying by the scale factor turns them into device pixels. A
// 1280 by 720 monitor at scale 2 comes out as 2560 by 1440, with its position and work area scaled
// likewise. The index serves only the fallback name.
Monitor read_monitor(GdkMonitor* m, int index) {
  Monitor out;
  GdkRectangle g{}, wa{};
  gdk_monitor_get_geometry(m, &g);
  gdk_monitor_get_workarea(m, &wa);
  int scale = std::max(1, gdk_monitor_get_scale_factor(m));
  out.x = g.x * scale;
  out.y = g.y * scale;
  out.w = g.width * scale;
  out.h = g.height * scale;
  out.scale = scale;
  out.work_area = {static_cast<double>(wa.x * scale), static_cast<double>(wa.y * scale),
                   static_cast<double>(wa.width * scale), static_cast<double>(wa.height * scale)};
  const char* model = gdk_monitor_get_model(m);
  const char* maker = gdk_monitor_get_manufacturer(m);
  // A null or empty model falls back to the manufacturer, then to a number that starts at 1, so
  // index 0 becomes "Monitor 1".
  if (model && *model) {
    out.name = model;
  } else if (maker && *maker) {
    out.name = maker;
  } else {
    out.name = "Monitor " + std::to_string(index + 1);
  }
  return out;
}

}  // namespace

std::vector<Monitor> GtkShell::monitors() const {
  std::vector<Monitor> out;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return out;
  int n = gdk_display_get_n_monitors(display);
  for (int i = 0; i < n; ++i) {
    if (GdkMonitor* m = gdk_display_get_monitor(display, i)) out.push_back(read_monitor(m, i));
  }
  return out;
}

std::optional<Monitor> GtkShell::primary_monitor() const {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  if (!primary) return std::nullopt;
  int n = gdk_display_get_n_monitors(display);
  // Finds the monitor's index so that a nameless one gets the same numbered name here as in
  // monitors().
  for (int i = 0; i < n; ++i) {
    if (gdk_display_get_monitor(display, i) == primary) return read_monitor(primary, i);
  }
  return read_monitor(primary, 0);
}

// ---- tray ----
// GtkStatusIcon is the one GTK 3 tray that reports a left click; a desktop without a tray host
// simply shows nothing.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

Status GtkShell::set_tray(const std::string& tooltip, std::vector<TrayItem> items,
                          std::function<void(const std::string& id)> on_item,
                          std::function<void()> on_click) {
  // The icon's signal handlers read tray_ at the moment of the click, so storing the new callbacks
  // is enough for an icon that already exists.
  tray_.on_item = std::move(on_item);
  tray_.on_click = std::move(on_click);
  // The icon is made and connected once, then reused; connecting again on each call would run
  // on_click several times per click.
  if (!tray_.icon) {
    tray_.icon = icon_ ? gtk_status_icon_new_from_pixbuf(icon_)
                       : gtk_status_icon_new_from_icon_name("applications-multimedia");
    g_signal_connect(tray_.icon, "activate", G_CALLBACK(+[](GtkStatusIcon*, gpointer self) {
                       auto* shell = static_cast<GtkShell*>(self);
                       if (shell->tray_.on_click) shell->tray_.on_click();
                     }),
                     this);
    g_signal_connect(tray_.icon, "popup-menu",
                     G_CALLBACK(+[](GtkStatusIcon*, guint, guint, gpointer self) {
                       auto* shell = static_cast<GtkShell*>(self);
                       if (shell->tray_.menu) {
                         gtk_menu_popup_at_pointer(GTK_MENU(shell->tray_.menu), nullptr);
                       }
                     }),
                     this);
  }
  gtk_status_icon_set_tooltip_text(tray_.icon, tooltip.c_str());
  gtk_status_icon_set_title(tray_.icon, tooltip.c_str());
  // Destroying the menu destroys its items, and tray_.items holds bare pointers to them, so the
  // map is emptied along with it before the new menu is filled.
  if (tray_.menu) gtk_widget_destroy(tray_.menu);
  tray_.items.clear();
  tray_.menu = gtk_menu_new();
  for (const auto& item : items) {
    GtkWidget* mi = item.separator ? gtk_separator_menu_item_new()
                    : item.check   ? gtk_check_menu_item_new_with_label(item.text.c_str())
                                   : gtk_menu_item_new_with_label(item.text.c_str());
    gtk_widget_set_sensitive(mi, item.enabled);
    // Set before the handler is connected: changing the mark emits "activate", which would
    // otherwise reach on_item as if the user had chosen the item.
    if (item.check) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(mi), item.checked);
    if (!item.separator) {
      // The handler needs its own copy of the id, since `items` is gone by the time the user
      // clicks. The closure's destroy notify deletes the string when the item goes.
      auto* id = new std::string(item.id);
      gulong handler = g_signal_connect_data(
          mi, "activate", G_CALLBACK(+[](GtkMenuItem* w, gpointer p) {
            auto* shell = static_cast<GtkShell*>(g_object_get_data(G_OBJECT(w), "tidemark-shell"));
            if (shell && shell->tray_.on_item) shell->tray_.on_item(*static_cast<std::string*>(p));
          }),
          id, [](gpointer p, GClosure*) { delete static_cast<std::string*>(p); },
          static_cast<GConnectFlags>(0));
      // The handler's data slot is taken by the id, so the shell travels on the item itself. The
      // handler number is kept for set_tray_item_checked(), which has to block it.
      g_object_set_data(G_OBJECT(mi), "tidemark-shell", this);
      g_object_set_data(G_OBJECT(mi), "tidemark-handler", GSIZE_TO_POINTER(handler));
      // Separators stay out of the map, so the setters do not find them.
      tray_.items[item.id] = mi;
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(tray_.menu), mi);
  }
  // GTK 3 menu items start hidden; without this the menu would pop up empty.
  gtk_widget_show_all(tray_.menu);
  gtk_status_icon_set_visible(tray_.icon, TRUE);
  return ok();
}

G_GNUC_END_IGNORE_DEPRECATIONS

Status GtkShell::set_tray_item_text(const std::string& id, const std::string& text) {
  auto it = tray_.items.find(id);
  if (it == tray_.items.end()) return fail("tray item not found: " + id);
  gtk_menu_item_set_label(GTK_MENU_ITEM(it->second), text.c_str());
  return ok();
}

Status GtkShell::set_tray_item_checked(const std::string& id, bool checked) {
  auto it = tray_.items.find(id);
  // The map holds plain items too, so the widget's type decides whether there is a mark to set.
  if (it == tray_.items.end() || !GTK_IS_CHECK_MENU_ITEM(it->second)) {
    return fail("tray check item not found: " + id);
  }
  // Setting the mark activates the item; the program's handler must not see that as a choice.
  auto handler = static_cast<gulong>(
      GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(it->second), "tidemark-handler")));
  if (handler) g_signal_handler_block(it->second, handler);
  gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(it->second), checked);
  if (handler) g_signal_handler_unblock(it->second, handler);
  return ok();
}

// ---- dialogs ----

namespace {

// Carries a callback through the single data pointer a C signal handler receives. The signal
// closure owns it and deletes it once the dialog's handler is gone.
template <typename F>
struct Answer {
  F fn;
};

// With the main window missing or hidden there is no parent, and the dialog stands alone.
GtkWindow* dialog_parent(GtkShell& shell) {
  Win* main = shell.find("main");
  if (main && gtk_widget_get_visible(main->window)) return GTK_WINDOW(main->window);
  return nullptr;
}

}  // namespace

// Shows the dialog and returns at once; on_answer runs later, from the response signal, when the
// dialog has already been destroyed.
void GtkShell::message_dialog(const MessageSpec& spec,
                              std::function<void(DialogAnswer)> on_answer) {
  GtkMessageType type = spec.kind == DialogKind::Error     ? GTK_MESSAGE_ERROR
                        : spec.kind == DialogKind::Warning ? GTK_MESSAGE_WARNING
                                                           : GTK_MESSAGE_INFO;
  // The text goes in as the argument of "%s", so a percent sign in it is shown and not read as a
  // format.
  GtkWidget* dialog = gtk_message_dialog_new(dialog_parent(*this), GTK_DIALOG_DESTROY_WITH_PARENT,
                                             type, GTK_BUTTONS_NONE, "%s", spec.text.c_str());
  if (!spec.title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), spec.title.c_str());
  auto label = [](const std::string& custom, const char* fallback) {
    return custom.empty() ? std::string(fallback) : custom;
  };
  switch (spec.buttons) {
    case DialogButtons::Ok:
      gtk_dialog_add_button(GTK_DIALOG(dialog), label(spec.ok_label, "_OK").c_str(),
                            GTK_RESPONSE_OK);
      break;
    case DialogButtons::OkCancel:
      gtk_dialog_add_button(GTK_DIALOG(dialog), label(spec.cancel_label, "_Cancel").c_str(),
                            GTK_RESPONSE_CANCEL);
      gtk_dialog_add_button(GTK_DIALOG(dialog), label(spec.ok_label, "_OK").c_str(),
                            GTK_RESPONSE_OK);
      break;
    case DialogButtons::YesNo:
      gtk_dialog_add_button(GTK_DIALOG(dialog), label(spec.cancel_label, "_No").c_str(),
                            GTK_RESPONSE_NO);
      gtk_dialog_add_button(GTK_DIALOG(dialog), label(spec.ok_label, "_Yes").c_str(),
                            GTK_RESPONSE_YES);
      break;
  }
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), spec.buttons == DialogButtons::YesNo
                                                          ? GTK_RESPONSE_YES
                                                          : GTK_RESPONSE_OK);
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  auto* answer = new Answer<std::function<void(DialogAnswer)>>{std::move(on_answer)};
  auto buttons = spec.buttons;
  // The handler must convert to a plain function pointer and so cannot capture `buttons`; the
  // dialog carries the value to it.
  g_object_set_data(G_OBJECT(dialog), "tidemark-buttons",
                    GINT_TO_POINTER(static_cast<int>(buttons)));
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer p) {
        auto* a = static_cast<Answer<std::function<void(DialogAnswer)>>*>(p);
        auto b = static_cast<DialogButtons>(
            GPOINTER_TO_INT(g_object_get_data(G_OBJECT(d), "tidemark-buttons")));
        DialogAnswer text;
        // A response that matches no button still gets an answer: closing the window yields "No",
        // "Cancel" or, with a single button, "Ok".
        if (b == DialogButtons::YesNo) {
          text = response == GTK_RESPONSE_YES ? "Yes" : "No";
        } else if (b == DialogButtons::OkCancel) {
          text = response == GTK_RESPONSE_OK ? "Ok" : "Cancel";
        } else {
          text = "Ok";
        }
        // The order matters: the callback is taken out of `a` before the dialog is destroyed,
        // because that drops the handler whose closure owns `a`. It runs last, so it may open
        // another dialog, and the explicit null keeps a repeated response from answering twice.
        auto fn = std::move(a->fn);
        a->fn = nullptr;
        gtk_widget_destroy(GTK_WIDGET(d));
        if (fn) fn(text);
      }),
      answer,
      [](gpointer p, GClosure*) {
        delete static_cast<Answer<std::function<void(DialogAnswer)>>*>(p);
      },
      static_cast<GConnectFlags>(0));
  gtk_widget_show(dialog);
}

void GtkShell::file_dialog(const FileDialogSpec& spec,
                           std::function<void(std::vector<std::string>)> on_answer) {
  // Saving wins over folder when both are set; neither means opening files.
  GtkFileChooserAction action = spec.save     ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : spec.folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                              : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      spec.title.c_str(), dialog_parent(*this), action, "_Cancel", GTK_RESPONSE_CANCEL,
      spec.save ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  // Saving names a single target, so spec.multiple is ignored there; it holds for files and
  // folders alike.
  gtk_file_chooser_set_select_multiple(chooser, !spec.save && spec.multiple);
  if (spec.save) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (!spec.default_name.empty())
      gtk_file_chooser_set_current_name(chooser, spec.default_name.c_str());
  }
  for (const auto& [name, extensions] : spec.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, name.c_str());
    for (const auto& ext : extensions) {
      // Extensions are expected without the dot. Patterns are case-sensitive, so "png" adds
      // "*.png" and "*.PNG", while a file ending in ".Png" stays unmatched. An extension that
      // upper-casing does not change is added once.
      std::string pattern = "*." + ext;
      gtk_file_filter_add_pattern(filter, pattern.c_str());
      std::string upper = pattern;
      for (auto& c : upper) c = static_cast<char>(g_ascii_toupper(c));
      if (upper != pattern) gtk_file_filter_add_pattern(filter, upper.c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);
  }
  auto* answer = new Answer<std::function<void(std::vector<std::string>)>>{std::move(on_answer)};
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer p) {
        auto* a = static_cast<Answer<std::function<void(std::vector<std::string>)>>*>(p);
        std::vector<std::string> paths;
        // Any other response leaves the list empty, so a cancel reaches on_answer as an empty
        // list.
        if (response == GTK_RESPONSE_ACCEPT) {
          // GTK hands over both the list and its strings: each name is freed once copied, then the
          // list nodes.
          GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
          for (GSList* f = files; f; f = f->next) {
            paths.emplace_back(static_cast<char*>(f->data));
            g_free(f->data);
          }
          g_slist_free(files);
        }
        // Same order as in message_dialog(): take the callback, destroy the dialog, then call.
        auto fn = std::move(a->fn);
        a->fn = nullptr;
        gtk_widget_destroy(GTK_WIDGET(d));
        if (fn) fn(std::move(paths));
      }),
      answer,
      [](gpointer p, GClosure*) {
        delete static_cast<Answer<std::function<void(std::vector<std::string>)>>*>(p);
      },
      static_cast<GConnectFlags>(0));
  gtk_widget_show(dialog);
}

}  // namespace tidemark::platform::gtk
