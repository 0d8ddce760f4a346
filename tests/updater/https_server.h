// A small HTTPS server for the updater's tests: bound to 127.0.0.1 on a free port, serving canned
// answers by path, able to misbehave on purpose (no length, truncated body, stalls). Stopped and
// joined by its destructor; a stalled answer waits at most until then.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tidemark::testing {

struct Answer {
  enum class Mode {
    Normal,     // Content-Length and the whole body
    NoLength,   // no Content-Length; the body ends when the connection closes
    Truncated,  // the full Content-Length, half the body, then the connection closes
    StallHead,  // reads the request and answers nothing
    StallBody,  // headers and half the body, then nothing
  };
  int status = 200;
  std::string body;
  Mode mode = Mode::Normal;
  std::chrono::milliseconds delay{0};  // before answering
};

class HttpsServer {
 public:
  HttpsServer(const std::filesystem::path& cert, const std::filesystem::path& key);
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  void set(const std::string& path, Answer answer);
  std::string url(const std::string& path) const;
  // How many requests for `path` have arrived.
  int hits(const std::string& path) const;
  // Waits until `path` has had `n` requests (false after `timeout`).
  bool wait_hits(const std::string& path, int n,
                 std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

 private:
  void accept_loop();
  void serve(int fd);
  bool sleep_unless_stopped(std::chrono::milliseconds d);

  void* ctx_ = nullptr;  // SSL_CTX
  int listen_fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  std::map<std::string, Answer> answers_;
  std::map<std::string, int> hits_;
  std::thread acceptor_;
  std::vector<std::thread> workers_;
};

// Makes a self-signed certificate for 127.0.0.1 with the openssl program.
bool make_certificate(const std::filesystem::path& cert, const std::filesystem::path& key);

}  // namespace tidemark::testing
