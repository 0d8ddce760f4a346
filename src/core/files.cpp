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
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return give_up(errno);
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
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

Status keep_aside(const fs::path& path) {
  fs::path aside = path;
  aside += ".unreadable";
  if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
    return ok();
  }
  int err = errno;
  if (err != EINVAL && err != ENOSYS) return fail(os_error_text(err));
  // A filesystem that cannot rename without replacing: a hard link refuses an existing name too.
  if (::link(path.c_str(), aside.c_str()) != 0) return fail(os_error_text(errno));
  if (::unlink(path.c_str()) != 0) return fail(os_error_text(errno));
  return ok();
}

}  // namespace tidemark::core
