// The window shell as the program needs it: windows with one web view each, the main loop,
// monitors, tray, dialogs and the native probes. Two implementations: gtk/ (real) and fake/
// (tests).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "platform/activity.h"
#include "platform/probes.h"
#include "platform/types.h"
#include "platform/video.h"

namespace tidemark::platform {

// A page served to a web view through the program's own scheme.
struct PageResponse {
  int status = 200;  // 200, 404 or 500
  std::string content_type;
  std::string body;
};

// The start scripts of one page load, all for its top frame only, run before the page's own.
struct StartScripts {
  // Run in the program's own script world (PageSupport::world), which neither the page's
  // scripts nor any frame can enter: only these see the message handler and the receiver.
  std::vector<std::string> world;
  // Run in the page's own world.
  std::vector<std::string> page;
};

// What the shell services give the platform so that web views can load the program's pages
// and talk to the back end. Every callback runs on the main thread.
struct PageSupport {
  // The custom scheme of the program's pages, e.g. "tidemark": pages load as
  // "tidemark://localhost/index.html".
  std::string scheme = "tidemark";
  // Answers one request of the scheme; `path` begins with "/" and carries no query.
  std::function<PageResponse(const std::string& path)> serve;
  // The start scripts of every load of a page of `label`, asked afresh for every load (so a
  // per-load secret can be baked in).
  std::function<StartScripts(const std::string& label)> start_scripts;
  // A message posted through the bridge handler (raw text as posted): only the program's world
  // of a page's top frame reaches it. Handed over whole, as it may be many megabytes.
  std::function<void(const std::string& label, std::string message)> on_message;
  // The program's own script world of every page: the message handler is registered there, the
  // world start scripts run there and the receiver is called there.
  std::string world = "tidemark";
  // Name of the function of the program's world that receives messages from the back end (one
  // argument: a JSON text).
  std::string receiver = "__tidemarkReceive";
  // Script message handler name, in the program's world only.
  std::string handler = "tidemark";
};

// Main-loop level callbacks (main thread).
struct ShellCallbacks {
  // A window event. For CloseRequested, return true to prevent the close (e.g. hide instead).
  std::function<bool(const WindowEvent&)> on_window_event;
  // Native file drags over a window.
  std::function<void(const DragEvent&)> on_drag;
  // The loop is about to end (final exit): last clean-up.
  std::function<void(int code)> on_exit;
};

class Shell {
 public:
  virtual ~Shell() = default;

  // ---- set-up (before run) ----
  virtual void set_page_support(PageSupport support) = 0;
  virtual void set_callbacks(ShellCallbacks callbacks) = 0;
  // The icon of every window and, until one is given to set_tray, of the tray.
  virtual void set_window_icon(const IconImage&) {}

  // Runs the main loop on the calling thread; `on_started` runs once inside the loop.
  // Returns the exit code given to exit().
  virtual int run(std::function<void()> on_started) = 0;
  // Asks the loop to end with `code` (any thread).
  virtual void exit(int code) = 0;

  // ---- threads ----
  // Runs `fn` on the main thread (any thread; in order of posting).
  virtual void run_on_main(std::function<void()> fn) = 0;
  // As run_on_main, but once the main loop has ended (and its last work ran) nothing will run
  // `fn` any more: it is dropped and the answer is false, so that a caller waiting for it need
  // not wait.
  virtual bool try_run_on_main(std::function<void()> fn) {
    run_on_main(std::move(fn));
    return true;
  }
  virtual bool on_main_thread() const = 0;

  // ---- windows (main thread) ----
  virtual Status create_window(const WindowSpec& spec) = 0;
  virtual bool has_window(const std::string& label) const = 0;
  virtual std::vector<std::string> window_labels() const = 0;
  virtual std::optional<WindowInfo> window_info(const std::string& label) const = 0;
  virtual Status show(const std::string& label) = 0;
  virtual Status hide(const std::string& label) = 0;
  virtual Status focus(const std::string& label) = 0;
  virtual Status unminimize(const std::string& label) = 0;
  virtual Status minimize(const std::string& label) = 0;
  virtual Status toggle_maximize(const std::string& label) = 0;
  virtual Status close(const std::string& label) = 0;  // destroys the window, no close request
  virtual Status set_rect(const std::string& label, Rect rect) = 0;  // physical pixels
  virtual Status set_level(const std::string& label, WindowLevel level) = 0;
  virtual Status set_click_through(const std::string& label, bool on) = 0;
  virtual Status set_shadow(const std::string& label, bool on) = 0;
  // Whether the window may take the keyboard focus (panels take it only while text is typed).
  virtual Status set_focusable(const std::string& label, bool on) {
    (void)label;
    (void)on;
    return fail("not supported");
  }
  virtual Status order_back(const std::string& label) = 0;
  // Starts an interactive move of the window with the pointer (drag regions).
  virtual Status start_dragging(const std::string& label) = 0;
  // Loads a page key (same form as WindowSpec::url) into the window.
  virtual Status navigate(const std::string& label, const std::string& url) = 0;

  // Hands one JSON text to the receiver function of the program's world in the top frame of
  // `label`. The text travels as a value, never pasted into script source.
  virtual void deliver(const std::string& label, const std::string& json_text) = 0;

  // ---- monitors ----
  virtual std::vector<Monitor> monitors() const = 0;
  virtual std::optional<Monitor> primary_monitor() const = 0;

  // ---- tray ----
  // Shows (or replaces) the tray icon and its menu. `on_item` gets the item id, `on_click` a left
  // click.
  virtual Status set_tray(const std::string& tooltip, std::vector<TrayItem> items,
                          std::function<void(const std::string& id)> on_item,
                          std::function<void()> on_click) = 0;
  virtual Status set_tray_item_text(const std::string& id, const std::string& text) = 0;
  // Sets the check mark of a check item (the item keeps it until set again).
  virtual Status set_tray_item_checked(const std::string& id, bool checked) {
    (void)id;
    (void)checked;
    return fail("no check item");
  }

  // ---- dialogs (main thread; the answer comes later on the main thread) ----
  virtual void message_dialog(const MessageSpec& spec,
                              std::function<void(DialogAnswer)> on_answer) = 0;
  virtual void file_dialog(const FileDialogSpec& spec,
                           std::function<void(std::vector<std::string>)> on_answer) = 0;

  // ---- native video under the web views; none where this platform has no player ----
  virtual Video* video() { return nullptr; }

  // ---- probes ----
  virtual Probes& probes() = 0;
  // What wakes the resting watchers (any thread).
  virtual ActivityFeed& activity() = 0;
  // The icon the system shows for a file or application, as RGBA; none when the system gives
  // none (this platform has no icon source). Any thread.
  virtual std::optional<IconImage> system_icon(const std::string& path) {
    (void)path;
    return std::nullopt;
  }

  // ---- paths ----
  virtual std::filesystem::path app_data_dir() const = 0;
};

// Runs `fn` on the main thread and waits for its value. Must not be called on the main thread
// while the main loop is blocked; on the main thread it runs `fn` inline.
template <typename F>
auto call_on_main(Shell& shell, F fn) -> decltype(fn());

}  // namespace tidemark::platform

#include "platform/shell_inl.h"
