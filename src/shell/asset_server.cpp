/*
 * Serves files from one folder over HTTP on 127.0.0.1. An acceptor thread polls the listening
 * socket and gives each connection its own thread, which reads a request head, resolves the target
 * to a path by text alone, opens that path component by component and sends the answer. The
 * lexical step and the opening step each check the bounds of the folder by themselves. The
 * connection list is shared under a mutex, while atomics in each connection tell the acceptor what
 * its thread is doing. A socket served by a thread is closed only after that thread has been
 * joined.
 */
#include "shell/asset_server.h"

#include <system_error>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <map>
#include <vector>

#include <sodium.h>

#include "common/log.h"

namespace tidemark::shell {
namespace fs = std::filesystem;

namespace {

// Bounds what a client can make a connection hold: a head that ends past this offset, or has no
// end within it, gets 431.
constexpr size_t kMaxHeaderBytes = 16 * 1024;
// Size of the per-connection buffer and the most one pread() asks for. With full reads a 600 KiB
// file goes out as 256, 256 and 88 KiB.
constexpr size_t kChunk = 256 * 1024;
// Applies to each blocked send(), not to a whole response, so a slow but steady reader may take
// longer while one that stops reading loses its connection.
constexpr int kSendTimeoutSeconds = 30;

// Deadlines use the steady clock because a change of the wall clock must neither expire nor extend
// them.
int64_t steady_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string lower(std::string_view s) {
  std::string out(s);
  // Without the cast, a byte above 127 could reach std::tolower as a negative number, for which
  // its behaviour is undefined.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The result points into the caller's text, which must outlive it. A text of blanks alone gives an
// empty view.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decodes `s`; nothing on a broken escape or an encoded NUL.
std::optional<std::string> percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out.push_back(s[i]);
      continue;
    }
    // Both digits must be present: `%4` has size 2, so i + 2 reaches the size and it is refused,
    // while `%41` gives `A`.
    if (i + 2 >= s.size()) return std::nullopt;
    int hi = hex_value(s[i + 1]), lo = hex_value(s[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    char c = static_cast<char>(hi * 16 + lo);
    // A NUL would end the path at c_str(), so the name opened would be shorter than the name that
    // was checked.
    if (c == '\0') return std::nullopt;
    out.push_back(c);
    // Skips the two digits, and the loop's own step skips the percent sign. Decoding happens once,
    // so `%2541` gives `%41` and not `A`.
    i += 2;
  }
  return out;
}

// The folder of the data folder that holds every imported scene.
constexpr const char* kSceneLibrary = "library";

// Differences are gathered over the whole length and tested once at the end, so the time does not
// show where the first one lies. Only a different length returns early.
bool constant_time_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// `/data/` iterates as `/`, `data` and an empty component, and that empty one would match no
// folder name in strictly_inside(). The root path `/` is left alone.
fs::path without_trailing_slash(fs::path p) {
  if (!p.has_filename() && p.has_parent_path() && p != p.root_path()) p = p.parent_path();
  return p;
}

// True when `p` lies strictly below `root` (both absolute and normal).
bool strictly_inside(const fs::path& p, const fs::path& root) {
  auto r = root.begin(), re = root.end();
  auto q = p.begin(), qe = p.end();
  // Compares whole components rather than characters, so `/data2/a` is not inside `/data`.
  for (; r != re; ++r, ++q) {
    if (q == qe || *q != *r) return false;
  }
  // Something must be left of `p` after the root's components; equal paths give false.
  return q != qe;
}

// Takes decimal digits alone, with no sign or blank. Empty text sets `good` to false and returns
// 0.
uint64_t parse_number(std::string_view s, bool& good) {
  uint64_t v = 0;
  good = !s.empty();
  for (char c : s) {
    if (c < '0' || c > '9') {
      good = false;
      return 0;
    }
    uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tested before multiplying, since v * 10 + digit fits exactly when v is at most (UINT64_MAX -
    // digit) / 10. Once at the maximum, v stays there for further digits, so a huge number never
    // wraps to a small position.
    v = v > (UINT64_MAX - digit) / 10 ? UINT64_MAX : v * 10 + digit;  // saturates
  }
  return v;
}

// The phrase is used in the status line and as the body of an error answer. A status without a
// case here goes out as `Error`.
const char* reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 206:
      return "Partial Content";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 416:
      return "Range Not Satisfiable";
    case 431:
      return "Request Header Fields Too Large";
    default:
      return "Error";
  }
}

// send() may take only part of the data, so the rest is offered again. After false an unknown part
// may have gone out, and callers must end the connection.
bool send_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE; otherwise SIGPIPE would by
    // default end the whole process.
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

struct Request {
  std::string method;
  std::string target;
  std::string version;
  std::map<std::string, std::string> headers;  // lower-case names
};

// Expects the head without its closing blank line, so the last header runs to the end of the text.
// A malformed line gives nothing, which the caller answers with 400.
std::optional<Request> parse_request(std::string_view head) {
  Request req;
  auto line_end = head.find("\r\n");
  std::string_view line = head.substr(0, line_end);
  auto sp1 = line.find(' ');
  // Searching from the end keeps a target with blanks whole: `GET /a b HTTP/1.1` gives `/a b`.
  // With a single space sp2 equals sp1 and the line is refused.
  auto sp2 = line.rfind(' ');
  if (sp1 == std::string_view::npos || sp2 == sp1) return std::nullopt;
  req.method = std::string(line.substr(0, sp1));
  req.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
  req.version = std::string(line.substr(sp2 + 1));
  if (!req.version.starts_with("HTTP/1.")) return std::nullopt;
  size_t pos = line_end == std::string_view::npos ? head.size() : line_end + 2;
  while (pos < head.size()) {
    auto end = head.find("\r\n", pos);
    if (end == std::string_view::npos) end = head.size();
    std::string_view h = head.substr(pos, end - pos);
    // For the last line this lands two past the end of `head`, which ends the loop.
    pos = end + 2;
    if (h.empty()) break;
    auto colon = h.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    // A repeated header replaces the earlier value.
    req.headers[lower(trim(h.substr(0, colon)))] = std::string(trim(h.substr(colon + 1)));
  }
  return req;
}

}  // namespace

