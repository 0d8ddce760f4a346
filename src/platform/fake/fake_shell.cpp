/*
 * Simulates the desktop in memory: windows, tray, dialogs, monitors and icons are plain records
 * that a test scripts beforehand and reads back afterwards. Work for the main thread goes through
 * one queue, drained by run(), pump() or pump_until(); dialog answers take the same path, so they
 * arrive only once something pumps. One mutex guards the queue and the records. It is not
 * recursive, so the program's callbacks are called after it is released. The page support and
 * shell callbacks are stored outside that lock and belong in place before events are fired.
 */
#include "platform/fake/fake_shell.h"

#include <algorithm>

#include "platform/paths.h"

namespace tidemark::platform {

// ---- probes ----
std::vector<OnscreenWindow> FakeProbes::onscreen_windows() {
  std::lock_guard lock(mutex_);
  return windows_;
}
std::optional<Point> FakeProbes::pointer() {
  std::lock_guard lock(mutex_);
  return pointer_;
}
bool FakeProbes::main_button_down() {
  std::lock_guard lock(mutex_);
  // Counted under the same lock as the read, so button_reads() misses no pass.
  ++button_reads_;
  return button_;
}
int FakeProbes::button_reads() const {
  std::lock_guard lock(mutex_);
  return button_reads_;
}
std::optional<NotchGeometry> FakeProbes::notch() {
  std::lock_guard lock(mutex_);
  return notch_;
}
void FakeProbes::set_windows(std::vector<OnscreenWindow> w) {
  std::lock_guard lock(mutex_);
  windows_ = std::move(w);
}
void FakeProbes::set_pointer(std::optional<Point> p) {
  std::lock_guard lock(mutex_);
  pointer_ = p;
}
void FakeProbes::set_button(bool down) {
  std::lock_guard lock(mutex_);
  button_ = down;
}
void FakeProbes::set_notch(std::optional<NotchGeometry> n) {
  std::lock_guard lock(mutex_);
  notch_ = n;
}

// ---- shell ----
FakeShell::FakeShell() : main_id_(std::this_thread::get_id()) {
  Monitor m;
  m.name = "Fake 1";
  m.w = 1920;
  m.h = 1080;
  m.work_area = {0, 0, 1920, 1080};
  monitors_.push_back(m);
  // The qualifier is needed: a bare app_data_dir() would find the member of that name, which only
  // returns data_dir_. If no directory is found, data_dir_ stays empty until set_data_dir().
  if (auto dir = platform::app_data_dir()) data_dir_ = *dir;
}

FakeShell::~FakeShell() = default;

void FakeShell::set_page_support(PageSupport support) {
  support_ = std::move(support);
}
void FakeShell::set_callbacks(ShellCallbacks callbacks) {
  callbacks_ = std::move(callbacks);
}

// Each turn drains the queue, then sleeps until work or an exit arrives. Leaving has a fixed
// order: mark the loop ended, drain once more, then report the code, so on_exit comes after the
// last accepted work. An exit requested before run() or from on_started still gets both drains.
int FakeShell::run(std::function<void()> on_started) {
  if (on_started) on_started();
  while (true) {
    pump();
    std::unique_lock lock(mutex_);
    if (exit_requested_) break;
    // The predicate is tested under the lock before sleeping, so work pushed since pump() returned
    // is noticed at once and not after 20 ms.
    cv_.wait_for(lock, std::chrono::milliseconds(20),
                 [&] { return exit_requested_ || !queue_.empty(); });
    // An exit that arrives together with new work goes round once more: pump() runs the work and
    // the check above then leaves.
    if (exit_requested_ && queue_.empty()) break;
  }
  {
    std::lock_guard lock(mutex_);
    loop_ended_ = true;
  }
  // Catches work queued between the last pump() and the setting of loop_ended_. From then on
  // try_run_on_main() refuses, while run_on_main() still queues.
  pump();
  if (callbacks_.on_exit) callbacks_.on_exit(exit_code_);
  return exit_code_;
}

// Only sets the flag and wakes run(), which leaves on its own thread. A later call replaces the
// code.
void FakeShell::exit(int code) {
  std::lock_guard lock(mutex_);
  exit_requested_ = true;
  exit_code_ = code;
  cv_.notify_all();
}

void FakeShell::run_on_main(std::function<void()> fn) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(fn));
  cv_.notify_all();
}

