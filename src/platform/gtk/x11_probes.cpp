#include "platform/gtk/x11_probes.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>

namespace tidemark::platform {
namespace {

// Xlib's error handler is process-wide. Ours swallows errors on the probes' own connections (a
// window may vanish between two requests) and hands every other error to the handler that was
// there before, so the toolkit's own error traps keep working.
XErrorHandler g_previous_handler = nullptr;
std::mutex g_displays_mutex;
std::vector<Display*> g_our_displays;
std::atomic<unsigned long> g_swallowed{0};

bool is_ours(Display* d) {
  std::lock_guard lock(g_displays_mutex);
  return std::find(g_our_displays.begin(), g_our_displays.end(), d) != g_our_displays.end();
}

int probe_error_handler(Display* d, XErrorEvent* e) {
  if (is_ours(d)) {
    g_swallowed.fetch_add(1, std::memory_order_relaxed);
    return 0;
  }
  return g_previous_handler ? g_previous_handler(d, e) : 0;
}

void install_handler_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    XErrorHandler prev = XSetErrorHandler(probe_error_handler);
    if (prev != probe_error_handler) g_previous_handler = prev;
  });
}

// The connection broke (server gone): Xlib calls this instead of ending the process; the probes
// then stop using the connection.
std::atomic<bool> g_io_failed{false};
void io_exit_handler(Display*, void*) {
  g_io_failed.store(true);
}

// Logical scale of the desktop: GDK_SCALE when set to a positive integer, else 1.
double desktop_scale() {
  const char* v = std::getenv("GDK_SCALE");
  if (v == nullptr) return 1.0;
  int s = std::atoi(v);
  return s > 0 ? s : 1.0;
}

}  // namespace

void adopt_side_connection(Display* d) {
  install_handler_once();
  {
    std::lock_guard lock(g_displays_mutex);
    g_our_displays.push_back(d);
  }
  XSetIOErrorExitHandler(d, io_exit_handler, nullptr);
}

void release_side_connection(Display* d) {
  {
    std::lock_guard lock(g_displays_mutex);
    std::erase(g_our_displays, d);
  }
  // A broken connection cannot be closed cleanly; leave it to the process end.
  if (!g_io_failed.load()) XCloseDisplay(d);
}

bool side_connection_broken() {
  return g_io_failed.load();
}

namespace {

class X11Probes : public Probes {
 public:
  explicit X11Probes(const char* display_name)
      : name_(display_name ? display_name : ""), scale_(desktop_scale()) {
    install_handler_once();
    connect();
  }

  ~X11Probes() override {
    std::lock_guard lock(mutex_);
    disconnect();
  }

  std::vector<OnscreenWindow> onscreen_windows() override {
    std::lock_guard lock(mutex_);
    std::vector<OnscreenWindow> out;
    if (!usable()) return out;
    std::vector<Window> stack = client_stack();
    // The stacking list runs bottom to top; the answer runs front to back.
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
      if (auto w = describe(*it)) out.push_back(*w);
    }
    return out;
  }

  std::optional<Point> pointer() override {
    std::lock_guard lock(mutex_);
    unsigned mask = 0;
    auto p = query_pointer(mask);
    if (!p) return std::nullopt;
    return Point{p->x / scale_, p->y / scale_};
  }

  bool main_button_down() override {
    std::lock_guard lock(mutex_);
    unsigned mask = 0;
    return query_pointer(mask).has_value() && (mask & Button1Mask) != 0;
  }

  std::optional<NotchGeometry> notch() override { return std::nullopt; }

 private:
  void connect() {
    last_attempt_ = std::chrono::steady_clock::now();
    display_ = XOpenDisplay(name_.empty() ? nullptr : name_.c_str());
    if (display_ == nullptr) return;
    adopt_side_connection(display_);
    root_ = DefaultRootWindow(display_);
    auto atom = [&](const char* n) { return XInternAtom(display_, n, False); };
    a_stacking_ = atom("_NET_CLIENT_LIST_STACKING");
    a_opacity_ = atom("_NET_WM_WINDOW_OPACITY");
    a_pid_ = atom("_NET_WM_PID");
    a_type_ = atom("_NET_WM_WINDOW_TYPE");
    a_frame_ = atom("_NET_FRAME_EXTENTS");
    a_state_ = atom("_NET_WM_STATE");
    a_hidden_ = atom("_NET_WM_STATE_HIDDEN");
    a_desktop_ = atom("_NET_WM_WINDOW_TYPE_DESKTOP");
    a_dock_ = atom("_NET_WM_WINDOW_TYPE_DOCK");
    a_normal_ = atom("_NET_WM_WINDOW_TYPE_NORMAL");
    a_dialog_ = atom("_NET_WM_WINDOW_TYPE_DIALOG");
    a_utility_ = atom("_NET_WM_WINDOW_TYPE_UTILITY");
    a_splash_ = atom("_NET_WM_WINDOW_TYPE_SPLASH");
  }

  void disconnect() {
    if (display_ == nullptr) return;
    release_side_connection(display_);
    display_ = nullptr;
  }