// Two digits per byte, so 16 bytes give 32 characters. getrandom() may return fewer bytes than
// asked or be interrupted, hence the loop.
std::string random_hex(size_t bytes) {
  std::vector<unsigned char> buf(bytes);
  size_t got = 0;
  while (got < bytes) {
    ssize_t n = ::getrandom(buf.data() + got, bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // The kernel's random source is always there on the systems we run on; never fall back to
      // a guessable value.
      log::error("getrandom failed");
      std::abort();
    }
    got += static_cast<size_t>(n);
  }
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(bytes * 2);
  for (unsigned char b : buf) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

std::string asset_content_type(std::string_view name) {
  static const std::map<std::string, std::string, std::less<>> types = {
      {"mp4", "video/mp4"},
      {"m4v", "video/x-m4v"},
      {"mov", "video/quicktime"},
      {"webm", "video/webm"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"png", "image/png"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"svg", "image/svg+xml"},
      {"html", "text/html; charset=utf-8"},
      {"htm", "text/html; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"},
      {"json", "application/json"},
  };
  // Folders are cut off first, so the dot in `v1.2/readme` is not taken for the start of an
  // extension.
  auto slash = name.rfind('/');
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  auto it = types.find(lower(name.substr(dot + 1)));
  return it == types.end() ? "application/octet-stream" : it->second;
}

// `range` is written only when the answer is Partial; otherwise the caller's values stand, and
// serve_connection() relies on them to send the whole file.
RangeAnswer read_range(std::string_view header, uint64_t size, ByteRange& range) {
  header = trim(header);
  if (!header.starts_with("bytes=")) return RangeAnswer::Whole;
  std::string_view spec = trim(header.substr(6));
  if (spec.find(',') != std::string_view::npos) return RangeAnswer::Whole;
  auto dash = spec.find('-');
  if (dash == std::string_view::npos) return RangeAnswer::Whole;
  std::string_view a = trim(spec.substr(0, dash)), b = trim(spec.substr(dash + 1));
  bool good_a = false, good_b = false;
  if (a.empty()) {
    // Suffix range: the last n bytes.
    uint64_t n = parse_number(b, good_b);
    if (!good_b) return RangeAnswer::Whole;
    // No byte is named by a suffix of zero or by any suffix of an empty file. The test also keeps
    // size - 1 below from wrapping.
    if (n == 0 || size == 0) return RangeAnswer::Unsatisfiable;
    // With 1000 bytes, `bytes=-200` gives 800 to 999, and `bytes=-5000` gives 0 to 999, still
    // answered as Partial.
    range.first = n >= size ? 0 : size - n;
    range.last = size - 1;
    return RangeAnswer::Partial;
  }
  uint64_t first = parse_number(a, good_a);
  if (!good_a) return RangeAnswer::Whole;
  // An open end such as `500-` keeps this maximum until it is cut to the last byte below.
  uint64_t last = UINT64_MAX;
  if (!b.empty()) {
    last = parse_number(b, good_b);
    if (!good_b || last < first) return RangeAnswer::Whole;
  }
  // For an empty file this holds for every `first`, so size - 1 is not reached with size 0. With
  // 1000 bytes, `900-2000` passes and becomes 900 to 999.
  if (first >= size) return RangeAnswer::Unsatisfiable;
  range.first = first;
  range.last = std::min(last, size - 1);
  return RangeAnswer::Partial;
}

Resolved resolve_target(std::string_view target, std::string_view token, const fs::path& root,
                        std::string_view scene_key) {
  // Cut before decoding, so an encoded `%3F` or `%23` stays part of the file name.
  auto cut = target.find_first_of("?#");
  if (cut != std::string_view::npos) target = target.substr(0, cut);
  if (!target.starts_with('/')) return {400, {}};
  target.remove_prefix(1);
  auto slash = target.find('/');
  if (slash == std::string_view::npos) return {404, {}};
  std::string_view first = target.substr(0, slash);
  std::string_view rest = target.substr(slash + 1);

  fs::path scope = without_trailing_slash(root.lexically_normal());
  if (scope.empty() || !scope.is_absolute()) return {403, {}};
  fs::path asked;
  bool scene = false;
  // With an empty scene key the word `scene` has no special meaning and is compared with the token
  // like any other first segment.
  if (first == "scene" && !scene_key.empty()) {
    // /scene/<mac>/<folder>/<path in the folder>, or /scene/<mac>/<page> for a page alone.
    auto mac_end = rest.find('/');
    if (mac_end == std::string_view::npos) return {404, {}};
    std::string_view mac = rest.substr(0, mac_end);
    rest.remove_prefix(mac_end + 1);
    // The folder's own slashes are encoded as `%2F`, so the next plain slash ends it. Without one,
    // folder_end is npos and substr() takes all the rest: the page alone.
    auto folder_end = rest.find('/');
    auto reach = percent_decode(rest.substr(0, folder_end));
    if (!reach) return {400, {}};
    // The mac covers the decoded text as it was sent, before normalising, so the maker of an
    // address must use the same spelling of the path.
    if (!constant_time_equal(mac, scene_mac(scene_key, *reach))) return {404, {}};
    // Scenes live below the library folder, each in a folder of its own (or, imported before
    // they got one, as a page alone); the library folder itself is no scene's folder.
    fs::path scenes = scope / kSceneLibrary;
    fs::path base = without_trailing_slash(fs::path(*reach).lexically_normal());
    if (!base.is_absolute() || !strictly_inside(base, scenes)) return {403, {}};
    if (folder_end == std::string_view::npos) {
      asked = base;
    } else {
      auto inner = percent_decode(rest.substr(folder_end + 1));
      if (!inner) return {400, {}};
      // relative_path() drops a leading slash, since joining an absolute path would discard
      // `base`. With base `/d/library/s1`, `../s2/a.png` becomes `/d/library/s2/a.png` and is
      // refused below.
      asked = (base / fs::path(*inner).relative_path()).lexically_normal();
      if (!strictly_inside(asked, base)) return {403, {}};
    }
    scene = true;
  } else {
    if (!constant_time_equal(first, token)) return {404, {}};
    auto decoded = percent_decode(rest);
    if (!decoded) return {400, {}};
    // After the token comes the file's absolute path without its first slash: `d/a%20b.png` means
    // `/d/a b.png`. Normalising must follow decoding, because `%2e%2e` turns into `..` only then.
    asked = fs::path("/" + *decoded).lexically_normal();
  }
  // Both forms of address meet here. Lying below `scope` is also what keeps `..` out of the
  // relative path made next.
  if (!strictly_inside(asked, scope)) return {403, {}};
  Resolved out{200, asked, asked.lexically_relative(scope), scene};
  if (!asked.has_filename()) out.status = 404;  // a folder is no file
  return out;
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  // Without this check a handle assigned to itself would close the descriptor and then lose it.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FileHandle::~FileHandle() {
  if (fd_ >= 0) ::close(fd_);
}

OpenedFile open_beneath(const fs::path& root, const fs::path& relative) {
  OpenedFile out;
  std::vector<std::string> parts;
  for (const auto& part : relative) {
    std::string p = part.string();
    // Checked before anything is opened, whatever the caller did: openat() would follow `..` out
    // of the folder, and a trailing slash shows up as an empty component.
    if (p.empty() || p == "." || p == ".." || p.find('/') != std::string::npos) {
      out.status = 403;
      return out;
    }
    parts.push_back(std::move(p));
  }
  if (parts.empty()) {
    out.status = 404;
    return out;
  }
  // The root is opened as given, even if it is a link; links are refused from the first component
  // below it. O_PATH is enough for a starting point of openat().
  FileHandle dir(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!dir) {
    out.status = 404;
    return out;
  }
  // A link where a folder or the file should be is refused as such; anything else missing is 404.
  auto refused = [&](const std::string& name) {
    struct stat st {};
    bool link =
        ::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
    out.status = link ? 403 : 404;
    // `out` is captured by reference and holds a move-only FileHandle, so the move must be
    // explicit.
    return std::move(out);
  };
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    int next = ::openat(dir.get(), parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) return refused(parts[i]);
    // Closes the parent only after the child was opened from it. Later steps start from this
    // descriptor, so renaming a folder cannot lead them elsewhere.
    dir = FileHandle(next);
  }
  // O_NONBLOCK: a FIFO put in the file's place must not hold the thread in open().
  int fd = ::openat(dir.get(), parts.back().c_str(),
                    O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return refused(parts.back());
  FileHandle file(fd);
  struct stat st {};
  // Asked of the open descriptor, so type and size belong to the very file that will be read. A
  // folder or FIFO that opened above is turned away here.
  if (::fstat(file.get(), &st) < 0 || !S_ISREG(st.st_mode)) {
    out.status = 404;
    return out;
  }
  out.file = std::move(file);
  out.size = static_cast<uint64_t>(st.st_size);
  return out;
}

std::string scene_mac(std::string_view key, std::string_view text) {
  // C++ guards a local static, so sodium_init() runs once even when several connection threads
  // arrive together.
  [[maybe_unused]] static const int ready = sodium_init();
  unsigned char mac[crypto_auth_hmacsha256_BYTES];
  crypto_auth_hmacsha256_state state;
  // This multi-part form takes a key of any length, unlike the one-call crypto_auth_hmacsha256()
  // with its fixed key size.
  crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(key.data()),
                              key.size());
  crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(text.data()),
                                text.size());
  crypto_auth_hmacsha256_final(&state, mac);
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char b : mac) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

