// Plain records that cross the platform boundary.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tidemark::platform {

struct Point {
  double x = 0;
  double y = 0;
};

struct Rect {
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;
  bool contains(Point p) const { return p.x >= x && p.y >= y && p.x < x + w && p.y < y + h; }
  bool operator==(const Rect&) const = default;
};

// One monitor as the windowing system reports it: position and size in physical pixels.
struct Monitor {
  std::string name;  // may be empty
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
  double scale = 1.0;
  Rect work_area;  // physical pixels
};

// Where a window sits in the stacking order.
enum class WindowLevel {
  Normal,
  Desktop,    // below everything, behind the desktop icons (wallpapers)
  Floating,   // above normal windows
  StatusBar,  // above floating windows (Island, panels)
};

// How a window is created. Sizes are in logical points.
struct WindowSpec {
  std::string label;
  std::string url;  // page key inside the page table ("index.html", "wall.html?m=0")
  std::string title;
  double width = 800;
  double height = 600;
  std::optional<double> min_width, min_height, max_width, max_height;
  std::optional<double> x, y;  // physical pixels on the virtual screen
  bool center = false;
  bool decorations = true;
  bool transparent = false;
  bool visible = true;
  bool focus = true;
  bool resizable = true;
  bool shadow = true;
  bool skip_taskbar = false;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool drag_drop = true;
  WindowLevel level = WindowLevel::Normal;
  bool click_through = false;
  // The web view's own context menu (reload, inspect) while debugging; panels draw their own
  // menus and never show it.
  bool context_menu = true;
  // The Escape key closes the window natively, even when its page cannot answer (a window that
  // covers a whole display must never lock the user out).
  bool close_on_escape = false;
  // Drawn but never on screen (a scene's picture): the page runs as in a shown window, and its
  // web process is its own, shared with no other window, so it ends when the window is closed.
  bool offscreen = false;
};

// An overlay at the status level (the Island, the Dock, the top panels): shown, transparent,
// undecorated, without the system's shadow, not resizable, on top, never taking the focus, out of
// the taskbar, click-through. It is made off-screen; its owner places it once it exists.
inline WindowSpec status_overlay_spec(std::string label, std::string url, std::string title,
                                      double width, double height) {
  WindowSpec spec;
  spec.label = std::move(label);
  spec.url = std::move(url);
  spec.title = std::move(title);
  spec.width = width;
  spec.height = height;
  spec.x = -32000;
  spec.y = -32000;
  spec.resizable = false;
  spec.visible = true;
  spec.transparent = true;
  spec.decorations = false;
  spec.shadow = false;
  spec.always_on_top = true;
  spec.focus = false;
  spec.skip_taskbar = true;
  spec.level = WindowLevel::StatusBar;
  spec.click_through = true;
  return spec;
}

// Window state as the platform knows it.
struct WindowInfo {
  std::string label;
  Rect rect;  // physical pixels
  bool visible = false;
  bool focused = false;
  bool minimized = false;
  bool maximized = false;
  WindowLevel level = WindowLevel::Normal;
  bool click_through = false;
  double scale = 1.0;
};

// Something that happened to a window; delivered on the main thread.
enum class WindowEventKind { CloseRequested, Destroyed, Resized, Moved, Focused, Unfocused };
struct WindowEvent {
  WindowEventKind kind;
  std::string label;
  Rect rect;  // for Resized / Moved
};

// Native file drag over a window; positions in logical points inside the window.
enum class DragKind { Enter, Over, Drop, Leave };
struct DragEvent {
  DragKind kind;
  std::string label;
  std::vector<std::string> paths;
  Point position;
};

// A window of another process as the window probes see it (physical pixels).
struct OnscreenWindow {
  Rect bounds;
  int layer = 0;
  double alpha = 1.0;
  long pid = 0;
  std::string owner;
};

// The notch (safe-area) geometry of the main screen, in logical points.
struct NotchGeometry {
  double width = 0;
  double height = 0;
};

// An RGBA image, rows from the top, 4 bytes a pixel (window and tray icons).
struct IconImage {
  std::vector<uint8_t> rgba;
  int width = 0;
  int height = 0;
};

// Tray menu item.
struct TrayItem {
  std::string id;
  std::string text;
  bool enabled = true;
  bool separator = false;
  bool check = false;  // a check item, which shows `checked`
  bool checked = false;
};

// Native message dialog.
enum class DialogButtons { Ok, OkCancel, YesNo };
enum class DialogKind { Info, Warning, Error };
struct MessageSpec {
  std::string title;
  std::string text;
  DialogKind kind = DialogKind::Info;
  DialogButtons buttons = DialogButtons::Ok;
  std::string ok_label;      // empty: the platform's own
  std::string cancel_label;  // empty: the platform's own
};
// The button the user pressed: "Ok", "Cancel", "Yes", "No".
using DialogAnswer = std::string;

struct FileDialogSpec {
  std::string title;
  bool folder = false;  // pick folders instead of files
  bool multiple = true;
  std::vector<std::pair<std::string, std::vector<std::string>>> filters;  // name, extensions
  bool save = false;
  std::string default_name;
};

}  // namespace tidemark::platform
