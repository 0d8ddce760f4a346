// In-memory shell for tests: records every window and every delivered message, and lets a test
// script monitors, the window list, the pointer, the notch and dialog answers.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "platform/fake/fake_activity.h"
#include "platform/fake/fake_video.h"
#include "platform/shell.h"

namespace tidemark::platform {

class FakeProbes : public Probes {
 public:
  std::vector<OnscreenWindow> onscreen_windows() override;
  std::optional<Point> pointer() override;
  bool main_button_down() override;
  std::optional<NotchGeometry> notch() override;

  void set_windows(std::vector<OnscreenWindow> w);
  void set_pointer(std::optional<Point> p);
  void set_button(bool down);
  void set_notch(std::optional<NotchGeometry> n);
  // How many times the button has been read so far (a watcher's passes show in it).
  int button_reads() const;

 private:
  mutable std::mutex mutex_;
  std::vector<OnscreenWindow> windows_;
  std::optional<Point> pointer_;
  bool button_ = false;
  int button_reads_ = 0;
  std::optional<NotchGeometry> notch_;
};

struct FakeWindow {
  WindowSpec spec;
  WindowInfo info;
  std::vector<std::string> delivered;  // JSON texts handed to the page, in order
  std::vector<std::string> navigations;
  bool shadow = true;
  int order_back_count = 0;
};

class FakeShell : public Shell {
 public:
  // The constructing thread is the main thread.
  FakeShell();
  ~FakeShell() override;

  void set_page_support(PageSupport support) override;
  void set_callbacks(ShellCallbacks callbacks) override;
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

  Probes& probes() override { return probes_; }
  ActivityFeed& activity() override { return activity_; }
  std::optional<IconImage> system_icon(const std::string& path) override;
  std::filesystem::path app_data_dir() const override;
  // Native players; a window closed by close() loses its players, as on the real platform.
  Video* video() override { return &video_; }

  // ---- test controls ----
  FakeVideo& fake_video() { return video_; }
  // Runs queued main-thread work until the queue is empty (call on the main thread).
  void pump();
  // Pumps until `done` is true or `timeout` passes; answers `done()`.
  bool pump_until(const std::function<bool()>& done,
                  std::chrono::milliseconds timeout = std::chrono::seconds(5));
  void set_monitors(std::vector<Monitor> monitors, std::optional<size_t> primary = 0);
  void set_data_dir(std::filesystem::path dir);
  // Answers the next message dialogs with these buttons, in order ("Ok" when none is queued).
  void queue_dialog_answer(DialogAnswer answer);
  void queue_file_answer(std::vector<std::string> paths);
  // While held, file dialogs stay open, unanswered, as a user who has not chosen yet leaves them.
  void hold_file_dialogs(bool on);
  size_t open_file_dialogs() const;
  // Closes every open file dialog with this answer.
  void close_file_dialogs(std::vector<std::string> paths = {});
  // Fails the next create_window with this text.
  void fail_next_create(std::string error);
  // Sends a message from a page as the bridge handler would.
  void page_message(const std::string& label, const std::string& message);
  // Fires a window event as the windowing system would; answers the callback's verdict.
  bool fire_window_event(const WindowEvent& event);
  void fire_drag(const DragEvent& event);
  // The Escape key in a window: closes it when it was made to close on Escape.
  void press_escape(const std::string& label);
  // Clicks a tray item (by id) or the icon (empty id). A check item flips its mark first, as a
  // native check item does.
  void click_tray(const std::string& id);

  FakeProbes& fake_probes() { return probes_; }
  FakeActivity& fake_activity() { return activity_; }
  // The icon the system icon source gives for `path` (none for any other path); counts lookups.
  void set_system_icon(const std::string& path, IconImage icon);
  int system_icon_lookups() const;
  const FakeWindow* window(const std::string& label) const;  // main thread only
  std::vector<std::string> delivered(const std::string& label) const;
  std::vector<MessageSpec> shown_dialogs() const;
  std::vector<TrayItem> tray_items() const;
  std::string tray_tooltip() const;
  bool exit_requested() const;
  int exit_code() const;
  const PageSupport& page_support() const { return support_; }

 private:
  Status with_window(const std::string& label, const std::function<void(FakeWindow&)>& fn);

  std::thread::id main_id_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  std::map<std::string, FakeWindow> windows_;
  std::vector<Monitor> monitors_;
  std::optional<size_t> primary_ = 0;
  std::filesystem::path data_dir_;
  std::deque<DialogAnswer> dialog_answers_;
  std::deque<std::vector<std::string>> file_answers_;
  bool hold_file_dialogs_ = false;
  std::vector<std::function<void(std::vector<std::string>)>> open_file_dialogs_;
  std::vector<MessageSpec> dialogs_;
  std::optional<std::string> fail_create_;
  std::vector<TrayItem> tray_;
  std::string tray_tooltip_;
  std::function<void(const std::string&)> tray_on_item_;
  std::function<void()> tray_on_click_;
  bool exit_requested_ = false;
  int exit_code_ = 0;
  bool loop_ended_ = false;
  PageSupport support_;
  ShellCallbacks callbacks_;
  FakeProbes probes_;
  FakeActivity activity_;
  FakeVideo video_;
  std::map<std::string, IconImage> icons_;
  int icon_lookups_ = 0;
};

}  // namespace tidemark::platform
