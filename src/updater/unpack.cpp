/*
 * Unpacks a compressed tar archive in three passes. check_entries reads it to the end and refuses
 * it before anything is written, unpack_archive then reads it again and writes each entry below
 * the canonical root, and check_links resolves the links of the finished tree on the real file
 * system. Both reading passes normalize names through entry_components and joined, so they agree
 * on every path. What the first pass found holds for the second only while the archive file stays
 * unchanged between them.
 */
#include "updater/unpack.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <memory>
#include <set>
#include <system_error>

namespace tidemark::updater {
namespace fs = std::filesystem;

namespace {

// Freeing a read handle also closes it, so every early return releases the file without further
// code.
struct ReadCloser {
  void operator()(struct archive* a) const { archive_read_free(a); }
};
// The result of the implicit close is dropped here, which is why unpack_archive closes the writer
// itself and checks the answer.
struct WriteCloser {
  void operator()(struct archive* a) const { archive_write_free(a); }
};
using Reader = std::unique_ptr<struct archive, ReadCloser>;
using Writer = std::unique_ptr<struct archive, WriteCloser>;

// A name from the archive as it may appear in a message: bytes outside printable ASCII escaped,
// so the message stays valid text whatever the archive holds.
std::string shown(std::string_view name) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char c : name) {
    // The backslash is escaped too, so a name that literally contains "\x41" cannot be confused
    // with an escaped byte. Byte 0xC3 becomes "\xc3": the high half 12 picks 'c', the low half 3
    // picks '3'.
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// libarchive's description of its last error, fit for a message.
std::string error_of(struct archive* a) {
  // libarchive answers null when it has recorded no error text.
  const char* e = archive_error_string(a);
  return shown(e != nullptr ? e : "unknown error");
}

Result<Reader> open_reader(const fs::path& file) {
  Reader r(archive_read_new());
  if (!r) return fail("cannot read archives");
  // Only the gzip filter and the tar format are enabled, so other containers such as zip are not
  // recognized.
  archive_read_support_filter_gzip(r.get());
  archive_read_support_format_tar(r.get());
  if (archive_read_open_filename(r.get(), file.c_str(), 1 << 16) != ARCHIVE_OK)
    return fail("the archive cannot be opened: " + error_of(r.get()));
  return r;
}

std::string reader_error(struct archive* a) {
  return "the archive is damaged: " + error_of(a);
}

// The components of an entry path below the root; fails for absolute paths and "..".
Result<std::vector<std::string>> entry_components(const std::string& path) {
  if (path.empty()) return fail("an entry has no name");
  if (path.front() == '/') return fail("the entry \"" + shown(path) + "\" has an absolute path");
  std::vector<std::string> parts;
  size_t start = 0;
  // The "<=" allows one last round with an empty part after a trailing slash. "a//./b/" gives {a,
  // b}, since empty and "." parts are dropped; "./" gives an empty list, which stands for the root
  // itself.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(start, end - start);
    if (part == "..") return fail("the entry \"" + shown(path) + "\" climbs out with \"..\"");
    if (!part.empty() && part != ".") parts.push_back(part);
    start = end + 1;
  }
  return parts;
}

// A symbolic link's target, resolved by name from the link's folder, must stay below the root.
Status check_link_target(const std::vector<std::string>& link, const std::string& target,
                         const std::string& name) {
  if (target.empty()) return fail("the link \"" + shown(name) + "\" has no target");
  if (target.front() == '/')
    return fail("the link \"" + shown(name) + "\" points to an absolute path");
  // A relative target starts from the folder that holds the link, so the link's own name is
  // dropped. This needs a non-empty `link`, which check_entries ensures before calling.
  std::vector<std::string> at(link.begin(), link.end() - 1);
  size_t start = 0;
  while (start <= target.size()) {
    size_t end = target.find('/', start);
    if (end == std::string::npos) end = target.size();
    std::string part = target.substr(start, end - start);
    if (part == "..") {
      // For the link lib/a, the target "../bin/x" goes from {lib} through {} to {bin, x} and
      // passes. "../../x" meets the second ".." with nothing left and fails, even if later parts
      // would lead back in.
      if (at.empty()) return fail("the link \"" + shown(name) + "\" points outside the archive");
      at.pop_back();
    } else if (!part.empty() && part != ".") {
      at.push_back(part);
    }
    start = end + 1;
  }
  return ok();
}

std::string joined(const std::vector<std::string>& parts) {
  std::string s;
  for (const auto& p : parts) s += (s.empty() ? "" : "/") + p;
  return s;
}

// First pass: every entry is checked before anything is written.
Result<std::vector<std::string>> check_entries(const fs::path& file) {
  auto reader = open_reader(file);
  if (!reader) return fail(reader.error());
  struct archive* a = reader->get();
  std::set<std::string> top;
  std::set<std::string> files;  // regular files seen so far: the only hard-link targets
  std::set<std::string> links;  // symbolic links seen so far: nothing may be written through one
  struct archive_entry* entry = nullptr;
  while (true) {
    // Anything but a clean header counts as damage, libarchive's warnings included.
    int rc = archive_read_next_header(a, &entry);
    if (rc == ARCHIVE_EOF) break;
    if (rc != ARCHIVE_OK) return fail(reader_error(a));
    const char* raw = archive_entry_pathname(entry);
    std::string name = raw != nullptr ? raw : "";
    auto parts = entry_components(name);
    if (!parts) return fail(parts.error());
    // Checks each parent folder of the entry: for "a/b/c" these are "a" and "a/b".
    for (size_t n = 1; n < parts->size(); ++n)
      if (links.contains(joined({parts->begin(), parts->begin() + static_cast<long>(n)})))
        return fail("the entry \"" + shown(name) + "\" lies behind a link");
    const std::string path = joined(*parts);
    // Hard links come before the type switch because libarchive marks them by this field and has
    // no file type for them.
    if (const char* hard = archive_entry_hardlink(entry); hard != nullptr) {
      auto target = entry_components(hard);
      if (!target) return fail("the link \"" + shown(name) + "\": " + target.error());
      if (!files.contains(joined(*target)))
        return fail("the link \"" + shown(name) + "\" does not point at a file of the archive");
      // The new name is itself a file from now on, so a later hard link may point at it.
      files.insert(path);
    } else {
      switch (archive_entry_filetype(entry)) {
        case AE_IFREG:
          files.insert(path);
          break;
        case AE_IFDIR:
          break;
        case AE_IFLNK: {
          const char* t = archive_entry_symlink(entry);
          // An entry such as "./" has no components, and check_link_target would step back from
          // the end of an empty list.
          if (parts->empty()) return fail("a link replaces the root");
          if (auto s = check_link_target(*parts, t != nullptr ? t : "", name); !s)
            return fail(s.error());
          links.insert(path);
          break;
        }
        default:
          return fail("the entry \"" + shown(name) + "\" is neither a file, a folder nor a link");
      }
    }
    // The set merges repeated names and keeps them sorted. The root entry adds nothing, so an
    // archive holding only "./" counts as empty below.
    if (!parts->empty()) top.insert(parts->front());
    // Reading the data proves the compressed stream is whole.
    if (archive_read_data_skip(a) != ARCHIVE_OK) return fail(reader_error(a));
  }
  if (top.empty()) return fail("the archive is empty");
  return std::vector<std::string>(top.begin(), top.end());
}

// Copies one entry's data block by block. Each block carries its offset, so gaps in a sparse file
// keep their place.
Status copy_data(struct archive* in, struct archive* out) {
  const void* buf = nullptr;
  size_t size = 0;
  la_int64_t offset = 0;
  while (true) {
    int rc = archive_read_data_block(in, &buf, &size, &offset);
    // End of file here means the end of this entry's data, not of the archive.
    if (rc == ARCHIVE_EOF) return ok();
    if (rc != ARCHIVE_OK) return fail(reader_error(in));
    if (archive_write_data_block(out, buf, size, offset) != ARCHIVE_OK)
      return fail("cannot write: " + error_of(out));
  }
}

// Compares whole components, so /a/bc is not inside /a/b although the text begins the same. The
// root counts as inside itself.
bool inside(const fs::path& root, const fs::path& p) {
  auto r = root.begin();
  auto q = p.begin();
  for (; r != root.end(); ++r, ++q)
    if (q == p.end() || *r != *q) return false;
  return true;
}

// Last pass: with the tree written, every link must resolve inside the root, also through chains
// of links that each looked harmless by name.
Status check_links(const fs::path& root) {
  std::error_code ec;
  // The iterator does not descend through links to folders, so a link is examined but never walked
  // into. An error ends the loop and is reported after it.
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (!it->is_symlink(ec)) continue;
    // weakly_canonical accepts a path whose last parts do not exist, so a missing target is not by
    // itself an error.
    fs::path resolved = fs::weakly_canonical(it->path(), ec);
    if (ec || !inside(root, resolved))
      return fail("the link \"" + shown(it->path().lexically_relative(root).string()) +
                  "\" points outside the archive");
  }
  if (ec) return fail("cannot read the unpacked files: " + ec.message());
  return ok();
}

}  // namespace