// ---- server ----

Result<std::unique_ptr<AssetServer>> AssetServer::start(AssetServerOptions options) {
  if (options.token.empty()) options.token = random_hex(16);
  if (options.scene_key.empty()) options.scene_key = random_hex(32);
  std::unique_ptr<AssetServer> server(new AssetServer(std::move(options)));

  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(std::string("asset server socket: ") + std::strerror(errno));
  // Stored at once, so that a failure return below destroys the server and its stop() closes the
  // socket.
  server->listen_fd_ = fd;
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0 || ::listen(fd, 64) < 0) {
    return fail(std::string("asset server bind: ") + std::strerror(errno));
  }
  // The kernel picked the port at bind(), so it has to be asked for before an address can be
  // built.
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  server->port_ = ntohs(addr.sin_port);
  server->wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (server->wake_fd_ < 0) return fail(std::string("asset server: ") + std::strerror(errno));
  // Started last, because the loop reads both descriptors without a lock.
  server->acceptor_ = std::thread([s = server.get()] { s->accept_loop(); });
  return server;
}

AssetServer::~AssetServer() {
  stop();
}

std::string AssetServer::base_url() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/" + options_.token;
}

std::string AssetServer::scene_base() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/scene";
}

// The order matters: the acceptor is joined first so that no connection is added, then the sockets
// are shut down so that blocked threads return, then those are joined and descriptors closed. A
// later call returns at once.
void AssetServer::stop() {
  if (stopping_.exchange(true)) return;
  if (wake_fd_ >= 0) {
    uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake_fd_, &one, sizeof one);
  }
  if (acceptor_.joinable()) acceptor_.join();
  std::list<Connection> connections;
  {
    std::lock_guard lock(mutex_);
    for (auto& c : connections_) ::shutdown(c.fd, SHUT_RDWR);
    // splice() moves list nodes without relocating them, so the references held by the running
    // threads stay valid.
    connections.splice(connections.end(), connections_);
  }
  for (auto& c : connections) {
    if (c.thread.joinable()) c.thread.join();
    ::close(c.fd);
  }
  if (listen_fd_ >= 0) ::close(listen_fd_);
  if (wake_fd_ >= 0) ::close(wake_fd_);
  listen_fd_ = wake_fd_ = -1;
}