// The test of loop_ended_ and the push share one hold of the lock, so work is either refused or
// queued in time for the final pump() of run().
bool FakeShell::try_run_on_main(std::function<void()> fn) {
  std::lock_guard lock(mutex_);
  if (loop_ended_) return false;
  queue_.push_back(std::move(fn));
  cv_.notify_all();
  return true;
}

bool FakeShell::on_main_thread() const {
  return std::this_thread::get_id() == main_id_;
}

// Takes one entry at a time and calls it unlocked, so it may queue more work or use the shell.
// Work added meanwhile runs in the same pump(), in order; a function that always queues itself
// again would keep this from returning.
void FakeShell::pump() {
  while (true) {
    std::function<void()> fn;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) return;
      fn = std::move(queue_.front());
      queue_.pop_front();
    }
    fn();
  }
}

// done() is asked after a drain and before the clock is read, so a timeout of 0 still drains once
// and asks once. Running work is not interrupted by the timeout.
bool FakeShell::pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    pump();
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::unique_lock lock(mutex_);
    // The wait is short because done() may depend on state that another thread changes without
    // queuing anything, and such a change wakes nobody here.
    cv_.wait_for(lock, std::chrono::milliseconds(5), [&] { return !queue_.empty(); });
  }
}

// fn runs with mutex_ held, so it must keep to the window it is given: calling a locking shell
// method from it would deadlock. An unknown label fails without calling fn.
Status FakeShell::with_window(const std::string& label,
                              const std::function<void(FakeWindow&)>& fn) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return fail("window not found: " + label);
  fn(it->second);
  return ok();
}

Status FakeShell::create_window(const WindowSpec& spec) {
  std::lock_guard lock(mutex_);
  // The scripted failure is tested before the label, works once and leaves no window behind. The
  // text is copied out first because reset() destroys it.
  if (fail_create_) {
    auto e = *fail_create_;
    fail_create_.reset();
    return fail(e);
  }
  if (windows_.count(spec.label))
    return fail("a window with the label `" + spec.label + "` already exists");
  FakeWindow w;
  w.spec = spec;
  w.info.label = spec.label;
  w.info.visible = spec.visible;
  w.info.focused = spec.visible && spec.focus;
  w.info.level = spec.level;
  w.info.click_through = spec.click_through;
  // A missing position becomes 0: a spec of 800 by 600 with no x or y gives the rect 0, 0, 800,
  // 600.
  w.info.rect = {spec.x.value_or(0), spec.y.value_or(0), spec.width, spec.height};
  w.shadow = spec.shadow;
  windows_.emplace(spec.label, std::move(w));
  return ok();
}

bool FakeShell::has_window(const std::string& label) const {
  std::lock_guard lock(mutex_);
  return windows_.count(label) > 0;
}

std::vector<std::string> FakeShell::window_labels() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [label, w] : windows_) out.push_back(label);
  return out;
}

std::optional<WindowInfo> FakeShell::window_info(const std::string& label) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second.info;
}

Status FakeShell::show(const std::string& label) {
  return with_window(label, [](FakeWindow& w) { w.info.visible = true; });
}
Status FakeShell::hide(const std::string& label) {
  return with_window(label, [](FakeWindow& w) {
    w.info.visible = false;
    w.info.focused = false;
  });
}
Status FakeShell::focus(const std::string& label) {
  // Does not use with_window() because the other windows must lose their mark too. The label is
  // checked first, so a failed call leaves the focus where it was.
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return fail("window not found: " + label);
  for (auto& [l, w] : windows_) w.info.focused = false;
  it->second.info.focused = true;
  return ok();
}
Status FakeShell::unminimize(const std::string& label) {
  return with_window(label, [](FakeWindow& w) { w.info.minimized = false; });
}
Status FakeShell::minimize(const std::string& label) {
  return with_window(label, [](FakeWindow& w) { w.info.minimized = true; });
}
Status FakeShell::toggle_maximize(const std::string& label) {
  return with_window(label, [](FakeWindow& w) { w.info.maximized = !w.info.maximized; });
}
Status FakeShell::close(const std::string& label) {
  {
    // The lock ends before the callback, which may call back into the shell; by then has_window()
    // is false for this label and the window's players are gone. The callback's verdict is not
    // used.
    std::lock_guard lock(mutex_);
    if (windows_.erase(label) == 0) return fail("window not found: " + label);
  }
  video_.close_all(label);
  if (callbacks_.on_window_event)
    callbacks_.on_window_event({WindowEventKind::Destroyed, label, {}});
  return ok();
}
Status FakeShell::set_rect(const std::string& label, Rect rect) {
  return with_window(label, [&](FakeWindow& w) { w.info.rect = rect; });
}
Status FakeShell::set_focusable(const std::string& label, bool on) {
  // Changes the wish in the spec and not info.focused, so a focused window stays marked as
  // focused.
  return with_window(label, [&](FakeWindow& w) { w.spec.focus = on; });
}
Status FakeShell::set_level(const std::string& label, WindowLevel level) {
  return with_window(label, [&](FakeWindow& w) { w.info.level = level; });
}
Status FakeShell::set_click_through(const std::string& label, bool on) {
  return with_window(label, [&](FakeWindow& w) { w.info.click_through = on; });
}
Status FakeShell::set_shadow(const std::string& label, bool on) {
  return with_window(label, [&](FakeWindow& w) { w.shadow = on; });
}
Status FakeShell::order_back(const std::string& label) {
  return with_window(label, [](FakeWindow& w) { ++w.order_back_count; });
}
Status FakeShell::start_dragging(const std::string& label) {
  return with_window(label, [](FakeWindow&) {});
}
Status FakeShell::navigate(const std::string& label, const std::string& url) {
  return with_window(label, [&](FakeWindow& w) { w.navigations.push_back(url); });
}
void FakeShell::deliver(const std::string& label, const std::string& json_text) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it != windows_.end()) it->second.delivered.push_back(json_text);
}

