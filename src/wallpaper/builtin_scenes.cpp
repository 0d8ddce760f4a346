/*
 * Turns a fixed table of scenes into library items and renews their names in an existing library.
 * An item stores its name in the language current when it was built, so refresh_builtin_items has
 * to run again after a language change. The two sides are matched by id.
 */
#include "wallpaper/builtin_scenes.h"

#include "core/language.h"

namespace tidemark::wallpaper {
namespace {

struct SceneRow {
  const char* id;
  const char* file;
  const char* en;
  const char* es;
  const char* fr;
  const char* accent;
};

// Row order is the order builtin_items returns. Changing an id cuts the tie to items already in a
// library, whose names would then no longer be renewed.
constexpr SceneRow kScenes[] = {
    {"builtin-sakura", "sakura.html", "Sakura at sunset", "Sakura al atardecer",
     "Sakura au coucher du soleil",
     "linear-gradient(180deg,#1d2766 0%,#4b47a6 30%,#c46fa8 58%,#ff9e8a 80%,#ffd49a 100%)"},
    {"builtin-ciudad", "ciudad.html", "City at night", "Ciudad de noche", "Ville de nuit",
     "linear-gradient(180deg,#04061a 0%,#101848 45%,#33296b 80%,#6b3a78 100%)"},
    {"builtin-espada", "espada.html", "Sword hill", "La colina de la espada",
     "La colline de l'épée",
     "linear-gradient(180deg,#2a6fd0 0%,#79bff0 45%,#dff3ff 60%,#56ad5d 70%,#3d9150 100%)"},
    {"builtin-aurora", "aurora.html", "Northern lights", "Aurora boreal", "Aurore boréale",
     "linear-gradient(160deg,#04111f 0%,#0b3b4a 45%,#2fd3a0 70%,#7b5cff 100%)"},
    {"builtin-seda", "seda.html", "Liquid silk", "Seda líquida", "Soie liquide",
     "linear-gradient(135deg,#1a0b2e 0%,#5b2a86 40%,#ff6aa2 75%,#ffc48a 100%)"},
    {"builtin-estrellas", "estrellas.html", "Star voyage", "Viaje estelar", "Voyage stellaire",
     "radial-gradient(circle at 50% 50%,#2b3a8a 0%,#0a0f2c 45%,#000 100%)"},
};

}  // namespace

core::Item builtin_item(std::string id, std::string name, const std::string& file,
                        std::string accent) {
  core::Item item;
  item.id = std::move(id);
  item.name = std::move(name);
  item.kind = "scene";
  // The path is relative: "seda.html" becomes "scenes/seda.html".
  item.src = "scenes/" + file;
  item.builtin = true;
  item.accent = std::move(accent);
  return item;
}

std::vector<core::Item> builtin_items() {
  std::vector<core::Item> out;
  out.reserve(std::size(kScenes));
  for (const auto& row : kScenes) {
    out.push_back(builtin_item(row.id, core::L(row.en, row.es, row.fr), row.file, row.accent));
  }
  return out;
}

void refresh_builtin_items(std::vector<core::Item>& library) {
  auto table = builtin_items();
  for (auto& item : library) {
    // Items not marked built-in keep their names, even if an id happens to match.
    if (!item.builtin) continue;
    for (const auto& row : table) {
      if (row.id == item.id) {
        // Only the name is replaced; the item's other fields and its place in the library stay. A
        // built-in item whose id is not in the table is left as it is.
        item.name = row.name;
        break;
      }
    }
  }
}

}  // namespace tidemark::wallpaper
