// The loopback asset server: how pages load local files of the data folder (library media,
// thumbnails, scene folders). WebKitGTK's media player does not play <video> from a custom
// scheme, so local files travel over HTTP on 127.0.0.1 instead:
//   http://127.0.0.1:<port>/<token>/<path segments, each percent-encoded>
// The port is ephemeral and the token random per process, so only our pages know the addresses.
// An imported scene gets an address of its own that reaches only its own folder:
//   http://127.0.0.1:<port>/scene/<mac>/<the folder as one encoded segment>/<path in the folder>
// where <mac> is HMAC-SHA256(scene key, folder) in hexadecimal; the scene key is random per
// process and known only to the program's pages, so a scene cannot make an address for any other
// folder (its relative addresses that climb out change the folder segment, which no longer
// matches the mac). A scene page stored alone (no folder of its own) reaches only itself:
//   http://127.0.0.1:<port>/scene/<mac>/<the page as one encoded segment>
// with <mac> = HMAC-SHA256(scene key, page); its relative addresses then lose the page segment
// and match no mac. Scene folders and pages lie below the "library" folder of the root, never
// the library folder itself.
// Only GET and HEAD, only regular files inside the scope folder after resolving "..",
// percent-escapes, opened beneath the folder without following any symbolic link; Range
// requests answer 206 (or 416). A request head must arrive whole within a deadline, and when all
// connections are taken the one that has waited longest for its head makes room, so a client
// that trickles bytes never keeps the program's own pages out. Runs on its own threads.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "common/result.h"

namespace tidemark::shell {

struct AssetServerOptions {
  // Only files inside this folder are served (the data folder).
  std::filesystem::path root;
  // The page origin allowed to read responses from scripts.
  std::string allowed_origin = "tidemark://localhost";
  // Empty: a random token.
  std::string token;
  // Empty: a random scene key.
  std::string scene_key;
  // Connections beyond this many make room by closing one that waits for a request head, or are
  // closed at once.
  size_t max_connections = 64;
  // The whole request head must arrive within this time from its first byte.
  std::chrono::milliseconds head_deadline{10000};
  // A kept-alive connection waits this long for the next request.
  std::chrono::milliseconds idle_timeout{30000};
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
  // The file asked for: absolute and lexically normal, and the same below the scope root.
  std::filesystem::path file;
  std::filesystem::path relative;
  bool scene = false;  // asked through a scene's own address
};
// Resolves a request target ("/<token>/<segments>?query", or a scene's address) against the
// token, the scene key and the scope root. Lexical only: the file system is not touched.
Resolved resolve_target(std::string_view target, std::string_view token,
                        const std::filesystem::path& root, std::string_view scene_key = {});

// An open file descriptor, closed with its owner.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(int fd) : fd_(fd) {}
  FileHandle(FileHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileHandle& operator=(FileHandle&& other) noexcept;
  ~FileHandle();
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Opens the regular file `relative` beneath `root`, one component at a time from the root's own
// descriptor, following no symbolic link and no "..": what is opened is always inside the root,
// whatever is renamed or linked meanwhile. Answers the file, or 403 (a link on the way) or 404.
struct OpenedFile {
  int status = 200;
  FileHandle file;
  uint64_t size = 0;
};
OpenedFile open_beneath(const std::filesystem::path& root, const std::filesystem::path& relative);

// HMAC-SHA256 of `text` under `key`, in lower-case hexadecimal: the mac of a scene address.
std::string scene_mac(std::string_view key, std::string_view text);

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
  // "http://127.0.0.1:<port>/scene": scene addresses start here.
  std::string scene_base() const;
  const std::string& scene_key() const { return options_.scene_key; }

  // Stops accepting, closes open connections and joins every thread. Idempotent.
  void stop();

 private:
  struct Connection {
    int fd = -1;
    std::thread thread;
    std::atomic<bool> done{false};
    // When the connection began to wait for a request head (steady clock, milliseconds), 0 while
    // it is busy answering; `partial` once part of the head is there.
    std::atomic<int64_t> waiting_since{0};
    std::atomic<bool> partial{false};
    bool evicted = false;  // under mutex_
  };

  explicit AssetServer(AssetServerOptions options) : options_(std::move(options)) {}
  void accept_loop();
  void serve_connection(Connection& connection);
  void reap_finished();
  // Under mutex_: closes the connection that has waited longest for its head (partial heads
  // first). False when every connection is busy answering.
  bool evict_one();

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