std::vector<Monitor> FakeShell::monitors() const {
  std::lock_guard lock(mutex_);
  return monitors_;
}
std::optional<Monitor> FakeShell::primary_monitor() const {
  std::lock_guard lock(mutex_);
  // An index past the end counts as no primary: with one monitor, index 1 gives none, and so does
  // index 0 with an empty list.
  if (!primary_ || *primary_ >= monitors_.size()) return std::nullopt;
  return monitors_[*primary_];
}

Status FakeShell::set_tray(const std::string& tooltip, std::vector<TrayItem> items,
                           std::function<void(const std::string& id)> on_item,
                           std::function<void()> on_click) {
  std::lock_guard lock(mutex_);
  tray_tooltip_ = tooltip;
  tray_ = std::move(items);
  tray_on_item_ = std::move(on_item);
  tray_on_click_ = std::move(on_click);
  return ok();
}
Status FakeShell::set_tray_item_text(const std::string& id, const std::string& text) {
  std::lock_guard lock(mutex_);
  for (auto& item : tray_) {
    if (item.id == id) {
      item.text = text;
      return ok();
    }
  }
  return fail("tray item not found: " + id);
}
Status FakeShell::set_tray_item_checked(const std::string& id, bool checked) {
  std::lock_guard lock(mutex_);
  for (auto& item : tray_) {
    // A plain item with this id is not accepted. on_item is not called from here; click_tray()
    // does that.
    if (item.id == id && item.check) {
      item.checked = checked;
      return ok();
    }
  }
  return fail("tray check item not found: " + id);
}

// The answer is picked when the dialog opens but delivered through the queue, so on_answer does
// not run inside this call. With only "No" queued, the first dialog gets "No" and the next "Ok". A
// queued answer is used up even without a callback.
void FakeShell::message_dialog(const MessageSpec& spec,
                               std::function<void(DialogAnswer)> on_answer) {
  DialogAnswer answer = "Ok";
  {
    std::lock_guard lock(mutex_);
    dialogs_.push_back(spec);
    if (!dialog_answers_.empty()) {
      answer = dialog_answers_.front();
      dialog_answers_.pop_front();
    }
  }
  if (on_answer) run_on_main([on_answer, answer] { on_answer(answer); });
}

void FakeShell::file_dialog(const FileDialogSpec&,
                            std::function<void(std::vector<std::string>)> on_answer) {
  std::vector<std::string> answer;
  {
    std::lock_guard lock(mutex_);
    // A held dialog takes no queued answer, so those remain for dialogs opened after the hold is
    // lifted.
    if (hold_file_dialogs_) {
      open_file_dialogs_.push_back(std::move(on_answer));
      return;
    }
    if (!file_answers_.empty()) {
      answer = file_answers_.front();
      file_answers_.pop_front();
    }
  }
  if (on_answer) run_on_main([on_answer, answer] { on_answer(answer); });
}

std::filesystem::path FakeShell::app_data_dir() const {
  std::lock_guard lock(mutex_);
  return data_dir_;
}

