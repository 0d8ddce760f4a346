// Native file drops: files dragged over a window reach the program as drag events (enter, over,
// drop, leave) instead of being dropped into the page.
#include "platform/gtk/gtk_shell_impl.h"

namespace tidemark::platform::gtk {
namespace {

constexpr guint kUriList = 1;

std::vector<std::string> paths_of(GtkSelectionData* data) {
  std::vector<std::string> out;
  gchar** uris = gtk_selection_data_get_uris(data);
  if (!uris) return out;
  for (gchar** u = uris; *u; ++u) {
    if (gchar* path = g_filename_from_uri(*u, nullptr, nullptr)) {
      out.emplace_back(path);
      g_free(path);
    }
  }
  g_strfreev(uris);
  return out;
}

// Files dragged in from another program. Drags that start inside one of our own pages (a
// reordered item, a dragged link) stay with the page.
bool carries_files(GtkWidget* widget, GdkDragContext* context) {
  if (gtk_drag_get_source_widget(context) != nullptr) return false;
  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_uri_targets(list, kUriList);
  GdkAtom target = gtk_drag_dest_find_target(widget, context, list);
  gtk_target_list_unref(list);
  return target != GDK_NONE;
}

gboolean on_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                   gpointer data) {
  auto* win = static_cast<Win*>(data);
  if (!carries_files(widget, context)) return FALSE;  // text and other drags stay with the page
  win->drag.position = {static_cast<double>(x), static_cast<double>(y)};
  if (!win->drag.active && !win->drag.asked) {
    win->drag.asked = true;
    gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
  } else if (win->drag.active) {
    win->shell->report_drag({DragKind::Over, win->label, {}, win->drag.position});
  }
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

gboolean on_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                 gpointer data) {
  auto* win = static_cast<Win*>(data);
  if (!carries_files(widget, context)) return FALSE;
  win->drag.position = {static_cast<double>(x), static_cast<double>(y)};
  win->drag.dropping = true;
  gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
  return TRUE;
}

void on_received(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* selection,
                 guint, guint time, gpointer data) {
  auto* win = static_cast<Win*>(data);
  auto paths = paths_of(selection);
  if (win->drag.dropping) {
    win->drag = {};
    gtk_drag_finish(context, !paths.empty(), FALSE, time);
    g_signal_stop_emission_by_name(win->view, "drag-data-received");
    win->shell->report_drag({DragKind::Drop, win->label, std::move(paths), {}});
    return;
  }
  win->drag.paths = paths;
  win->drag.active = true;
  g_signal_stop_emission_by_name(win->view, "drag-data-received");
  win->shell->report_drag({DragKind::Enter, win->label, std::move(paths), win->drag.position});
}

void on_leave(GtkWidget*, GdkDragContext*, guint, gpointer data) {
  auto* win = static_cast<Win*>(data);
  if (!win->drag.active && !win->drag.asked) return;
  // GTK sends a leave right before a drop; decide once the drop had its chance to begin.
  struct Pending {
    GtkShell* shell;
    std::string label;
  };
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, 50,
      [](gpointer p) -> gboolean {
        auto* pending = static_cast<Pending*>(p);
        Win* w = pending->shell->find(pending->label);
        if (w && !w->drag.dropping && (w->drag.active || w->drag.asked)) {
          w->drag = {};
          w->shell->report_drag({DragKind::Leave, w->label, {}, {}});
        }
        return G_SOURCE_REMOVE;
      },
      new Pending{win->shell, win->label}, [](gpointer p) { delete static_cast<Pending*>(p); });
}

}  // namespace

void connect_drops(Win& win) {
  GtkWidget* view = GTK_WIDGET(win.view);
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_motion), &win);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), &win);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_received), &win);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), &win);
}

}  // namespace tidemark::platform::gtk
