/*
 * Brings files and scene folders picked by the user into the library folder as new items. Each
 * path gets a fresh id and a readable name, is sorted by its extension or as a folder, and is
 * copied under that id; the state's lock is not held during the copying. The finished items are
 * then added to the library and saved in one locked step. One bad path does not stop the others:
 * its message is collected, and the messages become the error when nothing was imported, or a
 * toast when something was. The file dialog ends in the same import, run on a worker.
 */
#include "wallpaper/import.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <set>
#include <system_error>

#include "core/language.h"
#include "core/state.h"

namespace tidemark::wallpaper {
namespace fs = std::filesystem;

namespace {

// Shared by all imports, which may run on several threads, hence atomic. It tells apart ids made
// at the same clock reading.
std::atomic<uint32_t> g_import_counter{0};

// ---- text helpers ----

void append_utf8(std::string& out, char32_t c) {
  // The lead byte carries the length and the top bits, each following byte six more bits. U+00E9
  // gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9. Surrogates and values above U+10FFFF are not
  // checked here; decode_lossy yields neither.
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Decodes UTF-8, replacing each maximal invalid subsequence with U+FFFD.
std::u32string decode_lossy(std::string_view s) {
  std::u32string out;
  size_t i = 0, n = s.size();
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  while (i < n) {
    unsigned char b = byte(i);
    if (b < 0x80) {
      out += b;
      ++i;
      continue;
    }
    int len = 0;
    // The range allowed for the second byte; later bytes may be anything from 0x80 to 0xBF.
    unsigned char lo = 0x80, hi = 0xBF;
    char32_t cp = 0;
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2, cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3, cp = b & 0x0F;
      // After 0xE0 a smaller second byte would be an overlong form, and after 0xED a larger one
      // would be a surrogate.
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4, cp = b & 0x07;
      // Likewise 0xF0 needs at least 0x90 to avoid an overlong form, and 0xF4 at most 0x8F to stay
      // within U+10FFFF.
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    }
    // No sequence starts with this byte: a stray continuation byte, 0xC0, 0xC1, or 0xF5 and above.
    // It is replaced alone.
    if (len == 0) {
      out += U'\uFFFD';
      ++i;
      continue;
    }
    int k = 1;
    for (; k < len && i + k < n; ++k) {
      unsigned char c = byte(i + k);
      unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
      if (c < l || c > h) break;
      cp = (cp << 6) | (c & 0x3F);
    }
    // The sequence broke off after `k` good bytes, which become one U+FFFD. The byte that broke it
    // is not consumed but read again as a new start: E2 82 41 gives U+FFFD, then "A".
    if (k < len) {
      out += U'\uFFFD';
      i += k;
      continue;
    }
    out += cp;
    i += len;
  }
  return out;
}

std::string encode(const std::u32string& s) {
  std::string out;
  for (char32_t c : s) append_utf8(out, c);
  return out;
}

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The upper-case form of one character (possibly several characters, "ß" gives "SS"). ASCII is
// mapped directly so that no locale rule (the Turkish dotted i) applies.
std::string upper_case(char32_t c) {
  if (c < 0x80) return std::string(1, static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c));
  std::string one;
  append_utf8(one, c);
  gchar* up = g_utf8_strup(one.c_str(), static_cast<gssize>(one.size()));
  // Falls back to the unchanged character should GLib return nothing.
  std::string out = up ? up : one;
  g_free(up);
  return out;
}

std::string lower_case(std::string_view text) {
  std::u32string cs = decode_lossy(text);
  // Maps one character to one, so it can be done in place. ASCII is again handled without GLib,
  // which keeps extensions such as "GIF" independent of the locale.
  for (auto& c : cs) {
    if (c < 0x80) {
      if (c >= 'A' && c <= 'Z') c += 32;
    } else {
      c = g_unichar_tolower(c);
    }
  }
  return encode(cs);
}

// The final name of a path as its components give it ("a/b/" gives "b", "a/." gives "a"); none
// for the root, "." or a name "..".
std::optional<std::string> final_name(const fs::path& path) {
  std::string s = path.native();
  std::optional<std::string> last;
  size_t i = 0;
  // Runs up to and including the end position, so the part after the last slash is looked at too.
  // Empty parts and "." leave the earlier name standing, while ".." replaces it and then leads to
  // no name: "a/.." gives none.
  while (i <= s.size()) {
    size_t j = s.find('/', i);
    if (j == std::string::npos) j = s.size();
    std::string part = s.substr(i, j - i);
    if (!part.empty() && part != ".") last = part;
    i = j + 1;
  }
  if (!last || *last == "..") return std::nullopt;
  return last;
}

// Splits a final name at its last dot: (stem, extension); ".name" and names without a dot have
// no extension.
std::pair<std::string, std::optional<std::string>> split_name(const std::string& name) {
  auto dot = name.rfind('.');
  // "a.tar.gz" splits into "a.tar" and "gz". "name." has an extension, but an empty one.
  if (dot == std::string::npos || dot == 0) return {name, std::nullopt};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

// Fills "{}" with `name` and "{ext}" with `ext` in one pass, so text inside the name is never
// taken for a placeholder.
std::string fill(std::string_view tmpl, const std::string& name, const std::string& ext) {
  std::string out;
  for (size_t i = 0; i < tmpl.size();) {
    // With the name "a{ext}b" and the extension "mkv", "{}: .{ext}" becomes "a{ext}b: .mkv",
    // because inserted text is not scanned again. Near the end substr simply returns fewer
    // characters, so no bounds check is needed.
    if (tmpl.substr(i, 2) == "{}") {
      out += name;
      i += 2;
    } else if (tmpl.substr(i, 5) == "{ext}") {
      out += ext;
      i += 5;
    } else {
      out += tmpl[i++];
    }
  }
  return out;
}

std::string system_text(int err) {
  return std::generic_category().message(err);
}

// Compares the paths as text, without touching the disk, so links must already be resolved where
// they matter; copy_dir passes canonical paths. The folder itself does not count as inside.
bool inside(const fs::path& folder, const fs::path& path) {
  auto rel = path.lexically_normal().lexically_relative(folder.lexically_normal());
  return !rel.empty() && *rel.begin() != ".." && rel != ".";
}

// What one folder copy shares through all levels of its recursion.
struct CopyContext {
  fs::path root;                // canonical picked folder
  fs::path top_dest;            // canonical destination folder (never copied into itself)
  std::vector<fs::path> stack;  // canonical folders being copied, outermost first
  fs::path top_source;          // the picked folder as given
  std::vector<std::string>* left_out = nullptr;  // paths relative to the picked folder

  void leave_out(const fs::path& entry) const {
    if (left_out) left_out->push_back(entry.lexically_relative(top_source).generic_string());
  }
};

// Copies one folder level and calls itself for subfolders, returning the bytes copied. The first
// error ends the whole copy, with what was written so far left in place for the caller to remove.
// Entries that don't belong are noted and skipped instead.
Result<uint64_t> copy_dir(const fs::path& source, const fs::path& destination, CopyContext& ctx) {
  std::error_code ec;
  fs::create_directories(destination, ec);
  if (ec) return fail(ec.message());
  auto canonical_source = fs::canonical(source, ec);
  if (ec) return fail(ec.message());
  // Pushed before the entries are read, so that a link back to this very folder is recognised. It
  // is popped only on success, as after an error the context is not used again.
  ctx.stack.push_back(canonical_source);
  uint64_t total = 0;
  fs::directory_iterator it(source, ec);
  if (ec) return fail(ec.message());
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return fail(ec.message());
    const auto& entry = it->path();
    // Named after the entry, not after a link's target. The copy therefore holds real files and
    // folders where the source had links.
    auto to = destination / entry.filename();
    auto link = fs::symlink_status(entry, ec);
    if (ec) return fail(ec.message());
    fs::path real = entry;
    if (fs::is_symlink(link)) {
      // Links are followed only into the picked folder itself.
      std::error_code lec;
      real = fs::canonical(entry, lec);
      if (lec || !(real == ctx.root || inside(ctx.root, real))) {
        ctx.leave_out(entry);
        continue;
      }
    }
    auto st = fs::status(real, ec);
    if (ec) return fail(ec.message());
    if (fs::is_directory(st)) {
      auto canonical_dir = fs::canonical(real, ec);
      if (ec) return fail(ec.message());
      // In the picked folder "/pack", a link "/pack/a/up" to "/pack" finds its target on the stack
      // and is left out; following it would never end. The destination is tested as well, in case
      // the library lies within the picked folder. A folder reached twice without enclosing itself
      // is simply copied twice.
      bool cycle = canonical_dir == ctx.top_dest;
      for (const auto& open : ctx.stack) cycle = cycle || open == canonical_dir;
      if (cycle) {
        ctx.leave_out(entry);
        continue;
      }
      auto sub = copy_dir(real, to, ctx);
      if (!sub) return sub;
      total += *sub;
    } else if (fs::is_regular_file(st)) {
      auto copied = copy_file_contents(real, to);
      if (!copied) return copied;
      total += *copied;
    } else {
      // Sockets, pipes and devices are not part of a scene.
      ctx.leave_out(entry);
    }
  }
  // A failed step of the listing ends the loop as if the folder were done.
  if (ec) return fail(ec.message());
  ctx.stack.pop_back();
  return total;
}

}  // namespace