Result<std::vector<std::string>> unpack_archive(const fs::path& archive, const fs::path& dest) {
  auto top = check_entries(archive);
  if (!top) return fail(top.error());

  std::error_code ec;
  // The root must be free of links: the writer refuses paths that pass through one, and
  // check_links compares against resolved paths. A missing folder fails here.
  fs::path root = fs::canonical(dest, ec);
  if (ec) return fail("cannot use the folder " + dest.string() + ": " + ec.message());

  // A reader only moves forward, so the second pass needs a new one.
  auto reader = open_reader(archive);
  if (!reader) return fail(reader.error());
  Writer writer(archive_write_disk_new());
  if (!writer) return fail("cannot write files");
  // PERM applies the stored mode without the umask, and TIME restores modification times. The
  // other two make libarchive itself refuse to write through links or along "..". Its option
  // against absolute paths cannot be added, because the paths set below are absolute.
  archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME |
                                                   ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                   ARCHIVE_EXTRACT_SECURE_NODOTDOT);

  struct archive* in = reader->get();
  struct archive_entry* entry = nullptr;
  while (true) {
    int rc = archive_read_next_header(in, &entry);
    if (rc == ARCHIVE_EOF) break;
    if (rc != ARCHIVE_OK) return fail(reader_error(in));
    auto parts = entry_components(archive_entry_pathname(entry));
    if (!parts) return fail(parts.error());
    if (parts->empty()) continue;  // the root folder itself
    std::string path = (root / joined(*parts)).string();
    archive_entry_set_pathname(entry, path.c_str());
    if (const char* hard = archive_entry_hardlink(entry); hard != nullptr) {
      auto target = entry_components(hard);
      if (!target) return fail(target.error());
      // Hard-link targets are named from the top of the archive. Left as they are, they would be
      // looked up from the process's working directory. Symbolic targets stay untouched, being
      // relative to their link.
      std::string target_path = (root / joined(*target)).string();
      archive_entry_set_hardlink(entry, target_path.c_str());
    }
    // No set-user-id, set-group-id or sticky bits; folders stay writable for what goes in them.
    mode_t perm = archive_entry_perm(entry) & 0777;
    // A folder stored as 0555 becomes 0755, so its files can still be created.
    if (archive_entry_filetype(entry) == AE_IFDIR) perm |= 0700;
    archive_entry_set_perm(entry, perm);
    if (archive_write_header(writer.get(), entry) != ARCHIVE_OK)
      return fail(std::string("cannot unpack \"") + shown(joined(*parts)) +
                  "\": " + error_of(writer.get()));
    // Entries of size zero, such as folders and empty files, have no data to copy.
    if (archive_entry_size(entry) > 0)
      if (auto s = copy_data(in, writer.get()); !s) return fail(s.error());
    if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK)
      return fail(std::string("cannot unpack \"") + shown(joined(*parts)) +
                  "\": " + error_of(writer.get()));
  }
  // libarchive postpones some folder permissions and times until the close, so errors in them
  // appear only here.
  if (archive_write_close(writer.get()) != ARCHIVE_OK)
    return fail("cannot finish unpacking: " + error_of(writer.get()));
  if (auto s = check_links(root); !s) return fail(s.error());
  return *top;
}

}  // namespace tidemark::updater
