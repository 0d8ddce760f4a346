/*
 * Ties the Dock to its watcher and guards the icon cache, whose methods each hold icon_mutex_ just
 * for one lookup, store or count.
 */
#include "dock/dock.h"

#include "dock/watcher.h"

namespace tidemark::dock {

Dock::Dock(core::App& a) : app(a), watcher_(std::make_unique<DockWatcher>(*this)) {}

// Defined here, where DockWatcher is a complete type, as unique_ptr needs to delete it.
Dock::~Dock() = default;

std::optional<std::string> Dock::cached_icon(const std::string& cache_key) {
  std::lock_guard lock(icon_mutex_);
  auto it = icons_.find(cache_key);
  if (it == icons_.end()) return std::nullopt;
  return it->second;
}

void Dock::store_icon(const std::string& cache_key, std::string data_url) {
  std::lock_guard lock(icon_mutex_);
  icons_[cache_key] = std::move(data_url);
}

size_t Dock::icon_count() {
  std::lock_guard lock(icon_mutex_);
  return icons_.size();
}

}  // namespace tidemark::dock
