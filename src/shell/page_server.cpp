/*
 * Answers a page request from an asset table: finds the entry for the path, decompresses it and
 * picks the content type by extension. A missing or unreadable entry also gives a full response,
 * with an error status and a short plain text.
 */
#include "shell/page_server.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include "common/log.h"

namespace tidemark::shell {
namespace {

// Extensions stand in lower case and without the dot, as the lookup lowers the path's extension
// before comparing. The row count is written out, so a new row needs a higher count to compile.
constexpr std::array<std::pair<std::string_view, std::string_view>, 22> kTypes{{
    {"html", "text/html; charset=utf-8"},
    {"htm", "text/html; charset=utf-8"},
    {"js", "text/javascript; charset=utf-8"},
    {"mjs", "text/javascript; charset=utf-8"},
    {"css", "text/css; charset=utf-8"},
    {"json", "application/json"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"ico", "image/x-icon"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},
    {"otf", "font/otf"},
    {"txt", "text/plain; charset=utf-8"},
    {"mp3", "audio/mpeg"},
    {"ogg", "audio/ogg"},
    {"wav", "audio/wav"},
    {"mp4", "video/mp4"},
}};

// The lambda takes an unsigned char because std::tolower is undefined for the negative values that
// bytes above 0x7F have where char is signed.
std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

std::string content_type_for(std::string_view path) {
  size_t slash = path.rfind('/');
  // Only the last segment is searched for a dot, so `/v1.2/readme` counts as having no extension.
  // Of several dots the last decides: `app.min.JS` gives `js`.
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    std::string ext = lower(name.substr(dot + 1));
    for (const auto& [e, type] : kTypes) {
      if (e == ext) return std::string(type);
    }
  }
  return "application/octet-stream";
}

platform::PageResponse serve_page(const context::AssetTable& table, std::string_view path) {
  const context::AssetEntry* entry = table.find(path);
  if (entry == nullptr) {
    return {404, "text/plain; charset=utf-8", "not found"};
  }
  auto bytes = context::decompress(*entry);
  if (!bytes) {
    log::error("tidemark: cannot serve " + std::string(path) + ": " + bytes.error());
    return {500, "text/plain; charset=utf-8", "internal error"};
  }
  return {200, content_type_for(path), std::move(*bytes)};
}

}  // namespace tidemark::shell
