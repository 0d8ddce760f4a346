#include "platform/gtk/gtk_shell.h"

#include <glib-unix.h>

#include <cmath>
#include <cstdlib>

#include "common/log.h"
#include "platform/gtk/gtk_shell_impl.h"
#include "platform/gtk/x11_activity.h"
#include "platform/gtk/x11_probes.h"
#include "platform/paths.h"
#include "platform/signals.h"

namespace tidemark::platform {

Result<std::unique_ptr<Shell>> make_gtk_shell() {
  // The program draws on X11 (window levels, input shapes, probes).
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = std::getenv("DISPLAY");
    return fail(std::string("cannot open the display") +
                (display ? std::string(" ") + display : std::string(" (DISPLAY is not set)")));
  }
  return std::unique_ptr<Shell>(std::make_unique<gtk::GtkShell>());
}

namespace gtk {
namespace {

// The wallpapers' web process composes its layers with GL; WebKit also paints them with GL
// (Skia on the GPU) unless told otherwise. Without a GPU both run through Mesa's software
// renderer, and GPU painting keeps the layers' pictures again as textures of its own in the
// process: about 35 MB more for a full-screen picture, while the built-in scenes take the same
// CPU time per frame either way. So the layers are painted on the CPU, as in the program's own
// windows; compositing, WebGL and what the windows show stay as they are. Set before main, while
// the process has one thread (changing the environment later races with the threads that read
// it); the web processes inherit it, and a value already in the environment is kept.
__attribute__((constructor)) void paint_web_layers_on_the_cpu() {
  ::setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
}

double window_scale(GtkWidget* w) {
  return std::max(1, gtk_widget_get_scale_factor(w));
}

Rect physical_rect(GtkWidget* window) {
  int x = 0, y = 0, w = 0, h = 0;
  gtk_window_get_position(GTK_WINDOW(window), &x, &y);
  gtk_window_get_size(GTK_WINDOW(window), &w, &h);
  double s = window_scale(window);
  return {x * s, y * s, w * s, h * s};
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* win = static_cast<Win*>(data);
  WindowEvent ev{WindowEventKind::CloseRequested, win->label, physical_rect(win->window)};
  bool prevent = false;
  if (win->shell->callbacks().on_window_event) {
    prevent = win->shell->callbacks().on_window_event(ev);
  }
  return prevent ? TRUE : FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
  static_cast<Win*>(data)->shell->forget(static_cast<Win*>(data));
}

gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer data) {
  auto* win = static_cast<Win*>(data);
  Rect r = physical_rect(win->window);
  Rect old = win->last_rect;
  win->last_rect = r;
  if (r.w != old.w || r.h != old.h) win->shell->report({WindowEventKind::Resized, win->label, r});
  if (r.x != old.x || r.y != old.y) win->shell->report({WindowEventKind::Moved, win->label, r});
  return FALSE;
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  auto* win = static_cast<Win*>(data);
  win->focused = true;
  win->shell->report({WindowEventKind::Focused, win->label, win->last_rect});
  return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  auto* win = static_cast<Win*>(data);
  win->focused = false;
  win->shell->report({WindowEventKind::Unfocused, win->label, win->last_rect});
  return FALSE;
}

gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* win = static_cast<Win*>(data);
  if (event->keyval == GDK_KEY_Escape && win->spec.close_on_escape) {
    // Closed from the loop, after the page has had the key too.
    win->shell->run_on_main(
        [shell = win->shell, label = win->label] { (void)shell->close(label); });
  }
  return FALSE;
}

// Empty input shape: pointer events pass through to what lies below.
void apply_click_through(Win& win) {
  GdkWindow* gdk = gtk_widget_get_window(win.window);
  if (gdk == nullptr) return;
  if (win.click_through) {
    cairo_region_t* empty = cairo_region_create();
    gdk_window_input_shape_combine_region(gdk, empty, 0, 0);
    cairo_region_destroy(empty);
  } else {
    gdk_window_input_shape_combine_region(gdk, nullptr, 0, 0);
  }
}