// Builds "w", the time in hexadecimal and three hexadecimal digits of the counter. For nanos 0x1a
// and counter 5 the result is "w1a005".
std::string make_import_id(unsigned __int128 nanos, uint32_t counter) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string digits;
  // Digits come out lowest first and are appended in reverse below. The loop runs at least once,
  // so a time of 0 still gives "0".
  do {
    digits += kHex[static_cast<unsigned>(nanos & 0xF)];
    nanos >>= 4;
  } while (nanos != 0);
  std::string out = "w";
  out.append(digits.rbegin(), digits.rend());
  // Keeps the low 12 bits, which is what three digits hold: counter 4097 gives "001".
  unsigned c = counter % 4096;
  out += kHex[(c >> 8) & 0xF];
  out += kHex[(c >> 4) & 0xF];
  out += kHex[c & 0xF];
  return out;
}

std::string next_import_id() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  // A clock set before 1970 would give a negative count; it is taken as 0.
  unsigned __int128 nanos = ns > 0 ? static_cast<unsigned __int128>(ns) : 0;
  return make_import_id(nanos, g_import_counter.fetch_add(1));
}

// "/x/sea_view--2.final.mp4" gives "Sea view 2 final": the extension goes, separators turn into
// blanks, runs of blanks shrink to one and the first letter is raised. "Fondo" stands in when
// nothing is left, as for "___.png".
std::string display_name_from_path(const fs::path& path) {
  auto name = final_name(path);
  if (!name) return "Fondo";
  std::u32string stem = decode_lossy(split_name(*name).first);
  for (auto& c : stem) {
    if (c == U'_' || c == U'-' || c == U'.') c = U' ';
  }
  std::u32string joined;
  bool pending_blank = false;
  for (char32_t c : stem) {
    if (is_unicode_space(c)) {
      // A blank is only remembered here and written once another character follows. Blanks at the
      // start and at the end thus disappear.
      pending_blank = !joined.empty();
      continue;
    }
    if (pending_blank) joined += U' ';
    pending_blank = false;
    joined += c;
  }
  if (joined.empty()) return "Fondo";
  // The first character is converted separately, since its upper-case form may be longer than one
  // character.
  return upper_case(joined.front()) + encode(joined.substr(1));
}

