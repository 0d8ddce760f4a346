// Serves the program's pages from the page table to the web views' custom scheme.
#pragma once

#include <string>
#include <string_view>

#include "context/asset_table.h"
#include "platform/shell.h"

namespace tidemark::shell {

// The content type for a page key, by its extension ("text/html; charset=utf-8", ...);
// "application/octet-stream" for an unknown one.
std::string content_type_for(std::string_view path);

// Answers one request of the page scheme: `path` begins with "/" and carries no query.
// 200 with the decompressed page; 404 for a key not in the table; 500 (and an error line on
// standard error) for a stored page that does not decompress.
platform::PageResponse serve_page(const context::AssetTable& table, std::string_view path);

}  // namespace tidemark::shell