// A window's picture reaches the X server as cairo's shared-memory images: the web views' frames
// (a full-screen one is 8 MB) and the native videos' pictures. Cairo hands a block of its shared
// pool out again only once it knows the server has done with it, which it learns from the
// server's next answer; frames drawn in a row with no answer between took a new block each, and
// the pools (eight frames each) stayed as large as the busiest moment made them: 65 to 80 MB at
// every start, from the wallpaper's first second. Waiting for the server after each frame lets
// every frame reuse the block of the one before; a window at rest draws nothing and waits for
// nothing.
void settle_frame(GdkFrameClock*, gpointer display) {
  gdk_display_sync(static_cast<GdkDisplay*>(display));
}

void on_realize(GtkWidget* widget, gpointer data) {
  apply_click_through(*static_cast<Win*>(data));
  GdkWindow* gdk = gtk_widget_get_window(widget);
  GdkFrameClock* clock = gdk ? gdk_window_get_frame_clock(gdk) : nullptr;
  if (clock) {
    g_signal_connect(clock, "after-paint", G_CALLBACK(settle_frame),
                     gtk_widget_get_display(widget));
  }
}

}  // namespace

GtkShell::GtkShell() : main_id_(std::this_thread::get_id()) {
  loop_ = g_main_loop_new(nullptr, FALSE);
  web_context_ = webkit_web_context_new();
  webkit_web_context_set_cache_model(web_context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  const char* per_window = std::getenv("TIDEMARK_WEB_PROCESS_PER_WINDOW");
  process_per_window_ = per_window != nullptr && std::string_view(per_window) == "1";
  const char* display = nullptr;
  if (GdkDisplay* d = gdk_display_get_default()) display = gdk_display_get_name(d);
  probes_ = make_x11_probes(display);
  activity_ = std::make_unique<X11Activity>(display);
}

GtkShell::~GtkShell() {
  // Windows are destroyed by GTK at exit of the process; only the loop objects are freed here.
  for (auto& [label, win] : windows_) {
    if (win->window) {
      g_signal_handlers_disconnect_by_data(win->window, win.get());
      if (win->view) g_signal_handlers_disconnect_by_data(win->view, win.get());
      if (win->content) g_signal_handlers_disconnect_by_data(win->content, win.get());
    }
  }
  if (icon_) g_object_unref(icon_);
  if (loop_) g_main_loop_unref(loop_);
}

void GtkShell::set_page_support(PageSupport support) {
  support_ = std::move(support);
  register_scheme();
}

void GtkShell::set_callbacks(ShellCallbacks callbacks) {
  callbacks_ = std::move(callbacks);
}

void GtkShell::set_window_icon(const IconImage& icon) {
  if (icon.width <= 0 || icon.height <= 0 ||
      icon.rgba.size() != static_cast<size_t>(icon.width) * icon.height * 4) {
    return;
  }
  auto* copy = new std::vector<uint8_t>(icon.rgba);
  GdkPixbuf* pix = gdk_pixbuf_new_from_data(
      copy->data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4,
      [](guchar*, gpointer p) { delete static_cast<std::vector<uint8_t>*>(p); }, copy);
  if (icon_) g_object_unref(icon_);
  icon_ = pix;
  gtk_window_set_default_icon(icon_);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  if (tray_.icon) gtk_status_icon_set_from_pixbuf(tray_.icon, icon_);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

std::string GtkShell::page_uri(const std::string& url) const {
  std::string u = url;
  while (!u.empty() && u.front() == '/') u.erase(u.begin());
  return support_.scheme + "://localhost/" + u;
}

// ---- loop and threads ----

gboolean GtkShell::on_exit_signal(gpointer self) {
  log::debug("tidemark: termination signal, exiting");
  static_cast<GtkShell*>(self)->exit(0);
  return G_SOURCE_CONTINUE;
}

int GtkShell::run(std::function<void()> on_started) {
  guint term = g_unix_signal_add(SIGTERM, &GtkShell::on_exit_signal, this);
  guint intr = g_unix_signal_add(SIGINT, &GtkShell::on_exit_signal, this);
  // A SIGHUP ignored from the start (nohup) stays ignored.
  guint hup =
      takes_exit_signal(SIGHUP) ? g_unix_signal_add(SIGHUP, &GtkShell::on_exit_signal, this) : 0;
  if (on_started) {
    auto* fn = new std::function<void()>(std::move(on_started));
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer p) -> gboolean {
          (*static_cast<std::function<void()>*>(p))();
          return G_SOURCE_REMOVE;
        },
        fn, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
  }
  bool already = false;
  {
    std::lock_guard lock(exit_mutex_);
    already = exit_requested_;
  }
  if (!already) g_main_loop_run(loop_);
  g_source_remove(term);
  g_source_remove(intr);
  if (hup) g_source_remove(hup);
  int code = 0;
  {
    std::lock_guard lock(exit_mutex_);
    code = exit_code_;
  }
  // Work posted before the end still runs, so nothing waiting on the main thread hangs; work
  // offered later is refused, so that whoever would wait for it knows at once.
  {
    std::lock_guard lock(queue_mutex_);
    loop_ended_ = true;
  }
  drain_main_queue();
  if (callbacks_.on_exit) callbacks_.on_exit(code);
  // The web processes end with the program rather than a moment after it.
  for (auto& [label, win] : windows_) {
    if (win->view) webkit_web_view_terminate_web_process(win->view);
  }
  return code;
}

void GtkShell::exit(int code) {
  {
    std::lock_guard lock(exit_mutex_);
    if (exit_requested_) return;
    exit_requested_ = true;
    exit_code_ = code;
  }
  g_main_context_invoke(
      nullptr,
      [](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      loop_);
}

void GtkShell::run_on_main(std::function<void()> fn) {
  bool schedule = false;
  {
    std::lock_guard lock(queue_mutex_);
    queue_.push_back(std::move(fn));
    if (!queue_scheduled_) {
      queue_scheduled_ = true;
      schedule = true;
    }
  }
  if (schedule) g_idle_add_full(G_PRIORITY_DEFAULT, &GtkShell::on_main_queue, this, nullptr);
}

bool GtkShell::try_run_on_main(std::function<void()> fn) {
  bool schedule = false;
  {
    // Checked and queued under one lock: what is accepted here is run by the last drain at the
    // latest.
    std::lock_guard lock(queue_mutex_);
    if (loop_ended_) return false;
    queue_.push_back(std::move(fn));
    if (!queue_scheduled_) {
      queue_scheduled_ = true;
      schedule = true;
    }
  }
  if (schedule) g_idle_add_full(G_PRIORITY_DEFAULT, &GtkShell::on_main_queue, this, nullptr);
  return true;
}

gboolean GtkShell::on_main_queue(gpointer self) {
  static_cast<GtkShell*>(self)->drain_main_queue();
  return G_SOURCE_REMOVE;
}

void GtkShell::drain_main_queue() {
  while (true) {
    std::function<void()> fn;
    {
      std::lock_guard lock(queue_mutex_);
      if (queue_.empty()) {
        queue_scheduled_ = false;
        return;
      }
      fn = std::move(queue_.front());
      queue_.pop_front();
    }
    fn();
  }
}

bool GtkShell::on_main_thread() const {
  return std::this_thread::get_id() == main_id_;
}

// ---- windows ----

Win* GtkShell::find(const std::string& label) const {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

void GtkShell::report(const WindowEvent& ev) {
  if (callbacks_.on_window_event) callbacks_.on_window_event(ev);
}

void GtkShell::report_drag(const DragEvent& ev) {
  if (callbacks_.on_drag) callbacks_.on_drag(ev);
}

void GtkShell::forget(Win* win) {
  auto it = windows_.find(win->label);
  if (it == windows_.end() || it->second.get() != win) return;
  std::unique_ptr<Win> owned = std::move(it->second);
  windows_.erase(it);
  g_signal_handlers_disconnect_by_data(owned->window, owned.get());
  if (owned->view) g_signal_handlers_disconnect_by_data(owned->view, owned.get());
  if (owned->content) g_signal_handlers_disconnect_by_data(owned->content, owned.get());
  log::debug("tidemark: window destroyed " + owned->label);
  report({WindowEventKind::Destroyed, owned->label, owned->last_rect});
}

bool composes_with_gl(const std::string& label) {
  return label.starts_with("wall-");
}

WebKitWebView* GtkShell::related_view(const Win& win) const {
  if (process_per_window_ || win.spec.offscreen) return nullptr;
  // Web views sharing one web process draw the same way, so the groups are those of
  // `composes_with_gl`: the wallpapers (imported scenes, other people's code that may use WebGL,
  // kept apart from the program's own pages) and the program's own windows, which draw without GL.
  const bool gl = composes_with_gl(win.label);
  for (const auto& [label, other] : windows_) {
    if (other.get() != &win && other->view && composes_with_gl(label) == gl && !other->crashed &&
        !other->spec.offscreen) {
      return other->view;
    }
  }
  return nullptr;
}

void GtkShell::recover(Win& win) {
  win.crashed = true;
  // Every window of the shared process hears of its end; each loads its page again once the
  // loop is idle, the first one starting the new process and the others joining it.
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer data) -> gboolean {
        auto* shell = static_cast<GtkShell*>(data);
        for (auto& [label, w] : shell->windows_) {
          if (!w->crashed) continue;
          w->crashed = false;
          log::debug("tidemark: loading the page of " + label + " again");
          w->load_started = std::chrono::steady_clock::now();
          webkit_web_view_load_uri(w->view, w->page.c_str());
        }
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

Status GtkShell::create_window(const WindowSpec& spec) {
  if (spec.label.empty()) return fail("a window needs a label");
  if (windows_.count(spec.label)) {
    return fail("a window with the label `" + spec.label + "` already exists");
  }
  auto owned = std::make_unique<Win>();
  Win& win = *owned;
  win.shell = this;
  win.label = spec.label;
  win.spec = spec;
  win.level = spec.level;
  win.click_through = spec.click_through;

  GtkWidget* window =
      spec.offscreen ? gtk_offscreen_window_new() : gtk_window_new(GTK_WINDOW_TOPLEVEL);
  win.window = window;
  gtk_window_set_title(GTK_WINDOW(window), spec.title.c_str());
  gtk_window_set_role(GTK_WINDOW(window), spec.label.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), static_cast<int>(std::lround(spec.width)),
                              static_cast<int>(std::lround(spec.height)));
  gtk_window_set_decorated(GTK_WINDOW(window), spec.decorations);
  gtk_window_set_resizable(GTK_WINDOW(window), spec.resizable);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), spec.skip_taskbar);
  gtk_window_set_skip_pager_hint(GTK_WINDOW(window), spec.skip_taskbar);
  gtk_window_set_accept_focus(GTK_WINDOW(window), spec.focus || spec.level == WindowLevel::Normal);
  gtk_window_set_focus_on_map(GTK_WINDOW(window), spec.focus);
  if (!spec.shadow && !spec.decorations) {
    gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_NORMAL);
  }
  if (spec.min_width || spec.min_height || spec.max_width || spec.max_height) {
    GdkGeometry g{};
    int mask = 0;
    if (spec.min_width || spec.min_height) {
      g.min_width = static_cast<int>(spec.min_width.value_or(0));
      g.min_height = static_cast<int>(spec.min_height.value_or(0));
      mask |= GDK_HINT_MIN_SIZE;
    }
    if (spec.max_width || spec.max_height) {
      g.max_width = static_cast<int>(spec.max_width.value_or(G_MAXSHORT));
      g.max_height = static_cast<int>(spec.max_height.value_or(G_MAXSHORT));
      mask |= GDK_HINT_MAX_SIZE;
    }
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &g,
                                  static_cast<GdkWindowHints>(mask));
  }
  if (spec.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(window);
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(window, rgba);
    gtk_widget_set_app_paintable(window, TRUE);
  }
  if (spec.visible_on_all_workspaces) gtk_window_stick(GTK_WINDOW(window));
  if (spec.center) {
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  } else if (spec.x && spec.y) {
    double s = window_scale(window);
    gtk_window_move(GTK_WINDOW(window), static_cast<int>(std::lround(*spec.x / s)),
                    static_cast<int>(std::lround(*spec.y / s)));
  }

  win.view = make_web_view(*this, win);
  // Wallpaper windows (desktop level) draw videos natively under their web view.
  gtk_container_add(GTK_CONTAINER(window),
                    video_->host(spec.label, window, win.view, spec.level == WindowLevel::Desktop));
  if (spec.drag_drop) connect_drops(win);

  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), &win);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), &win);
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), &win);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus_in), &win);
  g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus_out), &win);
  g_signal_connect(window, "realize", G_CALLBACK(on_realize), &win);
  if (spec.close_on_escape)
    g_signal_connect(window, "key-press-event", G_CALLBACK(on_key_press), &win);

  windows_.emplace(spec.label, std::move(owned));
  apply_level(win);

  win.load_started = std::chrono::steady_clock::now();
  win.page = page_uri(spec.url);
  webkit_web_view_load_uri(win.view, win.page.c_str());

  gtk_widget_show(GTK_WIDGET(win.view));
  if (spec.offscreen) {
    // An off-screen window takes the size its content asks for, and must be shown to draw.
    gtk_widget_set_size_request(GTK_WIDGET(win.view), static_cast<int>(std::lround(spec.width)),
                                static_cast<int>(std::lround(spec.height)));
    gtk_widget_show(window);
  } else if (spec.visible) {
    gtk_widget_show(window);
    if (spec.focus) gtk_window_present(GTK_WINDOW(window));
  } else {
    gtk_widget_realize(window);
  }
  win.last_rect = physical_rect(window);
  log::debug("tidemark: window created " + spec.label);
  return ok();
}