void AssetServer::reap_finished() {
  std::list<Connection> finished;
  {
    std::lock_guard lock(mutex_);
    for (auto it = connections_.begin(); it != connections_.end();) {
      // Taken before the splice, after which `it` belongs to the other list.
      auto next = std::next(it);
      if (it->done) finished.splice(finished.end(), connections_, it);
      it = next;
    }
  }
  for (auto& c : finished) {
    c.thread.join();
    ::close(c.fd);
  }
}

bool AssetServer::evict_one() {
  Connection* oldest = nullptr;
  auto rank = [](const Connection& c) {
    // Pairs compare from the left: a partial head waiting since 9000 goes before an idle
    // connection waiting since 2000, and among equals the earlier start goes first.
    return std::pair{c.partial ? 0 : 1, c.waiting_since.load()};
  };
  for (auto& c : connections_) {
    if (c.done || c.evicted || c.waiting_since == 0) continue;
    if (!oldest || rank(c) < rank(*oldest)) oldest = &c;
  }
  if (!oldest) return false;
  // Keeps the connection from being chosen again, and from counting as open while its thread ends.
  oldest->evicted = true;
  ::shutdown(oldest->fd, SHUT_RDWR);  // its thread sees the end and finishes
  return true;
}

void AssetServer::accept_loop() {
  while (!stopping_) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    // The limit of one second lets finished connections be reaped even when no client comes.
    int n = ::poll(fds, 2, 1000);
    reap_finished();
    if (n < 0 && errno != EINTR) break;
    if (stopping_ || (fds[1].revents & POLLIN)) break;
    if (n <= 0 || !(fds[0].revents & POLLIN)) continue;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    size_t open = 0;
    for (const auto& c : connections_) open += c.done || c.evicted ? 0 : 1;
    // At a limit of 64 with 64 open, one is marked evicted and the new one takes its place; the
    // list holds 65 until the old thread is reaped.
    if (open >= options_.max_connections && !evict_one()) {
      ::close(fd);
      continue;
    }
    // The thread keeps a reference to this element, which needs the stable addresses of std::list.
    auto& c = connections_.emplace_back();
    c.fd = fd;
    try {
      c.thread = std::thread([this, &c] {
        serve_connection(c);
        ::shutdown(c.fd, SHUT_RDWR);  // the peer sees the end at once
        // The descriptor is closed by whoever joins this thread, so stop() never shuts down a
        // number that was already reused.
        c.done = true;
      });
    } catch (const std::system_error&) {
      // No thread to be had (the system is out of resources): drop this connection, keep serving.
      ::close(fd);
      connections_.pop_back();
    }
  }
}

