/*
 * Serves canned answers over TLS with one accepting thread and one thread per connection. A
 * connection goes through handshake, request head, lookup by path and hit count, then the answer
 * in the manner its mode asks for. One mutex guards the answers and the counts, and one condition
 * variable wakes both the tests waiting for hits and the workers sleeping in a delay or stall. The
 * destructor sets the stop flag, wakes the sleepers and joins the threads before it frees the
 * socket and the TLS context they use.
 */
#include "https_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "core/process.h"

namespace tidemark::testing {

namespace {
SSL_CTX* as_ctx(void* p) {
  return static_cast<SSL_CTX*>(p);
}

std::string reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}
}  // namespace

// The subjectAltName entry matters because clients match an IP address against it, not against the
// common name. -nodes leaves the key unencrypted, so the server can load it without a passphrase.
bool make_certificate(const std::filesystem::path& cert, const std::filesystem::path& key) {
  auto r = core::run_process(
      "openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                  "-nodes", "-keyout", key.string(), "-out", cert.string(), "-days", "1", "-subj",
                  "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
  return r && r->exit_code == 0;
}

HttpsServer::HttpsServer(const std::filesystem::path& cert, const std::filesystem::path& key) {
  ::signal(SIGPIPE, SIG_IGN);  // a client that hangs up must not end the test
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (ctx == nullptr || SSL_CTX_use_certificate_file(ctx, cert.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx, key.c_str(), SSL_FILETYPE_PEM) != 1)
    throw std::runtime_error("test server: cannot load the certificate");
  ctx_ = ctx;
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port; getsockname below reads back which one it was.
  addr.sin_port = 0;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 16) != 0)
    throw std::runtime_error("test server: cannot listen on 127.0.0.1");
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // Started last, since the thread uses the listening socket and the TLS context at once.
  acceptor_ = std::thread([this] { accept_loop(); });
}

HttpsServer::~HttpsServer() {
  {
    // Setting the flag under the mutex keeps a worker from missing the wake-up between its check
    // and its sleep. The acceptor is joined before the workers because it alone adds to their
    // list.
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  cv_.notify_all();
  if (acceptor_.joinable()) acceptor_.join();
  for (auto& w : workers_) w.join();
  ::close(listen_fd_);
  SSL_CTX_free(as_ctx(ctx_));
}

void HttpsServer::set(const std::string& path, Answer answer) {
  std::lock_guard lock(mutex_);
  answers_[path] = std::move(answer);
}

std::string HttpsServer::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

// Requests for paths without an answer count too; a path never asked for gives 0.
int HttpsServer::hits(const std::string& path) const {
  std::lock_guard lock(mutex_);
  auto it = hits_.find(path);
  return it == hits_.end() ? 0 : it->second;
}

bool HttpsServer::wait_hits(const std::string& path, int n,
                            std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, timeout, [&] {
    auto it = hits_.find(path);
    return it != hits_.end() && it->second >= n;
  });
}

// True when the whole time has passed, false as soon as the server is stopping.
bool HttpsServer::sleep_unless_stopped(std::chrono::milliseconds d) {
  std::unique_lock lock(mutex_);
  return !cv_.wait_for(lock, d, [this] { return stop_.load(); });
}

void HttpsServer::accept_loop() {
  while (!stop_) {
    pollfd p{listen_fd_, POLLIN, 0};
    // The 50 ms limit bounds how long a stop goes unnoticed when no client connects.
    if (::poll(&p, 1, 50) <= 0) continue;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    workers_.emplace_back([this, fd] { serve(fd); });
  }
}

void HttpsServer::serve(int fd) {
  SSL* ssl = SSL_new(as_ctx(ctx_));
  SSL_set_fd(ssl, fd);
  // A client that goes silent fails its read after 5 seconds, so it cannot hold up the join in the
  // destructor for good.
  timeval tv{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  auto done = [&] {
    SSL_shutdown(ssl);
    SSL_free(ssl);
    ::close(fd);
  };
  if (SSL_accept(ssl) != 1) return done();
  std::string request;
  char buf[4096];
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
    int n = SSL_read(ssl, buf, sizeof buf);
    if (n <= 0) return done();
    request.append(buf, static_cast<size_t>(n));
  }
  std::string path;
  // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so this takes 2 characters from 4: "/a".
  if (auto sp = request.find(' '); sp != std::string::npos)
    path = request.substr(sp + 1, request.find(' ', sp + 1) - sp - 1);

  Answer answer{404, "not found"};
  {
    // The answer is copied, so a later set() does not change one already being served. The hit is
    // counted before any delay, which lets a test act while the answer is still held back.
    std::lock_guard lock(mutex_);
    if (auto it = answers_.find(path); it != answers_.end()) answer = it->second;
    ++hits_[path];
  }
  cv_.notify_all();
  if (answer.delay.count() > 0 && !sleep_unless_stopped(answer.delay)) return done();

  using Mode = Answer::Mode;
  auto send = [&](std::string_view s) {
    return SSL_write(ssl, s.data(), static_cast<int>(s.size())) > 0;
  };
  if (answer.mode == Mode::StallHead) {
    sleep_unless_stopped(std::chrono::seconds(30));
    return done();
  }
  std::string head = "HTTP/1.1 " + std::to_string(answer.status) + " " + reason(answer.status) +
                     "\r\nConnection: close\r\nContent-Type: application/octet-stream\r\n";
  if (answer.mode != Mode::NoLength)
    head += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n";
  head += "\r\n";
  if (!send(head)) return done();
  // The announced length is that of the full body: a cut 100-byte body claims 100 bytes and sends
  // 50.
  std::string_view body = answer.body;
  if (answer.mode == Mode::Truncated || answer.mode == Mode::StallBody)
    body = body.substr(0, body.size() / 2);
  // In pieces, so the client sees several chunks.
  for (size_t at = 0; at < body.size(); at += 16384)
    if (!send(body.substr(at, 16384))) return done();
  if (answer.mode == Mode::StallBody) sleep_unless_stopped(std::chrono::seconds(30));
  if (answer.mode == Mode::Truncated) {
    // Close without a TLS close-notify, as a dropped connection would.
    SSL_free(ssl);
    ::close(fd);
    return;
  }
  done();
}

}  // namespace tidemark::testing