void GtkShell::apply_level(Win& win) {
  GtkWindow* w = GTK_WINDOW(win.window);
  bool mapped = gtk_widget_get_mapped(win.window);
  switch (win.level) {
    case WindowLevel::Normal:
      gtk_window_set_keep_below(w, FALSE);
      gtk_window_set_keep_above(w, win.spec.always_on_top);
      break;
    case WindowLevel::Desktop:
      // The type hint can only change before the window is mapped.
      if (!mapped) gtk_window_set_type_hint(w, GDK_WINDOW_TYPE_HINT_DESKTOP);
      gtk_window_set_keep_above(w, FALSE);
      gtk_window_set_keep_below(w, TRUE);
      gtk_window_stick(w);
      break;
    case WindowLevel::Floating:
      gtk_window_set_keep_below(w, FALSE);
      gtk_window_set_keep_above(w, TRUE);
      break;
    case WindowLevel::StatusBar:
      if (!mapped) gtk_window_set_type_hint(w, GDK_WINDOW_TYPE_HINT_DOCK);
      gtk_window_set_keep_below(w, FALSE);
      gtk_window_set_keep_above(w, TRUE);
      break;
  }
}

bool GtkShell::has_window(const std::string& label) const {
  return find(label) != nullptr;
}

std::vector<std::string> GtkShell::window_labels() const {
  std::vector<std::string> out;
  for (const auto& [label, w] : windows_) out.push_back(label);
  return out;
}

