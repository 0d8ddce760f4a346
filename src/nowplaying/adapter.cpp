/*
 * Unpacks a shipped script once, keeps it running as a child process and folds the JSON lines it
 * prints into a shared state. The first request for the handle does the set-up and starts the
 * reader thread, which loops over spawning, reading, reaping and pausing. That state sits behind
 * the mutex in AdapterShared, which the reader, the error-stream threads, the callers and the exit
 * step all take. The pid in it is cleared before the child is reaped, and both ways of ending the
 * child rely on that order.
 */
#include "nowplaying/adapter.h"

#include <fcntl.h>
#include <glib.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>

#include "core/process.h"
#include "core/text.h"
#include "nowplaying/adapter_archive.h"
#include "nowplaying/line_reader.h"
#include "nowplaying/spawn.h"

namespace tidemark::nowplaying {
namespace {

constexpr const char* kPrefix = "Música del sistema: ";
constexpr size_t kErrorChars = 200;
// Longest line kept from the adapter's output: room for a large cover in base64. Longer lines
// are dropped whole.
constexpr size_t kMaxOutLine = 32u << 20;
constexpr size_t kMaxErrLine = 64u << 10;
constexpr int kQuickSeconds = 6;
constexpr int kQuickRuns = 3;

bool present(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

// Writes `bytes` to a new file at `path`; the system's error text on failure.
Status write_bytes(const fs::path& path, std::string_view bytes) {
  // O_NOFOLLOW makes the open fail when the last path component is a symbolic link, so the bytes
  // cannot land in the link's target.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return fail(std::strerror(errno));
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first, because close may overwrite errno.
      int e = errno;
      ::close(fd);
      return fail(std::strerror(e));
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) return fail(std::strerror(errno));
  return ok();
}

}  // namespace

// A patch changes just the keys it names. With {title: "A", artist: "B"} stored, a diff of {title:
// "C", artist: null} leaves {title: "C"}; without the diff flag the stored payload is emptied
// first, giving the same result here but dropping keys the message leaves out.
void apply_adapter_line(MediaAdapterState& state, std::string_view line) {
  json value = json::parse(line, nullptr, false);
  if (value.is_discarded()) return;
  if (value.is_object()) {
    auto type = value.find("type");
    auto payload = value.find("payload");
    if (type != value.end() && *type == "data" && payload != value.end() && payload->is_object()) {
      auto diff = value.find("diff");
      bool is_diff = diff != value.end() && diff->is_boolean() && diff->get<bool>();
      if (!is_diff) state.payload = json::object();
      for (auto& [key, v] : payload->items()) {
        if (v.is_null()) {
          state.payload.erase(key);
        } else {
          state.payload[key] = std::move(v);
        }
      }
    }
  }
  // Reached for valid JSON of another shape as well, such as a bare number, which leaves the
  // payload alone. Clearing the failure mark lets an adapter that was given up on become usable
  // again.
  state.has_data = true;
  state.failed = false;
}

AdapterEnv AdapterEnv::system() {
  AdapterEnv env;
  env.home = []() -> std::optional<std::string> {
    const char* h = std::getenv("HOME");
    if (!h) return std::nullopt;
    return std::string(h);
  };
  env.archive = adapter_archive();
  env.script_sha256 = adapter_script_sha256();
  env.now = [] { return std::chrono::steady_clock::now(); };
  env.print_error = [](const std::string& line) { std::cerr << line << std::endl; };
  return env;
}

fs::path adapter_folder(const fs::path& home) {
  return home / "Library/Application Support/com.brackwell.farrow" / "mr-adapter-1";
}

std::string file_sha256(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
  char buf[65536];
  while (in) {
    in.read(buf, sizeof buf);
    // The last read is normally short and sets the stream's fail state, yet its bytes still count,
    // so gcount decides rather than the stream.
    if (in.gcount() > 0) {
      g_checksum_update(sum, reinterpret_cast<const guchar*>(buf),
                        static_cast<gssize>(in.gcount()));
    }
  }
  // Reaching the end of the file sets eof and fail but not bad, so only a real read error gives
  // the empty result.
  std::string out = in.bad() ? std::string() : std::string(g_checksum_get_string(sum));
  g_checksum_free(sum);
  return out;
}

bool MediaAdapter::send(int n) const {
  auto r = run_and_wait(perl, {script.string(), framework.string(), "send", std::to_string(n)},
                        core::Streams::Null);
  return r && *r == 0;
}

MediaAdapterService::MediaAdapterService(AdapterEnv env) : env_(std::move(env)) {
  // The default pause captures this, which holds because the service can be neither copied nor
  // moved and its destructor joins the reader.
  if (!env_.sleep) env_.sleep = [this](std::chrono::seconds s) { pause(s); };
  if (!env_.print_error) env_.print_error = [](const std::string&) {};
  if (!env_.now) env_.now = [] { return std::chrono::steady_clock::now(); };
}

// Wakes a pausing reader, then marks the state stopped and kills the current child so that its
// output ends, and joins last. The join is needed because destroying a joinable std::thread
// terminates the program.
MediaAdapterService::~MediaAdapterService() {
  {
    std::lock_guard lock(sleep_mutex_);
    closing_ = true;
  }
  sleep_cv_.notify_all();
  if (done_ && handle_) {
    std::optional<uint32_t> pid;
    {
      // The kill below stays inside this locked block: the reader needs the same lock to clear the
      // pid, so the number cannot be reused before the signal is sent.
      std::lock_guard lock(handle_->shared->mutex);
      handle_->shared->state.stop = true;
      pid = handle_->shared->state.pid;
    }
    // Our own child, not yet reaped (the reader reaps only after clearing the pid).
    if (pid) ::kill(static_cast<pid_t>(*pid), SIGKILL);
  }
  if (reader_.joinable()) reader_.join();
}

void MediaAdapterService::pause(std::chrono::seconds length) {
  std::unique_lock lock(sleep_mutex_);
  // The predicate ignores spurious wake-ups and returns at once when closing was already set
  // before the wait began.
  sleep_cv_.wait_for(lock, length, [this] { return closing_; });
}

std::shared_ptr<MediaAdapter> MediaAdapterService::handle() {
  std::call_once(once_, [this] {
    handle_ = start();
    // Set after the handle is stored, so a thread that sees done_ as true can read handle_ without
    // going through call_once. A null handle counts as done too, and the set-up is not tried
    // again.
    done_ = true;
  });
  return handle_;
}

bool MediaAdapterService::initialised() const {
  return done_;
}

// May run the whole set-up on the first call. The answer is a snapshot, since the reader can
// change both flags as soon as the lock is released.
std::shared_ptr<MediaAdapter> MediaAdapterService::usable() {
  auto h = handle();
  if (!h) return nullptr;
  std::lock_guard lock(h->shared->mutex);
  return h->shared->state.has_data && !h->shared->state.failed ? h : nullptr;
}

std::shared_ptr<MediaAdapter> MediaAdapterService::start() {
  std::string perl = core::resolve_program(env_.perl);
  struct stat st {};
  if (perl.empty() || ::stat(perl.c_str(), &st) != 0) return nullptr;

  auto home = env_.home ? env_.home() : std::nullopt;
  // An empty or relative HOME would put the adapter under the current folder: same as none.
  if (!home || home->empty() || !fs::path(*home).is_absolute()) {
    env_.print_error(std::string(kPrefix) + "sin carpeta personal");
    return nullptr;
  }
  fs::path folder = adapter_folder(*home);
  fs::path script = folder / "mediaremote-adapter.pl";
  fs::path framework = folder / "MediaRemoteAdapter.framework";
  fs::path probe = framework / "MediaRemoteAdapter";
  fs::path archive = folder / "adapter.tar.gz";

  // The script runs at every start: reuse the unpacked folder only when it holds the script this
  // program ships (an older program's, or one changed on disk, is unpacked again).
  bool reuse = present(script) && present(probe) && file_sha256(script) == env_.script_sha256;
  if (!reuse) {
    std::error_code ec;
    // Clearing the folder first keeps files of an earlier unpacking from mixing with the new ones.
    fs::remove_all(folder, ec);
    fs::create_directories(folder, ec);
    if (ec) {
      env_.print_error(kPrefix + ec.message());
      return nullptr;
    }
    if (auto w = write_bytes(archive, env_.archive); !w) {
      env_.print_error(kPrefix + w.error());
      return nullptr;
    }
    auto tar = run_and_wait(env_.tar, {"-xzf", archive.string(), "-C", folder.string()},
                            core::Streams::Inherit);
    if (!tar) {
      env_.print_error(kPrefix + tar.error());
      return nullptr;
    }
    fs::remove(archive, ec);
    // A zero exit status alone is not enough: both files that the reuse test looks for must exist
    // as well.
    if (*tar != 0 || !present(script) || !present(probe)) {
      env_.print_error(std::string(kPrefix) + "no se pudo desempaquetar el adaptador");
      return nullptr;
    }
  }

  auto adapter = std::make_shared<MediaAdapter>();
  adapter->script = script;
  adapter->framework = framework;
  // Held by shared_ptr because the detached error-stream threads may still be using it after the
  // service is gone.
  adapter->shared = std::make_shared<AdapterShared>();
  adapter->perl = env_.perl;
  reader_ = std::thread(
      [this, script, framework, shared = adapter->shared] { reader(script, framework, shared); });
  return adapter;
}

namespace {

// Owns `fd` and closes it when the stream ends. Each line replaces the one before, so the state
// holds just the latest error.
void stderr_reader(int fd, std::shared_ptr<AdapterShared> shared) {
  read_lines(fd, kMaxErrLine, [&](std::string_view line, bool) {
    std::string text = core::utf8_prefix(core::lossy_utf8(line), kErrorChars);
    std::lock_guard lock(shared->mutex);
    shared->state.last_error = std::move(text);
  });
  ::close(fd);
}

}  // namespace

void MediaAdapterService::reader(fs::path script, fs::path framework,
                                 std::shared_ptr<AdapterShared> shared) {
  // Counts quick ends in a row; a failed spawn adds one without any time check.
  int quick = 0;
  for (;;) {
    {
      std::lock_guard lock(shared->mutex);
      if (shared->state.stop) return;
    }
    auto started = env_.now();
    auto child = spawn_piped(
        env_.perl, {script.string(), framework.string(), "stream", "--micros", "--debounce=150"});
    if (!child) {
      std::lock_guard lock(shared->mutex);
      shared->state.last_error = child.error();
      ++quick;
    } else {
      {
        std::lock_guard lock(shared->mutex);
        shared->state.pid = static_cast<uint32_t>(child->pid);
      }
      // Drained on its own thread, since a child blocked on a full error pipe would stop writing
      // the output being read below.
      std::thread(stderr_reader, child->err, shared).detach();
      read_lines(child->out, kMaxOutLine, [&](std::string_view line, bool cut) {
        if (cut) return;  // a line beyond the limit is not JSON we could use
        std::string text = core::lossy_utf8(line);
        std::lock_guard lock(shared->mutex);
        apply_adapter_line(shared->state, text);
      });
      ::close(child->out);
      // The process stays unreaped until its pid is cleared, so the exit step never signals a
      // number the system has given to another process.
      wait_exit_unreaped(child->pid);
      {
        // Waits until the exit step has finished with the pid. The child has already ended but
        // still holds its number, so a late signal can do no harm to another process.
        std::unique_lock lock(shared->mutex);
        shared->changed.wait(lock, [&] { return !shared->killing; });
        shared->state.pid.reset();
      }
      reap(child->pid);
      auto secs = std::chrono::duration_cast<std::chrono::seconds>(env_.now() - started).count();
      // Whole seconds count, so a run of 5.9 s is quick and one of 6.0 s resets the count.
      quick = secs < kQuickSeconds ? quick + 1 : 0;
    }
    auto length = std::chrono::seconds(2);
    // The count is not reset here, so after the third quick end each further one also waits 120 s
    // until a run lasts long enough. An adapter that has ever delivered JSON is not marked failed.
    if (quick >= kQuickRuns) {
      length = std::chrono::seconds(120);
      std::lock_guard lock(shared->mutex);
      if (!shared->state.has_data) shared->state.failed = true;
    }
    env_.sleep(length);
  }
}

// Does not wait for the reader to finish. With no child recorded, setting the stop flag is all it
// does, and the reader sees that flag before its next start.
void MediaAdapterService::stop() {
  if (!done_ || !handle_) return;
  auto shared = handle_->shared;
  std::optional<uint32_t> pid;
  {
    std::lock_guard lock(shared->mutex);
    shared->state.stop = true;
    pid = shared->state.pid;
    // Set under the same lock that read the pid, so the reader cannot clear and reap it in
    // between. The lock is then released while the kill program runs, leaving the state open to
    // the other threads.
    if (pid) shared->killing = true;
  }
  if (!pid) return;
  (void)run_and_wait("kill", {std::to_string(*pid)}, core::Streams::Null);
  {
    std::lock_guard lock(shared->mutex);
    shared->killing = false;
  }
  // Without this the reader could stay asleep in its wait although the flag is already down.
  shared->changed.notify_all();
}

}  // namespace tidemark::nowplaying
