// The six scenes that come with the program, first in every library, named in the interface
// language.
#pragma once

#include <string>
#include <vector>

#include "core/item.h"

namespace tidemark::wallpaper {

// One built-in item: kind "scene", src "scenes/" + file, builtin, no thumbnail, added and size 0.
core::Item builtin_item(std::string id, std::string name, const std::string& file,
                        std::string accent);

// The six built-in items in table order, named in the current interface language.
std::vector<core::Item> builtin_items();

// Re-names the built-in items of `library` to the current language; imported items and built-in
// items unknown to the table keep their names. The caller holds the state's lock.
void refresh_builtin_items(std::vector<core::Item>& library);

}  // namespace tidemark::wallpaper