std::string path_extension(const fs::path& path) {
  auto name = final_name(path);
  if (!name) return {};
  return split_name(*name).second.value_or("");
}

// Expects a lower-case extension without the dot; "MP4" would count as unsupported. import_item
// lowers it first.
ImportClass classify_extension(std::string_view ext) {
  for (auto e : {"mp4", "webm", "mov", "m4v"}) {
    if (ext == e) return ImportClass::Video;
  }
  for (auto e : {"jpg", "jpeg", "png", "webp", "gif", "avif", "bmp"}) {
    if (ext == e) return ImportClass::Image;
  }
  if (ext == "html" || ext == "htm") return ImportClass::Scene;
  if (ext == "mkv" || ext == "avi") return ImportClass::NeedsConversion;
  return ImportClass::Unsupported;
}

// Copies the bytes of one regular file into a new file and returns their number. The permission
// bits are given twice: the umask may trim them when the file is created, so fchmod sets them in
// full at the end.
Result<uint64_t> copy_file_contents(const fs::path& source, const fs::path& destination) {
  // Without O_NONBLOCK, opening a named pipe that has no writer would hang here. The flag is
  // cleared again once the file is known to be regular.
  int in = ::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (in < 0) return fail(system_text(errno));
  // Asks the open descriptor rather than the path, so the type checked belongs to the very file
  // that is read.
  struct stat st {};
  if (::fstat(in, &st) != 0) {
    int err = errno;
    ::close(in);
    return fail(system_text(err));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(in);
    // Opening a folder for reading succeeds, so this is where it gets its usual error text.
    if (S_ISDIR(st.st_mode)) return fail(system_text(EISDIR));
    return fail("the source path is not a regular file");
  }
  ::fcntl(in, F_SETFL, ::fcntl(in, F_GETFL) & ~O_NONBLOCK);
  // The destination is a new name: made here (never an existing file), and removed again on
  // every failure, so a failed copy leaves nothing in the library folder.
  int out = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                   st.st_mode & 07777);
  if (out < 0) {
    int err = errno;
    ::close(in);
    return fail(system_text(err));
  }
  // The error number is passed by value, so the calls in here cannot overwrite it before it is
  // turned into text.
  auto give_up = [&](int err, bool close_out) {
    ::close(in);
    if (close_out) ::close(out);
    ::unlink(destination.c_str());
    return fail(system_text(err));
  };
  uint64_t total = 0;
  char buffer[1 << 16];
  while (true) {
    ssize_t got = ::read(in, buffer, sizeof buffer);
    // A signal interrupted the call before any data was moved; it is simply repeated.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return give_up(errno, true);
    if (got == 0) break;
    // write may take less than it was offered. If 40000 of 65536 bytes went out, the next round
    // starts at 40000 with 25536 left.
    for (ssize_t done = 0; done < got;) {
      ssize_t put = ::write(out, buffer + done, static_cast<size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) return give_up(errno, true);
      done += put;
    }
    total += static_cast<uint64_t>(got);
  }
  ::fchmod(out, st.st_mode & 07777);
  // Some file systems report a failed write only on closing, so the result counts. The descriptor
  // must not be closed a second time, hence the false.
  if (::close(out) != 0) return give_up(errno, false);
  ::close(in);
  return total;
}

