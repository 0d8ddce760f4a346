/*
 * Lets a second start of the program ask the running one to reopen, over a Unix socket in the data
 * folder. ReopenListener owns a thread that polls the listening socket and an event descriptor,
 * and serves one peer at a time: serve checks the peer's user and the request text, then calls
 * on_reopen_ on that same thread. ask_to_reopen is the other side: it connects, checks that the
 * expected process is listening, and sends the request. The destructor stops the thread through
 * the event descriptor.
 */
#include "core/reopen_channel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "common/log.h"

namespace tidemark::core {
namespace {

constexpr std::string_view kRequest = "reopen\n";

std::string os_error(const std::string& what) {
  return what + ": " + std::strerror(errno) + " (os error " + std::to_string(errno) + ")";
}

// The socket's address. A data folder whose path does not fit in an address is reached through
// the descriptor `dir_fd` held open on it.
Result<sockaddr_un> address_of(const std::filesystem::path& dir, int dir_fd) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string path = (dir / kReopenSocketName).string();
  // The terminating zero needs a byte too: of Linux's 108 bytes a path can use 107. The longer
  // route works only while dir_fd stays open, so callers keep it until bind or connect is done.
  if (path.size() >= sizeof addr.sun_path) {
    if (dir_fd < 0) return fail("the data folder's path is too long for a socket address");
    path = "/proc/self/fd/" + std::to_string(dir_fd) + "/" + kReopenSocketName;
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return addr;
}

// Sole owner of a descriptor, closed on each early return; release hands it on and leaves -1, so
// nothing is closed twice.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int release() { return std::exchange(fd, -1); }
};

// The kernel supplies these credentials, not the peer. A pid of 0 or less checks the user alone,
// which is what serve needs, as it cannot know the second process beforehand.
bool peer_is(int fd, pid_t pid) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == ::geteuid() && (pid <= 0 || cred.pid == pid);
}

}  // namespace

Result<std::unique_ptr<ReopenListener>> ReopenListener::start(const std::filesystem::path& dir,
                                                              std::function<void()> on_reopen) {
  Fd dir_fd(::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (dir_fd.fd < 0) return fail(os_error("cannot open " + dir.string()));
  auto addr = address_of(dir, dir_fd.fd);
  if (!addr) return fail(addr.error());
  Fd sock(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (sock.fd < 0) return fail(os_error("cannot make a socket"));
  // Only the lock holder gets here: a file of that name is from an earlier run.
  ::unlinkat(dir_fd.fd, kReopenSocketName, 0);
  if (::bind(sock.fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0) {
    return fail(os_error("cannot bind " + (dir / kReopenSocketName).string()));
  }
  // Private to the user (the listener also checks each peer's user).
  ::fchmodat(dir_fd.fd, kReopenSocketName, S_IRUSR | S_IWUSR, 0);
  if (::listen(sock.fd, 4) != 0) return fail(os_error("cannot listen"));
  Fd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (wake.fd < 0) return fail(os_error("cannot make an event descriptor"));
  std::unique_ptr<ReopenListener> listener(
      new ReopenListener(sock.release(), wake.release(), std::move(on_reopen)));
  // The thread starts last, when the members it reads are set. Its raw pointer stays valid because
  // the destructor joins the thread.
  listener->thread_ = std::thread([l = listener.get()] { l->loop(); });
  return listener;
}

ReopenListener::ReopenListener(int listen_fd, int wake_fd, std::function<void()> on_reopen)
    : listen_fd_(listen_fd), wake_fd_(wake_fd), on_reopen_(std::move(on_reopen)) {}

// The order matters: wake the loop, join, then close, or the thread could poll a closed or reused
// descriptor. The join waits for a request being served, and on_reopen must not destroy the
// listener, since the thread would be joining itself.
ReopenListener::~ReopenListener() {
  uint64_t one = 1;
  ssize_t w = ::write(wake_fd_, &one, sizeof one);
  (void)w;
  if (thread_.joinable()) thread_.join();
  ::close(listen_fd_);
  ::close(wake_fd_);
}

void ReopenListener::loop() {
  while (true) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    int n = ::poll(fds, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    // The wake descriptor is tested before the socket, so stopping wins over waiting peers.
    if (n < 0 || (fds[1].revents & POLLIN)) return;
    if (!(fds[0].revents & POLLIN)) continue;
    // The accepted socket does not inherit the listener's non-blocking mode, so reads in serve
    // wait up to their time limit.
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    serve(fd);
    ::close(fd);
  }
}

void ReopenListener::serve(int fd) {
  if (!peer_is(fd, 0)) {
    log::debug("tidemark: reopen request from another user ignored");
    return;
  }
  // One short request; a peer that says nothing for a second is dropped.
  timeval limit{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  char buf[16];
  size_t got = 0;
  // A stream may deliver the request in pieces, such as "reop" and then "en\n". The buffer is
  // larger than the 7 bytes expected, so extra bytes that arrive with them make the comparison
  // fail.
  while (got < kRequest.size()) {
    ssize_t n = ::read(fd, buf + got, sizeof buf - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  if (std::string_view(buf, got) != kRequest) {
    log::debug("tidemark: unreadable reopen request ignored");
    return;
  }
  log::debug("tidemark: a second start asked to reopen");
  if (on_reopen_) on_reopen_();
}

bool ask_to_reopen(const std::filesystem::path& dir, pid_t holder_pid) {
  Fd dir_fd(::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (dir_fd.fd < 0) return false;
  auto addr = address_of(dir, dir_fd.fd);
  if (!addr) return false;
  Fd sock(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (sock.fd < 0) return false;
  if (::connect(sock.fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0) {
    log::debug(os_error("tidemark: the running instance cannot be asked to reopen"));
    return false;
  }
  // An unknown holder is refused here, because peer_is would skip the process check for a pid of 0
  // or less.
  if (holder_pid <= 0 || !peer_is(sock.fd, holder_pid)) {
    log::debug("tidemark: the socket is not the lock holder's; not asking it to reopen");
    return false;
  }
  size_t sent = 0;
  while (sent < kRequest.size()) {
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that could end
    // the process.
    ssize_t n = ::send(sock.fd, kRequest.data() + sent, kRequest.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  // True means the whole request was sent, not that the other instance has acted on it.
  return true;
}

}  // namespace tidemark::core
