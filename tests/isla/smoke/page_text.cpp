// Smoke-test helper: prints the text a window's page shows, as the desktop's accessibility bus
// (AT-SPI) reads it from WebKit, one accessible object a line. Usage: isla_page_text TITLE
// Exits 1 when no window of that title is found, 2 without an accessibility bus.
#include <atspi/atspi.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

struct Unref {
  void operator()(void* p) const {
    if (p) g_object_unref(p);
  }
};
struct Free {
  void operator()(gchar* p) const { g_free(p); }
};
using Obj = std::unique_ptr<AtspiAccessible, Unref>;
using Text = std::unique_ptr<gchar, Free>;

// Bounds the recursion: children at depth 61 are neither printed nor counted.
constexpr int kMaxDepth = 60;
constexpr int kMaxNodes = 20000;

std::string name_of(AtspiAccessible* a) {
  Text n(atspi_accessible_get_name(a, nullptr));
  return n ? std::string(n.get()) : std::string();
}

// Prints an object's own text before its children's, depth first. nodes is shared by the whole
// walk, so kMaxNodes limits the window and not one branch; past it the rest is dropped and the
// program still exits 0.
void print_texts(AtspiAccessible* a, int depth, int& nodes) {
  if (depth > kMaxDepth || ++nodes > kMaxNodes) return;
  if (std::unique_ptr<AtspiText, Unref> t{atspi_accessible_get_text_iface(a)}) {
    const gint n = atspi_text_get_character_count(t.get(), nullptr);
    // An empty text, or a count of -1 after an error, leaves s null and nothing is fetched.
    Text s(n > 0 ? atspi_text_get_text(t.get(), 0, n, nullptr) : nullptr);
    if (s && *s) std::printf("%s\n", s.get());
  }
  const gint count = atspi_accessible_get_child_count(a, nullptr);
  for (gint i = 0; i < count; ++i) {
    Obj c(atspi_accessible_get_child_at_index(a, i, nullptr));
    if (c) print_texts(c.get(), depth + 1, nodes);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: isla_page_text TITLE\n");
    return 64;
  }
  const std::string title = argv[1];
  // An already initialised library answers 1, so only a negative value counts as failure.
  if (atspi_init() < 0) return 2;
  atspi_set_timeout(3000, 3000);
  Obj desktop(atspi_get_desktop(0));
  if (!desktop) return 2;
  bool found = false;
  const gint apps = atspi_accessible_get_child_count(desktop.get(), nullptr);
  for (gint i = 0; i < apps; ++i) {
    Obj app(atspi_accessible_get_child_at_index(desktop.get(), i, nullptr));
    if (!app) continue;
    const gint windows = atspi_accessible_get_child_count(app.get(), nullptr);
    for (gint j = 0; j < windows; ++j) {
      Obj win(atspi_accessible_get_child_at_index(app.get(), j, nullptr));
      // Titles must match exactly. The search goes on after a match, so each window of that title
      // is printed, with a node count of its own.
      if (!win || name_of(win.get()) != title) continue;
      found = true;
      int nodes = 0;
      print_texts(win.get(), 0, nodes);
    }
  }
  return found ? 0 : 1;
}
