#include "core/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>

namespace tidemark::core {

// The system's text for an error number, as every file error of the program reads.
static std::string os_error_text(int err) {
  return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}
namespace fs = std::filesystem;
namespace {

// Writes all of `text` to `fd`: 0, or the error number of the write that failed.
int write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

std::function<void(const fs::path&)>& before_rename() {
  static std::function<void(const fs::path&)> hook;
  return hook;
}
}  // namespace

void set_before_rename_hook(std::function<void(const fs::path&)> hook) {
  before_rename() = std::move(hook);
}

Result<std::string> read_text_file(const fs::path& path, std::size_t limit) {
  std::error_code ec;
  auto size = fs::file_size(path, ec);
  if (ec) return fail(ec.message());
  if (size > limit) return fail("file too large");
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(os_error_text(errno));
  std::string text;
  text.resize(static_cast<size_t>(size));
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(in.gcount()));
  if (in.bad()) return fail("read error");
  return text;
}

Status write_file_atomic(const fs::path& path, std::string_view text) {
  std::string temp = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
  int fd = ::mkstemp(temp.data());
  if (fd < 0) return fail(os_error_text(errno));
  auto give_up = [&](int err) {
    ::close(fd);
    ::unlink(temp.c_str());
    return fail(os_error_text(err));
  };
  ::fchmod(fd, 0644);
  if (int err = write_all(fd, text); err != 0) return give_up(err);
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return fail(os_error_text(err));
  }
  if (before_rename()) before_rename()(path);
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return fail(os_error_text(err));
  }
  return ok();
}

void remove_stale_temporaries(const fs::path& dir, std::string_view name) {
  // Temporary names are "." + name + "." + six characters (see write_file_atomic).
  std::string prefix = "." + std::string(name) + ".";
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string file = it->path().filename().string();
    if (file.size() == prefix.size() + 6 && file.starts_with(prefix) && it->is_regular_file(ec)) {
      std::error_code ignored;
      fs::remove(it->path(), ignored);
    }
  }
}

namespace {

AsideCalls& aside_calls() {
  static AsideCalls calls;
  return calls;
}

int rename_noreplace(const fs::path& from, const fs::path& to) {
  if (aside_calls().rename_noreplace)
    return aside_calls().rename_noreplace(from.c_str(), to.c_str());
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
}

int hard_link(const fs::path& from, const fs::path& to) {
  if (aside_calls().link) return aside_calls().link(from.c_str(), to.c_str());
  return ::link(from.c_str(), to.c_str());
}

// How a file is set aside on this filesystem; each way is tried only when the one before it is
// not supported.
enum class AsideWay { Rename, Link, Copy };

// Writes `text` to `to`, which must not exist yet: -1 with errno set when it does (EEXIST) or when
// the copy could not be made whole, in which case nothing of it is left.
int copy_new(const std::string& text, const fs::path& to) {
  int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  int err = write_all(fd, text);
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0) return 0;
  ::unlink(to.c_str());
  errno = err;
  return -1;
}

bool unsupported(int err) {
  return err == EINVAL || err == ENOSYS || err == EOPNOTSUPP;
}

}  // namespace

void set_aside_calls(AsideCalls calls) {
  aside_calls() = std::move(calls);
}

Result<KeptAside> keep_aside(const fs::path& path, const Result<std::string>& contents) {
  AsideWay way = AsideWay::Rename;
  for (int n = 1; n <= kMaxKeptAside; ++n) {
    fs::path aside = path;
    aside += n == 1 ? std::string(".unreadable") : ".unreadable." + std::to_string(n);
    if (way == AsideWay::Rename) {
      if (rename_noreplace(path, aside) == 0) return KeptAside{aside, false};
      if (errno == EEXIST) continue;
      if (!unsupported(errno)) return fail(os_error_text(errno));
      way = AsideWay::Link;
    }
    if (way == AsideWay::Link) {
      if (hard_link(path, aside) == 0) {
        // Kept under the new name; should the old one stay, the next save replaces only that.
        ::unlink(path.c_str());
        return KeptAside{aside, false};
      }
      if (errno == EEXIST) continue;
      // vfat and exFAT answer EPERM, some network mounts EOPNOTSUPP or ENOSYS.
      if (errno != EPERM && errno != EMLINK && !unsupported(errno)) {
        return fail(os_error_text(errno));
      }
      way = AsideWay::Copy;
    }
    if (!contents) {
      return fail("it can be neither renamed nor linked here, and not copied: " + contents.error());
    }
    if (copy_new(*contents, aside) == 0) {
      ::unlink(path.c_str());
      return KeptAside{aside, true};
    }
    if (errno != EEXIST) return fail(os_error_text(errno));
  }
  return fail("every name up to " + path.filename().string() + ".unreadable." +
              std::to_string(kMaxKeptAside) + " is taken");
}

}  // namespace tidemark::core
