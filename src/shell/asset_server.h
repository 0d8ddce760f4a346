// The loopback asset server: how pages load local files of the data folder (library media,
// thumbnails, scene folders). WebKitGTK's media player does not play <video> from a custom
// scheme, so local files travel over HTTP on 127.0.0.1 instead:
//   http://127.0.0.1:<port>/<token>/<path segments, each percent-encoded>
// The port is ephemeral and the token random per process, so only our pages know the addresses.
// Only GET and HEAD, only regular files inside the scope folder after resolving "..",
// percent-escapes and symlinks; Range requests answer 206 (or 416). Runs on its own threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "common/result.h"

namespace tidemark::shell {

struct AssetServerOptions {
  // Only files inside this folder are served (the data folder).
  std::filesystem::path root;
  // The page origin allowed to read responses from scripts.
  std::string allowed_origin = "tidemark://localhost";
  // Empty: a random token.
  std::string token;
  // Connections beyond this many are closed at once.
  size_t max_connections = 64;
};

// The content type for a file name by its extension; "application/octet-stream" when unknown.
std::string asset_content_type(std::string_view name);

// One byte range of a file of `size` bytes asked by a Range header value.
struct ByteRange {
  uint64_t first = 0;
  uint64_t last = 0;  // inclusive
};
enum class RangeAnswer { Whole, Partial, Unsatisfiable };
// Reads a Range header value against a file size. A value that does not parse, or asks for
// several ranges, answers Whole (the whole file is sent, as HTTP allows).
RangeAnswer read_range(std::string_view header, uint64_t size, ByteRange& range);

// Where a request target leads: the file to serve or the HTTP status that refuses it.
struct Resolved {
  int status = 200;  // 200, 400, 403 or 404
  std::filesystem::path file;
};
// Resolves a request target ("/<token>/<segments>?query") against the token and the scope root.
// Touches the file system only to resolve symlinks of paths that are lexically inside the root.
Resolved resolve_target(std::string_view target, std::string_view token,
                        const std::filesystem::path& root);

class AssetServer {
 public:
  // Binds 127.0.0.1 on an ephemeral port and starts serving.
  static Result<std::unique_ptr<AssetServer>> start(AssetServerOptions options);
  ~AssetServer();
  AssetServer(const AssetServer&) = delete;
  AssetServer& operator=(const AssetServer&) = delete;

  uint16_t port() const { return port_; }
  const std::string& token() const { return options_.token; }
  // "http://127.0.0.1:<port>/<token>"
  std::string base_url() const;

  // Stops accepting, closes open connections and joins every thread. Idempotent.
  void stop();

 private:
  struct Connection {
    int fd = -1;
    std::thread thread;
    std::atomic<bool> done{false};
  };

  explicit AssetServer(AssetServerOptions options) : options_(std::move(options)) {}
  void accept_loop();
  void serve_connection(Connection& connection);
  void reap_finished();

  AssetServerOptions options_;
  int listen_fd_ = -1;
  int wake_fd_ = -1;  // eventfd that wakes the accept loop to stop
  uint16_t port_ = 0;
  std::thread acceptor_;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::list<Connection> connections_;
};

// A random token of `bytes` bytes as lower-case hexadecimal (from the system's random source).
std::string random_hex(size_t bytes);

}  // namespace tidemark::shell