void FakeShell::set_monitors(std::vector<Monitor> monitors, std::optional<size_t> primary) {
  std::lock_guard lock(mutex_);
  monitors_ = std::move(monitors);
  primary_ = primary;
}
void FakeShell::set_data_dir(std::filesystem::path dir) {
  std::lock_guard lock(mutex_);
  data_dir_ = std::move(dir);
}
void FakeShell::queue_dialog_answer(DialogAnswer answer) {
  std::lock_guard lock(mutex_);
  dialog_answers_.push_back(std::move(answer));
}
void FakeShell::queue_file_answer(std::vector<std::string> paths) {
  std::lock_guard lock(mutex_);
  file_answers_.push_back(std::move(paths));
}
void FakeShell::hold_file_dialogs(bool on) {
  std::lock_guard lock(mutex_);
  // Lifting the hold answers nothing that is already open; close_file_dialogs() does.
  hold_file_dialogs_ = on;
}
size_t FakeShell::open_file_dialogs() const {
  std::lock_guard lock(mutex_);
  return open_file_dialogs_.size();
}
void FakeShell::close_file_dialogs(std::vector<std::string> paths) {
  std::vector<std::function<void(std::vector<std::string>)>> open;
  {
    std::lock_guard lock(mutex_);
    // The swap empties the list under the lock and lets run_on_main() take it again afterwards.
    // The hold itself stays as it was.
    open.swap(open_file_dialogs_);
  }
  for (auto& on_answer : open) {
    if (on_answer) run_on_main([on_answer, paths] { on_answer(paths); });
  }
}
void FakeShell::fail_next_create(std::string error) {
  std::lock_guard lock(mutex_);
  fail_create_ = std::move(error);
}
void FakeShell::page_message(const std::string& label, const std::string& message) {
  if (support_.on_message) support_.on_message(label, message);
}
bool FakeShell::fire_window_event(const WindowEvent& event) {
  return callbacks_.on_window_event ? callbacks_.on_window_event(event) : false;
}
void FakeShell::press_escape(const std::string& label) {
  bool closes = false;
  {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    closes = it != windows_.end() && it->second.spec.close_on_escape;
  }
  // close() takes the mutex itself, so it has to come after the block.
  if (closes) (void)close(label);
}
void FakeShell::fire_drag(const DragEvent& event) {
  if (callbacks_.on_drag) callbacks_.on_drag(event);
}
void FakeShell::click_tray(const std::string& id) {
  std::function<void(const std::string&)> on_item;
  std::function<void()> on_click;
  {
    std::lock_guard lock(mutex_);
    // The handlers are copied so that they can run unlocked and survive a set_tray() they make
    // themselves. Marks flip before on_item runs, so a handler reading tray_items() sees the new
    // state.
    on_item = tray_on_item_;
    on_click = tray_on_click_;
    for (auto& item : tray_) {
      if (!id.empty() && item.id == id && item.check) item.checked = !item.checked;
    }
  }
  if (id.empty()) {
    if (on_click) on_click();
  } else if (on_item) {
    on_item(id);
  }
}

const FakeWindow* FakeShell::window(const std::string& label) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  // The pointer leads into the map: adding or closing other windows keeps it valid, closing this
  // one ends it.
  return it == windows_.end() ? nullptr : &it->second;
}
std::vector<std::string> FakeShell::delivered(const std::string& label) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? std::vector<std::string>{} : it->second.delivered;
}
std::vector<MessageSpec> FakeShell::shown_dialogs() const {
  std::lock_guard lock(mutex_);
  return dialogs_;
}
std::vector<TrayItem> FakeShell::tray_items() const {
  std::lock_guard lock(mutex_);
  return tray_;
}
std::string FakeShell::tray_tooltip() const {
  std::lock_guard lock(mutex_);
  return tray_tooltip_;
}
bool FakeShell::exit_requested() const {
  std::lock_guard lock(mutex_);
  return exit_requested_;
}
int FakeShell::exit_code() const {
  std::lock_guard lock(mutex_);
  return exit_code_;
}

std::optional<IconImage> FakeShell::system_icon(const std::string& path) {
  std::lock_guard lock(mutex_);
  // Misses count too, so a test can tell whether a caller asks again for a path without an icon.
  ++icon_lookups_;
  auto it = icons_.find(path);
  if (it == icons_.end()) return std::nullopt;
  return it->second;
}
void FakeShell::set_system_icon(const std::string& path, IconImage icon) {
  std::lock_guard lock(mutex_);
  icons_[path] = std::move(icon);
}
int FakeShell::system_icon_lookups() const {
  std::lock_guard lock(mutex_);
  return icon_lookups_;
}

}  // namespace tidemark::platform