// Prepares the shared context and starts the recursion. `root` limits where links may lead, and
// `source` is what the left-out paths are relative to; import_item passes the picked folder for
// both.
Result<uint64_t> copy_dir_recursive(const fs::path& source, const fs::path& destination,
                                    const fs::path& root, std::vector<std::string>* left_out) {
  std::error_code ec;
  CopyContext ctx;
  ctx.top_source = source;
  ctx.left_out = left_out;
  ctx.root = fs::canonical(root, ec);
  if (ec) return fail(ec.message());
  // Created before it is resolved, because fs::canonical fails on a path that does not exist.
  fs::create_directories(destination, ec);
  if (ec) return fail(ec.message());
  ctx.top_dest = fs::canonical(destination, ec);
  if (ec) return fail(ec.message());
  return copy_dir(source, destination, ctx);
}

std::string capped_list(const std::vector<std::string>& entries, std::string_view separator) {
  std::string out;
  size_t shown = std::min(entries.size(), kListedFailures);
  for (size_t i = 0; i < shown; ++i) {
    if (i) out += separator;
    out += entries[i];
  }
  // With two entries more than the limit, the list ends in "…and 2 more".
  if (entries.size() > shown) {
    out += separator;
    out += fill(core::L("…and {} more", "…y {} más", "…et {} de plus"),
                std::to_string(entries.size() - shown), "");
  }
  return out;
}

