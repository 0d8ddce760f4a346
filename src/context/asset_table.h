// The page table: the program's front-end files, each stored brotli-compressed under its key
// ("/index.html", "/scenes/aurora.html", ...). Generated at build time from ui/; nothing is read
// from disk at run time. Pages are decompressed one at a time, when asked for.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace tidemark::context {

struct AssetEntry {
  std::string_view key;       // begins with "/"
  const unsigned char* data;  // compressed bytes (program data, never copied)
  size_t size;                // compressed length
  size_t raw_size;            // length once decompressed
  std::string_view bytes() const { return {reinterpret_cast<const char*>(data), size}; }
};

// The generated table of the pages under ui/, in stored order (sorted by key).
std::span<const AssetEntry> embedded_pages();

// Decompresses one stored entry; an error text when the stored bytes are not a whole, valid
// brotli stream of the recorded length.
Result<std::string> decompress(const AssetEntry& entry);

class AssetTable {
 public:
  AssetTable() = default;
  // A table over `entries` (kept by reference: they must outlive the table).
  explicit AssetTable(std::span<const AssetEntry> entries);
  // The table of the pages compiled into the program.
  static AssetTable embedded();

  // The entry stored under exactly `key`, or null.
  const AssetEntry* find(std::string_view key) const;
  // Every entry, in stored order, with its bytes as stored.
  std::span<const AssetEntry> list() const { return entries_; }
  size_t size() const { return entries_.size(); }

  // The page's bytes decompressed into a new buffer; none for an absent key or a page that does
  // not decompress (callers that must tell the two apart use find() and decompress()).
  std::optional<std::string> get(std::string_view key) const;

  // Content-security hashes for a page: none, as the program applies no content security policy.
  std::vector<std::string> csp_hashes(std::string_view key) const;

  // The asset provider's set-up hook: nothing to do.
  void on_setup() const {}

 private:
  std::span<const AssetEntry> entries_;
  std::vector<unsigned> by_key_;  // indices of entries_, sorted by key
};

}  // namespace tidemark::context