  // Connected and healthy; without a display, tries again at most every 5 seconds.
  bool usable() {
    if (g_io_failed.load()) return false;
    if (display_ != nullptr) return true;
    if (std::chrono::steady_clock::now() - last_attempt_ < std::chrono::seconds(5)) return false;
    connect();
    return display_ != nullptr;
  }

  struct PixelPos {
    int x = 0;
    int y = 0;
  };

  std::optional<PixelPos> query_pointer(unsigned& mask) {
    if (!usable()) return std::nullopt;
    Window root_ret = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    if (!XQueryPointer(display_, root_, &root_ret, &child, &rx, &ry, &wx, &wy, &mask)) {
      return std::nullopt;  // the pointer is on another screen
    }
    return PixelPos{rx, ry};
  }

  // Reads a 32-bit property as a list of longs; empty when missing or of another form.
  std::vector<unsigned long> cardinals(Window w, Atom property, Atom type) {
    std::vector<unsigned long> out;
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    int rc = XGetWindowProperty(display_, w, property, 0, 4096, False, type, &actual, &format,
                                &count, &after, &data);
    if (rc == Success && data != nullptr && format == 32 && actual == type) {
      auto* values = reinterpret_cast<unsigned long*>(data);
      out.assign(values, values + count);
    }
    if (data != nullptr) XFree(data);
    return out;
  }

  std::vector<Window> client_stack() {
    std::vector<Window> out;
    for (unsigned long w : cardinals(root_, a_stacking_, XA_WINDOW)) out.push_back(w);
    if (!out.empty()) return out;
    // No window manager list: the mapped children of the root, bottom to top.
    Window root_ret = 0, parent = 0;
    Window* children = nullptr;
    unsigned n = 0;
    if (XQueryTree(display_, root_, &root_ret, &parent, &children, &n) && children != nullptr) {
      out.assign(children, children + n);
    }
    if (children != nullptr) XFree(children);
    return out;
  }

  std::optional<OnscreenWindow> describe(Window w) {
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(display_, w, &attrs)) return std::nullopt;  // gone meanwhile
    if (attrs.map_state != IsViewable || attrs.c_class == InputOnly) return std::nullopt;
    if (attrs.override_redirect) return std::nullopt;

    OnscreenWindow out;
    auto types = cardinals(w, a_type_, XA_ATOM);
    for (unsigned long t : types) {
      if (t == a_desktop_ || t == a_dock_) return std::nullopt;
    }
    // Menus, tooltips, notifications and toolbars float above ordinary windows.
    if (!types.empty()) {
      unsigned long t = types.front();
      bool ordinary = t == a_normal_ || t == a_dialog_ || t == a_utility_ || t == a_splash_;
      if (!ordinary) out.layer = 25;
    }
    for (unsigned long s : cardinals(w, a_state_, XA_ATOM)) {
      if (s == a_hidden_) return std::nullopt;
    }
    auto pid = cardinals(w, a_pid_, XA_CARDINAL);
    if (!pid.empty()) out.pid = static_cast<long>(pid.front());
    if (out.pid == own_pid_) return std::nullopt;
    auto opacity = cardinals(w, a_opacity_, XA_CARDINAL);
    if (!opacity.empty())
      out.alpha = static_cast<double>(opacity.front() & 0xffffffffUL) / 4294967295.0;

    int x = 0, y = 0;
    Window child = 0;
    if (!XTranslateCoordinates(display_, w, root_, 0, 0, &x, &y, &child)) return std::nullopt;
    double left = x - attrs.border_width, top = y - attrs.border_width;
    double width = attrs.width + 2.0 * attrs.border_width;
    double height = attrs.height + 2.0 * attrs.border_width;
    // The window manager's frame around the client: left, right, top, bottom.
    auto extents = cardinals(w, a_frame_, XA_CARDINAL);
    if (extents.size() == 4) {
      auto e = [&](size_t i) { return static_cast<double>(static_cast<long>(extents[i])); };
      left -= e(0);
      top -= e(2);
      width += e(0) + e(1);
      height += e(2) + e(3);
    }
    out.bounds = {left / scale_, top / scale_, width / scale_, height / scale_};

    XClassHint hint{};
    if (XGetClassHint(display_, w, &hint)) {
      if (hint.res_class != nullptr) out.owner = hint.res_class;
      if (hint.res_name != nullptr) XFree(hint.res_name);
      if (hint.res_class != nullptr) XFree(hint.res_class);
    }
    return out;
  }

  std::mutex mutex_;
  std::string name_;
  double scale_ = 1.0;
  long own_pid_ = static_cast<long>(::getpid());
  Display* display_ = nullptr;
  Window root_ = 0;
  std::chrono::steady_clock::time_point last_attempt_;
  Atom a_stacking_ = 0, a_opacity_ = 0, a_pid_ = 0, a_type_ = 0, a_frame_ = 0, a_state_ = 0,
       a_hidden_ = 0, a_desktop_ = 0, a_dock_ = 0, a_normal_ = 0, a_dialog_ = 0, a_utility_ = 0,
       a_splash_ = 0;
};

}  // namespace

std::unique_ptr<Probes> make_x11_probes(const char* display_name) {
  return std::make_unique<X11Probes>(display_name);
}

}  // namespace tidemark::platform
