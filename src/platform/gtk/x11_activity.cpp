/*
 * Turns X events and timed looks at the pointer into activity bits, on a thread with its own
 * display connection. The constructor opens the connection, subscribes, marks the feed live and
 * starts the thread; if setup fails, the feed is not marked live. Each pass of the thread looks at
 * the pointer when due, drains the queued events, sends the combined bits in one notify and sleeps
 * in poll() until the next look. The destructor wakes the thread through an eventfd and joins it.
 */
#include "platform/gtk/x11_activity.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xrandr.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <thread>

#include "common/log.h"
#include "common/thread_name.h"
#include "platform/gtk/x11_probes.h"

namespace tidemark::platform {

// Stillness up to 1 s gives 250 ms, 4 s gives 1 s, and 8 s or more gives 2 s.
std::chrono::milliseconds pointer_look_after(std::chrono::milliseconds still_for) {
  using std::chrono::milliseconds;
  return std::clamp(still_for / 4, milliseconds(250), milliseconds(2000));
}

struct X11Activity::Listener {
  Display* display = nullptr;
  int stop_fd = -1;
  int xi_opcode = -1;
  int randr_event = -1;
  std::array<Atom, 6> root_atoms{};  // root properties that say the windows changed
  Atom workarea = None;
  std::thread thread;

  // The join comes first because the thread uses both the display and `stop_fd`. When the
  // constructor gave up early no thread exists, and only what was opened is released.
  ~Listener() {
    if (thread.joinable()) {
      const uint64_t one = 1;
      (void)!::write(stop_fd, &one, sizeof one);
      thread.join();
    }
    if (display) release_side_connection(display);
    if (stop_fd >= 0) ::close(stop_fd);
  }

  // Subscribes to what the watchers wait for; false when the server lacks something needed.
  bool subscribe() {
    int event = 0, error = 0;
    if (!XQueryExtension(display, "XInputExtension", &xi_opcode, &event, &error)) return false;
    int major = 2, minor = 2;
    if (XIQueryVersion(display, &major, &minor) != Success) return false;
    const Window root = DefaultRootWindow(display);
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawMotion);
    XISetMask(bits, XI_RawButtonPress);
    XISetMask(bits, XI_RawButtonRelease);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
    XISelectEvents(display, root, &mask, 1);

    XSelectInput(display, root, SubstructureNotifyMask | PropertyChangeMask);
    int rr_error = 0;
    // RandR is optional: without it `randr_event` stays -1 and kind_of() skips the display change
    // test.
    if (XRRQueryExtension(display, &randr_event, &rr_error)) {
      XRRSelectInput(display, root,
                     RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
    }
    const char* names[] = {"_NET_CLIENT_LIST_STACKING", "_NET_CLIENT_LIST",
                           "_NET_ACTIVE_WINDOW",        "_NET_CURRENT_DESKTOP",
                           "_NET_SHOWING_DESKTOP",      "_NET_NUMBER_OF_DESKTOPS"};
    for (size_t i = 0; i < root_atoms.size(); ++i) {
      // False creates a missing atom, so a window manager that starts later still matches.
      root_atoms[i] = XInternAtom(display, names[i], False);
    }
    workarea = XInternAtom(display, "_NET_WORKAREA", False);
    // Waits until the server has handled the requests above, so that a lost connection shows in
    // the result.
    XSync(display, False);
    return !side_connection_broken();
  }

  // The kinds of activity one event stands for (0: none the watchers care about).
  unsigned kind_of(XEvent& e) {
    switch (e.type) {
      case GenericEvent:
        // The kind is all that matters, so the event's cookie data is never fetched and needs no
        // freeing.
        if (e.xcookie.extension == xi_opcode) return kPointerActivity;
        return 0;
      case ConfigureNotify:
      case MapNotify:
      case UnmapNotify:
      case CreateNotify:
      case DestroyNotify:
      case ReparentNotify:
      case CirculateNotify:
      case GravityNotify:
        return kWindowActivity;
      case PropertyNotify:
        if (e.xproperty.atom == workarea) return kDisplayActivity;
        if (std::find(root_atoms.begin(), root_atoms.end(), e.xproperty.atom) != root_atoms.end())
          return kWindowActivity;
        return 0;
      default:
        if (randr_event >= 0 &&
            (e.type == randr_event + RRScreenChangeNotify || e.type == randr_event + RRNotify)) {
          XRRUpdateConfiguration(&e);
          return kDisplayActivity;
        }
        return 0;
    }
  }

