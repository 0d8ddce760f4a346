// HTTPS requests for the updater over libcurl: HTTPS only (redirects included), the proxy from
// the environment (https_proxy, no_proxy, ...), a connect timeout, a total timeout, and a stall
// limit for downloads.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "common/result.h"

namespace tidemark::updater {

struct HttpOptions {
  std::chrono::milliseconds connect_timeout{15'000};
  // Whole request, for the manifest.
  std::chrono::milliseconds total_timeout{30'000};
  // Whole request, for a download (slow links need long); a download that receives nothing for
  // the stall limit fails sooner.
  std::chrono::milliseconds download_timeout{60 * 60'000};
  std::chrono::milliseconds stall_timeout{60'000};
  // CA bundle to trust instead of the system's (tests).
  std::string ca_bundle;
  // Largest manifest accepted.
  size_t max_body = 1 << 20;
};

// What went wrong with a request, for the caller's message.
struct HttpError {
  enum class Kind { Network, Status, TooLarge, File } kind = Kind::Network;
  long status = 0;     // the HTTP status when kind is Status
  std::string detail;  // libcurl's description or the file error
};

template <typename T>
using HttpResult = std::expected<T, HttpError>;

// GETs `url` and answers the body of a 2xx answer.
HttpResult<std::string> http_get(const std::string& url, const HttpOptions& options);

// Receives each chunk's length and, when the answer told it, the total length.
using ChunkFn = std::function<void(size_t chunk, std::optional<uint64_t> total)>;

// GETs `url` into `file` (created or truncated), calling `on_chunk` for each chunk.
HttpResult<uint64_t> http_download(const std::string& url, const std::filesystem::path& file,
                                   const HttpOptions& options, const ChunkFn& on_chunk);

}  // namespace tidemark::updater
