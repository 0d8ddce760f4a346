// Inside of the GTK shell; only the gtk/ sources include this.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/gtk/gtk_video.h"
#include "platform/shell.h"

namespace tidemark::platform::gtk {

class GtkShell;

// One window: a GtkWindow holding one web view.
struct Win {
  GtkShell* shell = nullptr;
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  WindowSpec spec;
  // The address of the page this window was made to show (or was sent to by the program): the
  // only document its top frame may hold.
  std::string page;
  bool crashed = false;  // its web process ended unasked; the page loads again when idle
  WindowLevel level = WindowLevel::Normal;
  bool click_through = false;
  bool focused = false;
  Rect last_rect;  // physical pixels, as last reported
  std::chrono::steady_clock::time_point load_started;
  // Frames the web view drew since `frames_since` (counted only with debug logging on).
  uint64_t frames = 0;
  gint64 frames_since = 0;
  // Native file drag in progress.
  struct Drag {
    bool active = false;    // enter reported
    bool dropping = false;  // drop asked for the data
    bool asked = false;     // data requested for the enter
    std::vector<std::string> paths;
    Point position;
  } drag;
};

class GtkShell : public Shell {
 public:
  // True once exit() was asked for: web processes ending after that are expected.
  bool exit_requested() const {
    std::lock_guard lock(exit_mutex_);
    return exit_requested_;
  }
  GtkShell();
  ~GtkShell() override;

  void set_page_support(PageSupport support) override;
  void set_callbacks(ShellCallbacks callbacks) override;
  void set_window_icon(const IconImage& icon) override;
  int run(std::function<void()> on_started) override;
  void exit(int code) override;
  void run_on_main(std::function<void()> fn) override;
  bool try_run_on_main(std::function<void()> fn) override;
  bool on_main_thread() const override;

  Status create_window(const WindowSpec& spec) override;
  bool has_window(const std::string& label) const override;
  std::vector<std::string> window_labels() const override;
  std::optional<WindowInfo> window_info(const std::string& label) const override;
  Status show(const std::string& label) override;
  Status hide(const std::string& label) override;
  Status focus(const std::string& label) override;
  Status unminimize(const std::string& label) override;
  Status minimize(const std::string& label) override;
  Status toggle_maximize(const std::string& label) override;
  Status close(const std::string& label) override;
  Status set_rect(const std::string& label, Rect rect) override;
  Status set_level(const std::string& label, WindowLevel level) override;
  Status set_click_through(const std::string& label, bool on) override;
  Status set_shadow(const std::string& label, bool on) override;
  Status set_focusable(const std::string& label, bool on) override;
  Status order_back(const std::string& label) override;
  Status start_dragging(const std::string& label) override;
  Status navigate(const std::string& label, const std::string& url) override;
  void deliver(const std::string& label, const std::string& json_text) override;

  std::vector<Monitor> monitors() const override;
  std::optional<Monitor> primary_monitor() const override;

  Status set_tray(const std::string& tooltip, std::vector<TrayItem> items,
                  std::function<void(const std::string& id)> on_item,
                  std::function<void()> on_click) override;
  Status set_tray_item_text(const std::string& id, const std::string& text) override;
  Status set_tray_item_checked(const std::string& id, bool checked) override;

  void message_dialog(const MessageSpec& spec,
                      std::function<void(DialogAnswer)> on_answer) override;
  void file_dialog(const FileDialogSpec& spec,
                   std::function<void(std::vector<std::string>)> on_answer) override;

  Probes& probes() override { return *probes_; }
  ActivityFeed& activity() override { return *activity_; }
  std::filesystem::path app_data_dir() const override;
  Video* video() override { return video_.get(); }

  // ---- used by the signal handlers of the gtk/ sources ----
  const PageSupport& support() const { return support_; }
  const ShellCallbacks& callbacks() const { return callbacks_; }
  WebKitWebContext* web_context() const { return web_context_; }
  std::string page_uri(const std::string& url) const;
  // Replaces the start scripts of a window's pages (before each load).
  void refresh_start_scripts(Win& win);
  // The web view a new window's view is made related to, so that both share one web process:
  // the wallpaper windows (which host imported scenes) share one, the program's own pages that
  // compose with GL another, its other pages a third. Null for the first window of its group, or
  // when every window is to get a web process of its own (TIDEMARK_WEB_PROCESS_PER_WINDOW=1, a
  // switch for measuring).
  WebKitWebView* related_view(const Win& win) const;
  // The web process of a window ended without being asked to: loads its page again.
  void recover(Win& win);
  // The window was destroyed: drops its record and reports it.
  void forget(Win* win);
  Win* find(const std::string& label) const;
  void report(const WindowEvent& ev);
  void report_drag(const DragEvent& ev);

 private:
  void register_scheme();
  void apply_level(Win& win);
  void drain_main_queue();
  static gboolean on_main_queue(gpointer self);
  static gboolean on_exit_signal(gpointer self);

  std::thread::id main_id_;
  GMainLoop* loop_ = nullptr;
  WebKitWebContext* web_context_ = nullptr;
  bool scheme_registered_ = false;
  bool process_per_window_ = false;
  PageSupport support_;
  ShellCallbacks callbacks_;
  std::unique_ptr<Probes> probes_;
  std::unique_ptr<ActivityFeed> activity_;
  std::unique_ptr<GtkVideo> video_ = std::make_unique<GtkVideo>();
  std::map<std::string, std::unique_ptr<Win>> windows_;
  GdkPixbuf* icon_ = nullptr;

  std::mutex queue_mutex_;
  std::deque<std::function<void()>> queue_;
  bool queue_scheduled_ = false;
  bool loop_ended_ = false;  // the loop ended: nothing posted from now on would run

  mutable std::mutex exit_mutex_;
  bool exit_requested_ = false;
  int exit_code_ = 0;

  struct Tray {
    GtkStatusIcon* icon = nullptr;
    GtkWidget* menu = nullptr;
    std::map<std::string, GtkWidget*> items;
    std::function<void(const std::string&)> on_item;
    std::function<void()> on_click;
  };
  Tray tray_;
};

// Wiring of the web view's signals (gtk_webview.cpp).
WebKitWebView* make_web_view(GtkShell& shell, Win& win);
// Native file drops on the web view (gtk_drops.cpp).
void connect_drops(Win& win);

// Whether the web view of a window composes its drawing with GL (the wallpapers) or draws without
// it (the program's own pages).
bool composes_with_gl(const std::string& label);

}  // namespace tidemark::platform::gtk