void emit_toast(core::App& app, const std::string& text) {
  app.events.emit_to("main", "farrow:toast", json(text));
}

Result<std::vector<core::Item>> import_item(core::App& app, const std::vector<std::string>& paths) {
  fs::path data_dir;
  {
    // Held only to copy the folder's path. The copying below can take long and must not block
    // other users of the state.
    auto lock = app.state->lock();
    data_dir = app.state->data_dir;
  }
  fs::path library = data_dir / "library";

  std::vector<core::Item> items;
  std::vector<std::string> errors;
  for (const auto& text : paths) {
    fs::path path(text);
    std::string id = next_import_id();
    std::string name = display_name_from_path(path);
    core::Item item;
    std::error_code ec;
    // A missing path is not a folder either, so it goes to the file branch and fails there, on its
    // extension or when it is opened.
    if (fs::is_directory(path, ec)) {
      if (!fs::exists(path / "index.html", ec)) {
        errors.push_back(
            fill(core::L("“{}”: a scene folder must contain an index.html",
                         "“{}”: la carpeta de una escena debe tener un index.html",
                         "« {} » : le dossier d'une scène doit contenir un index.html"),
                 name, ""));
        continue;
      }
      fs::path destination = library / id;
      if (!inside(library, destination)) continue;
      std::vector<std::string> left_out;
      auto copied = copy_dir_recursive(path, destination, path, &left_out);
      if (!copied) {
        fs::remove_all(destination, ec);  // the new folder, with what was copied into it
        errors.push_back(copied.error());
        continue;
      }
      // A notice, not a failure: the scene is still imported, and the text reaches the user
      // through the toast at the end. Sorted because a folder listing comes in no fixed order.
      if (!left_out.empty()) {
        std::sort(left_out.begin(), left_out.end());
        errors.push_back(fill(core::L("“{}”: left out (links leading out of the folder, or not a "
                                      "file or folder): {ext}",
                                      "“{}”: se omitieron (enlaces que salen de la carpeta, o ni "
                                      "archivo ni carpeta): {ext}",
                                      "« {} » : laissés de côté (liens qui sortent du dossier, ou "
                                      "ni fichier ni dossier) : {ext}"),
                              name, capped_list(left_out, ", ")));
      }
      item.kind = "scene";
      item.src = (destination / "index.html").string();
      item.size = *copied;
    } else {
      std::string ext = lower_case(path_extension(path));
      auto cls = classify_extension(ext);
      if (cls == ImportClass::NeedsConversion) {
        errors.push_back(fill(
            core::L("“{}”: .{ext} can't be played with hardware acceleration. Convert it to MP4 "
                    "(H.264/H.265) or WebM.",
                    "“{}”: .{ext} no se puede reproducir con aceleración de hardware. Conviértelo "
                    "a MP4 (H.264/H.265) o WebM.",
                    "« {} » : le .{ext} ne peut pas être lu avec l'accélération matérielle. "
                    "Convertissez-le en MP4 (H.264/H.265) ou WebM."),
            name, ext));
        continue;
      }
      if (cls == ImportClass::Unsupported) {
        errors.push_back(
            fill(core::L("“{}”: .{ext} format not supported", "“{}”: formato .{ext} no soportado",
                         "« {} » : format .{ext} non pris en charge"),
                 name, ext));
        continue;
      }
      // A scene page gets a folder of its own, as a scene folder does: a scene reaches the files
      // of its folder, and the library folder holds every other item.
      bool scene = cls == ImportClass::Scene;
      fs::path folder = scene ? library / id : library;
      // The stored name comes from the id, so two files of the same name don't collide: "CLIP.MP4"
      // becomes something like "w1a005.mp4".
      fs::path destination = scene ? folder / "index.html" : library / (id + "." + ext);
      if (!inside(library, destination)) continue;
      // create_directory also returns false, without an error, when the folder is already there.
      // It then belongs to something else, so the path is given up and the folder is not removed.
      if (scene && !fs::create_directory(folder, ec)) {
        errors.push_back(ec ? ec.message() : system_text(EEXIST));
        continue;
      }
      auto copied = copy_file_contents(path, destination);
      if (!copied) {
        // Takes away the folder just made; copy_file_contents has already removed its own partial
        // file.
        if (scene) fs::remove_all(folder, ec);
        errors.push_back(copied.error());
        continue;
      }
      item.kind = cls == ImportClass::Video   ? "video"
                  : cls == ImportClass::Image ? "image"
                                              : "scene";
      item.src = destination.string();
      item.size = *copied;
    }
    item.id = id;
    item.name = name;
    // An image serves as its own thumbnail. delete_item_files relies on the two paths being equal
    // to avoid deleting the file twice.
    if (item.kind == "image") item.thumb = item.src;
    item.builtin = false;
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
    item.added = secs > 0 ? static_cast<uint64_t>(secs) : 0;
    items.push_back(std::move(item));
  }

  {
    auto lock = app.state->lock();
    // Copied rather than moved, as the items are still needed for the re-encoding requests and the
    // return value.
    for (const auto& item : items) app.state->library.push_back(item);
    core::save_state(*app.state);
  }

  auto joined = [&] { return capped_list(errors, "\n"); };
  // An empty list of paths is no error and gives an empty list back.
  if (items.empty()) {
    if (!errors.empty()) return fail(joined());
    return items;
  }
  if (!errors.empty()) emit_toast(app, joined());
  // Asked for only after the items are in the library and the lock is released. The hook may be
  // unset.
  if (app.hooks.request_reencode) {
    for (const auto& item : items) {
      if (item.kind == "video") app.hooks.request_reencode(app, item.id);
    }
  }
  return items;
}