  // The pointer as last seen: a move that made no device event (a warp by another program, as
  // xdotool's mousemove does) is found by looking at it now and then.
  struct Pointer {
    int x = 0, y = 0;
    unsigned mask = 0;
    // The mask takes part, so a changed button or modifier counts as activity even at the same
    // spot.
    bool operator==(const Pointer&) const = default;
  };
  std::optional<Pointer> pointer() {
    Window root_back = None, child = None;
    int x = 0, y = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    if (!XQueryPointer(display, DefaultRootWindow(display), &root_back, &child, &x, &y, &wx, &wy,
                       &mask)) {
      // The pointer is on another screen. Two empty results compare equal, so leaving counts once
      // and staying away does not.
      return std::nullopt;
    }
    return Pointer{x, y, mask};
  }

  void run(X11Activity& feed) {
    using Clock = std::chrono::steady_clock;
    name_this_thread("x-activity");
    std::array<pollfd, 2> fds{pollfd{ConnectionNumber(display), POLLIN, 0},
                              pollfd{stop_fd, POLLIN, 0}};
    // The baseline for the first look, so a pointer at rest is not reported at startup.
    auto last = pointer();
    auto moved_at = Clock::now();
    auto next_look = moved_at;
    while (true) {
      unsigned kinds = 0;
      auto now = Clock::now();
      // The pointer first, when due: its reply may bring events, which the loop below takes.
      if (now >= next_look) {
        if (auto seen = pointer(); seen != last) {
          kinds |= kPointerActivity;
          last = seen;
        }
      }
      // Everything already read from the socket: poll() only sees what is still unread.
      while (XPending(display) > 0) {
        XEvent e;
        XNextEvent(display, &e);
        kinds |= kind_of(e);
      }
      if (side_connection_broken()) break;
      if (kinds) feed.notify(kinds);
      if (kinds & kPointerActivity) {
        // Moving again: the looks come quickly again, so the next warp is found at once.
        moved_at = now;
        // Only ever brings the look forward: one due in 1900 ms moves to 250 ms, one due in 100 ms
        // stays. Otherwise steady motion would postpone it forever.
        next_look = std::min(next_look, now + pointer_look_after(std::chrono::milliseconds(0)));
      }
      if (now >= next_look) {
        next_look = now + pointer_look_after(std::chrono::duration_cast<std::chrono::milliseconds>(
                              now - moved_at));
      }
      // Rounded up, since 0.4 ms cut to 0 would make the loop spin until the look is due. A
      // negative timeout would block poll() indefinitely, hence the floor of 0.
      const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next_look - Clock::now());
      const int timeout = static_cast<int>(std::max<int64_t>(wait.count(), 0));
      if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) break;
      // A requested stop skips the fallback below, which is for a lost connection.
      if (fds[1].revents) return;
      if (fds[0].revents & (POLLERR | POLLHUP)) break;
    }
    // Without notifications the watchers go back to their fixed cadence.
    feed.set_live(false);
    feed.notify(kAnyActivity);
    log::error("tidemark: the window server's notifications stopped; the watchers poll again");
  }
};

X11Activity::X11Activity(const char* display_name) {
  auto l = std::make_unique<Listener>();
  l->stop_fd = ::eventfd(0, EFD_CLOEXEC);
  if (l->stop_fd < 0) return;
  l->display = XOpenDisplay(display_name);
  if (l->display == nullptr) return;
  adopt_side_connection(l->display);
  if (!l->subscribe()) {
    log::debug("tidemark: no XInput 2 on this display; the watchers poll");
    return;
  }
  // Moving the unique_ptr later leaves the Listener at the same address, so the thread's pointer
  // stays valid.
  Listener* raw = l.get();
  // Set before the thread starts: run() may fail at once and clear it, and setting it afterwards
  // would leave the feed live without a listener.
  set_live(true);
  l->thread = std::thread([this, raw] { raw->run(*this); });
  listener_ = std::move(l);
}

X11Activity::~X11Activity() {
  // Joins the thread while the feed it notifies still exists.
  listener_.reset();
  set_live(false);
}

}  // namespace tidemark::platform