std::optional<WindowInfo> GtkShell::window_info(const std::string& label) const {
  Win* win = find(label);
  if (win == nullptr) return std::nullopt;
  WindowInfo info;
  info.label = label;
  info.rect = physical_rect(win->window);
  info.visible = gtk_widget_get_visible(win->window);
  info.focused = gtk_window_is_active(GTK_WINDOW(win->window));
  GdkWindow* gdk = gtk_widget_get_window(win->window);
  if (gdk) {
    GdkWindowState st = gdk_window_get_state(gdk);
    info.minimized = (st & GDK_WINDOW_STATE_ICONIFIED) != 0;
    info.maximized = (st & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  }
  info.level = win->level;
  info.click_through = win->click_through;
  info.scale = window_scale(win->window);
  return info;
}

namespace {
Status missing(const std::string& label) {
  return fail("window not found: " + label);
}
}  // namespace

Status GtkShell::show(const std::string& label) {
  Win* win = find(label);
  if (!win) return missing(label);
  gtk_widget_show(win->window);
  return ok();
}

Status GtkShell::hide(const std::string& label) {
  Win* win = find(label);
  if (!win) return missing(label);
  gtk_widget_hide(win->window);
  return ok();
}

Status GtkShell::focus(const std::string& label) {
  Win* win = find(label);
  if (!win) return missing(label);
  gtk_window_present(GTK_WINDOW(win->window));
  return ok();
}

Status GtkShell::unminimize(const std::string& label) {
  Win* win = find(label);
  if (!win) return missing(label);
  gtk_window_deiconify(GTK_WINDOW(win->window));
  return ok();
}

Status GtkShell::minimize(const std::string& label) {
  Win* win = find(label);
  if (!win) return missing(label);
  gtk_window_iconify(GTK_WINDOW(win->window));
  return ok();
}

Status GtkShell::toggle_maximize(const std::string& label) {
  Win* win = find(label);
  if (!win) return missing(label);
  if (gtk_window_is_maximized(GTK_WINDOW(win->window))) {
    gtk_window_unmaximize(GTK_WINDOW(win->window));
  } else {
    gtk_window_maximize(GTK_WINDOW(win->window));
  }
  return ok();
}

Status GtkShell::close(const std::string& label) {
  Win* win = find(label);
  if (!win) return missing(label);
  // Closed as the program ends: the window's web process ends with it now, rather than going
  // through its own orderly end once it finds the program gone.
  if (win->view && exit_requested()) webkit_web_view_terminate_web_process(win->view);
  gtk_widget_destroy(win->window);  // reports Destroyed through the destroy handler
  return ok();
}

Status GtkShell::set_rect(const std::string& label, Rect rect) {
  Win* win = find(label);
  if (!win) return missing(label);
  double s = window_scale(win->window);
  int w = std::max(1, static_cast<int>(std::lround(rect.w / s)));
  int h = std::max(1, static_cast<int>(std::lround(rect.h / s)));
  gtk_window_move(GTK_WINDOW(win->window), static_cast<int>(std::lround(rect.x / s)),
                  static_cast<int>(std::lround(rect.y / s)));
  gtk_window_resize(GTK_WINDOW(win->window), w, h);
  return ok();
}

Status GtkShell::set_level(const std::string& label, WindowLevel level) {
  Win* win = find(label);
  if (!win) return missing(label);
  win->level = level;
  apply_level(*win);
  return ok();
}

Status GtkShell::set_click_through(const std::string& label, bool on) {
  Win* win = find(label);
  if (!win) return missing(label);
  win->click_through = on;
  apply_click_through(*win);
  return ok();
}

Status GtkShell::set_focusable(const std::string& label, bool on) {
  Win* win = find(label);
  if (!win) return missing(label);
  gtk_window_set_accept_focus(GTK_WINDOW(win->window), on);
  return ok();
}

Status GtkShell::set_shadow(const std::string& label, bool) {
  // X11 window managers draw (or not) their own shadows; nothing to change on our side.
  if (!find(label)) return missing(label);
  return ok();
}

Status GtkShell::order_back(const std::string& label) {
  Win* win = find(label);
  if (!win) return missing(label);
  if (GdkWindow* gdk = gtk_widget_get_window(win->window)) gdk_window_lower(gdk);
  return ok();
}

Status GtkShell::start_dragging(const std::string& label) {
  Win* win = find(label);
  if (!win) return missing(label);
  GdkDisplay* display = gtk_widget_get_display(win->window);
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return fail("no pointer");
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(GTK_WINDOW(win->window), 1, x, y, GDK_CURRENT_TIME);
  return ok();
}

Status GtkShell::navigate(const std::string& label, const std::string& url) {
  Win* win = find(label);
  if (!win) return missing(label);
  win->load_started = std::chrono::steady_clock::now();
  win->page = page_uri(url);
  webkit_web_view_load_uri(win->view, win->page.c_str());
  return ok();
}

std::filesystem::path GtkShell::app_data_dir() const {
  return platform::app_data_dir().value_or(std::filesystem::path());
}

}  // namespace gtk
}  // namespace tidemark::platform