// Answers the requests of one connection in turn until it returns; the wrapper in accept_loop()
// then shuts the socket down. `buffer` outlives each request, so bytes of the next one that came
// early are kept.
void AssetServer::serve_connection(Connection& connection) {
  int fd = connection.fd;
  timeval tv{kSendTimeoutSeconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

  std::string buffer;
  std::vector<char> chunk(kChunk);
  while (!stopping_) {
    // Read one request head: the connection may wait idle for it, but once its first byte is
    // there the whole head must follow before the deadline.
    int64_t idle_until = steady_ms() + options_.idle_timeout.count();
    int64_t head_until = 0;
    connection.waiting_since = steady_ms();
    size_t head_end;
    // A blank line found past the limit also enters the loop, where the buffer is then too long
    // and gets 431.
    while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos ||
           head_end > kMaxHeaderBytes) {
      if (buffer.size() > kMaxHeaderBytes) {
        std::string r =
            "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Length: 0\r\n"
            "Connection: close\r\n\r\n";
        send_all(fd, r.data(), r.size());
        return;
      }
      // Set once per head and not per read, so bytes arriving one by one do not extend the
      // deadline.
      if (!buffer.empty() && head_until == 0) {
        head_until = steady_ms() + options_.head_deadline.count();
        connection.partial = true;
      }
      int64_t left = (head_until ? head_until : idle_until) - steady_ms();
      if (left <= 0) {
        // Only a head that was begun gets 408; an idle connection is closed without an answer.
        if (head_until) {
          std::string r =
              "HTTP/1.1 408 Request Timeout\r\nContent-Length: 0\r\n"
              "Connection: close\r\n\r\n";
          send_all(fd, r.data(), r.size());
        }
        return;
      }
      pollfd p{fd, POLLIN, 0};
      // Waits a second at most, so that stopping_ is noticed during a long idle time.
      int ready = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left, 1000)));
      if (ready < 0 && errno != EINTR) return;
      if (stopping_) return;
      if (ready <= 0) continue;
      ssize_t n = ::recv(fd, chunk.data(), 8192, MSG_DONTWAIT);
      if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
      if (n <= 0) return;
      buffer.append(chunk.data(), static_cast<size_t>(n));
    }
    // From here evict_one() passes this connection over until it waits for the next head.
    connection.waiting_since = 0;
    connection.partial = false;
    std::string head = buffer.substr(0, head_end);
    buffer.erase(0, head_end + 4);

    auto req = parse_request(head);
    int status = 200;
    bool keep_alive = false;
    Resolved resolved;
    if (!req) {
      status = 400;
    } else {
      auto conn = req->headers.count("connection") ? lower(req->headers["connection"]) : "";
      keep_alive = req->version == "HTTP/1.1" ? conn != "close" : conn == "keep-alive";
      // Bodies are not read, so their bytes would be taken for the next request head. Such a
      // request is refused and the connection ended.
      bool has_body =
          (req->headers.count("content-length") && req->headers["content-length"] != "0") ||
          req->headers.count("transfer-encoding");
      if (req->method != "GET" && req->method != "HEAD") {
        status = 405;
        keep_alive = false;
      } else if (has_body) {
        status = 400;
        keep_alive = false;
      } else {
        resolved = resolve_target(req->target, options_.token, options_.root, options_.scene_key);
        status = resolved.status;
      }
    }
    OpenedFile opened;
    // The root gets the same spelling as in resolve_target(), from which `relative` was counted.
    if (status == 200) {
      opened =
          open_beneath(without_trailing_slash(options_.root.lexically_normal()), resolved.relative);
      status = opened.status;
    }

    // A scene's own files may be read by the scene's scripts, whose origin is opaque (it runs
    // in a sandboxed frame); everything else only by the program's pages.
    std::string origin = resolved.scene ? std::string("*") : options_.allowed_origin;
    std::string headers = "Access-Control-Allow-Origin: " + origin +
                          "\r\nVary: Origin\r\nX-Content-Type-Options: nosniff\r\n";
    headers += keep_alive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    // A HEAD request gets the Content-Length of the body but not the body itself. False means that
    // sending failed.
    auto simple = [&](int code, std::string extra = {}) {
      std::string body = reason(code);
      std::string r = "HTTP/1.1 " + std::to_string(code) + " " + reason(code) + "\r\n" + headers +
                      extra + "Content-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                      std::to_string(body.size()) + "\r\n\r\n";
      if (!req || req->method != "HEAD") r += body;
      return send_all(fd, r.data(), r.size());
    };

    if (log::debug_enabled() && req) {
      log::debug("[asset] " + std::to_string(status) + " " + req->method + " " +
                 (req->headers.count("range") ? req->headers["range"] + " " : "") +
                 resolved.file.string());
    }
    if (status != 200) {
      if (!simple(status, status == 405 ? "Allow: GET, HEAD\r\n" : "") || !keep_alive) return;
      continue;
    }

    int file = opened.file.get();
    uint64_t size = opened.size;
    // An empty file has no last byte; its range reads 0 to 0, and the length below is set to 0
    // apart, as the formula would give 1.
    ByteRange range{0, size == 0 ? 0 : size - 1};
    RangeAnswer answer = RangeAnswer::Whole;
    if (auto r = req->headers.find("range"); r != req->headers.end()) {
      answer = read_range(r->second, size, range);
    }
    if (answer == RangeAnswer::Unsatisfiable) {
      if (!simple(416, "Content-Range: bytes */" + std::to_string(size) + "\r\n") || !keep_alive) {
        return;
      }
      continue;
    }
    uint64_t length = size == 0 ? 0 : range.last - range.first + 1;
    int code = answer == RangeAnswer::Partial ? 206 : 200;
    std::string r = "HTTP/1.1 " + std::to_string(code) + " " + reason(code) + "\r\n" + headers +
                    "Content-Type: " + asset_content_type(resolved.file.filename().string()) +
                    "\r\nAccept-Ranges: bytes\r\nCache-Control: no-cache\r\nContent-Length: " +
                    std::to_string(length) + "\r\n";
    if (code == 206) {
      r += "Content-Range: bytes " + std::to_string(range.first) + "-" +
           std::to_string(range.last) + "/" + std::to_string(size) + "\r\n";
    }
    r += "\r\n";
    bool sent = send_all(fd, r.data(), r.size());
    if (sent && req->method == "GET") {
      uint64_t offset = range.first, left = length;
      // Counts down the promised length instead of reading to the end, so a file that grows
      // meanwhile adds no bytes the client would take for the next response.
      while (left > 0 && !stopping_) {
        ssize_t n = ::pread(file, chunk.data(), std::min<uint64_t>(left, kChunk),
                            static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          sent = false;  // the file shrank: the length we promised cannot be kept
          break;
        }
        if (!send_all(fd, chunk.data(), static_cast<size_t>(n))) {
          sent = false;
          break;
        }
        offset += static_cast<uint64_t>(n);
        left -= static_cast<uint64_t>(n);
      }
    }
    // Once Content-Length is out, a body cut short can be signalled only by ending the connection.
    if (!sent || !keep_alive) return;
  }
}

}  // namespace tidemark::shell