Result<json> import_paths(core::App& app, const std::vector<std::string>& paths) {
  auto items = import_item(app, paths);
  if (!items) return fail(items.error());
  return json(*items);
}

// Returns at once; the answer comes later through `reply`, from the dialog's callback or from the
// worker that imports.
void pick_files(core::App& app, bool folder, core::Reply reply) {
  platform::FileDialogSpec spec;
  spec.folder = folder;
  spec.multiple = !folder;
  if (folder) {
    spec.title = core::L("Choose the scene folder (with index.html)",
                         "Elige la carpeta de la escena (con index.html)",
                         "Choisissez le dossier de la scène (avec index.html)");
  } else {
    spec.title = core::L("Import wallpapers", "Importar fondos", "Importer des fonds");
    // Lists the extensions classify_extension accepts, so the two should change together. It only
    // narrows what the dialog shows, as import_item classifies each file again.
    spec.filters.push_back({core::L("Videos, images and scenes", "Videos, imágenes y escenas",
                                    "Vidéos, images et scènes"),
                            {"mp4", "webm", "mov", "m4v", "jpg", "jpeg", "png", "webp", "gif",
                             "avif", "bmp", "html", "htm"}});
  }
  // Shared by the copies of the callback, so that a second call from the dialog does nothing and
  // one request gets one reply.
  auto once = std::make_shared<std::atomic<bool>>(false);
  // The closures hold copies of everything but the app, since this function has returned by the
  // time they run.
  app.shell.run_on_main([&app, spec, folder, reply, once] {
    app.shell.file_dialog(spec, [&app, folder, reply, once](std::vector<std::string> chosen) {
      if (once->exchange(true)) return;
      std::vector<std::string> paths;
      for (auto& p : chosen) {
        // Only local file paths are imported.
        if (!p.empty() && p.front() == '/') paths.push_back(std::move(p));
      }
      if (folder && paths.size() > 1) paths.resize(1);
      // A cancelled dialog, or a choice without local paths, answers with an empty list rather
      // than an error.
      if (paths.empty()) return reply(json::array());
      // The copying runs on a worker, so large files don't freeze the interface.
      app.runtime.spawn_blocking([&app, paths = std::move(paths), reply] {
        reply.with([&] { return import_paths(app, paths); });
      });
    });
  });
}

}  // namespace tidemark::wallpaper
