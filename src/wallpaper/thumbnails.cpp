#include "wallpaper/thumbnails.h"

#include <stdlib.h>
#include <unistd.h>
#include <vips/vips.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/files.h"
#include "core/language.h"
#include "core/process.h"
#include "core/state.h"
#include "imaging/vips_start.h"
#include "mac/probes.h"
#include "wallpaper/base64.h"

namespace tidemark::wallpaper {

namespace fs = std::filesystem;

namespace {

std::mutex& finder_mutex() {
  static std::mutex m;
  return m;
}
FfmpegFinder& finder() {
  static FfmpegFinder f;
  return f;
}

std::optional<fs::path> locate_ffmpeg() {
  FfmpegFinder f;
  {
    std::lock_guard lock(finder_mutex());
    f = finder();
  }
  return f ? f() : mac::find_ffmpeg();
}

// Owns one VipsImage reference.
struct Image {
  VipsImage* p = nullptr;
  Image() = default;
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
  ~Image() {
    if (p) g_object_unref(p);
  }
};

std::string os_text(int err) {
  return std::error_code(err, std::system_category()).message() + " (os error " +
         std::to_string(err) + ")";
}

// A private folder made with mkdtemp from `pattern` (which ends in "XXXXXX").
Result<fs::path> make_private_folder(const fs::path& pattern) {
  std::string p = pattern.string();
  if (::mkdtemp(p.data()) == nullptr) return fail(os_text(errno));
  return fs::path(p);
}

void remove_folder(const fs::path& folder) {
  std::error_code ec;
  fs::remove_all(folder, ec);
}

bool non_empty_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec) && fs::file_size(path, ec) > 0 && !ec;
}

// Decodes any picture vips reads and writes it as an 8-bit RGB JPEG.
bool convert_to_jpeg(const fs::path& from, const fs::path& to) {
  if (!imaging::vips_ready()) return false;
  Image in, rgb, three, bytes;
  in.p = vips_image_new_from_file(from.c_str(), nullptr);
  if (!in.p || vips_colourspace(in.p, &rgb.p, VIPS_INTERPRETATION_sRGB, nullptr) != 0 ||
      vips_extract_band(rgb.p, &three.p, 0, "n", std::min(3, rgb.p->Bands), nullptr) != 0 ||
      vips_cast_uchar(three.p, &bytes.p, nullptr) != 0 ||
      vips_jpegsave(bytes.p, to.c_str(), nullptr) != 0) {
    vips_error_clear();
    return false;
  }
  return true;
}

// A path made absolute (relative to the working folder), so that it never reads as an option.
fs::path absolute_path(const fs::path& path) {
  std::error_code ec;
  fs::path abs = fs::absolute(path, ec);
  return ec ? path : abs;
}

// ffmpeg at 1.5 s, 0.3 s and 0 s into fresh files of `work`; the first good picture.
std::optional<fs::path> grab_with_ffmpeg(const fs::path& ffmpeg, const fs::path& source,
                                         const fs::path& work) {
  int n = 0;
  for (const char* at : {"1.5", "0.3", "0"}) {
    fs::path out = work / ("frame-" + std::to_string(n++) + ".jpg");
    auto run = core::run_process(
        ffmpeg.string(),
        {"-y", "-hide_banner", "-loglevel", "error", "-ss", at, "-i", mac::ffmpeg_path_arg(source),
         "-frames:v", "1", "-vf", "scale=640:-2", "-q:v", "3", mac::ffmpeg_path_arg(out)});
    if (run && run->exit_code == 0 && non_empty_file(out) && !frame_is_dark(out)) return out;
  }
  return std::nullopt;
}

// The system's Quick Look preview of `source`, re-encoded as a JPEG in `work`. Quick Look writes
// into a private folder of its own in the temporary folder, removed afterwards.
std::optional<fs::path> grab_with_quick_look(const fs::path& source, const fs::path& work) {
  // An unusable TMPDIR (missing, not a folder) leaves Quick Look without a folder: no picture.
  std::error_code ec;
  const fs::path temp = fs::temp_directory_path(ec);
  if (ec) return std::nullopt;
  auto folder =
      make_private_folder(temp / ("tidemark-ql-" + std::to_string(::getpid()) + "-XXXXXX"));
  if (!folder) return std::nullopt;
  auto run = core::run_process(
      "qlmanage", {"-t", "-s", "640", "-o", folder->string(), absolute_path(source).string()});
  bool ran = run && run->exit_code == 0;
  fs::path out = work / "preview.jpg";
  bool converted = false;
  for (fs::directory_iterator it(*folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() == ".png") {
      converted = convert_to_jpeg(it->path(), out);
      break;
    }
  }
  remove_folder(*folder);
  if (ran && converted && !frame_is_dark(out)) return out;
  return std::nullopt;
}

}  // namespace

void set_ffmpeg_finder(FfmpegFinder f) {
  std::lock_guard lock(finder_mutex());
  finder() = std::move(f);
}

bool frame_is_dark(const fs::path& picture) {
  if (!imaging::vips_ready()) return true;
  Image small, grey, band, bytes;
  double average = 0;
  if (vips_thumbnail(picture.c_str(), &small.p, 32, "height", 32, nullptr) != 0 ||
      vips_colourspace(small.p, &grey.p, VIPS_INTERPRETATION_B_W, nullptr) != 0 ||
      vips_extract_band(grey.p, &band.p, 0, nullptr) != 0 ||
      vips_cast_uchar(band.p, &bytes.p, nullptr) != 0 ||
      vips_avg(bytes.p, &average, nullptr) != 0) {
    vips_error_clear();
    return true;
  }
  return average < 10.0;
}

namespace {

// The work folder of one thumbnail: ".<thumbnail's name>.XXXXXX" beside it.
constexpr std::string_view kWorkSuffix = ".XXXXXX";

// Removes a folder when it goes out of scope, whichever way the work ends.
struct FolderGuard {
  fs::path folder;
  ~FolderGuard() { remove_folder(folder); }
};

Status make_video_thumb_in(const fs::path& source, const fs::path& output, const fs::path& work) {
  std::optional<fs::path> picture;
  if (auto ffmpeg = locate_ffmpeg()) picture = grab_with_ffmpeg(*ffmpeg, source, work);
  if (!picture) picture = grab_with_quick_look(source, work);
  if (!picture) return fail(kNoThumbnail);
  if (::rename(picture->c_str(), output.c_str()) != 0) return fail(os_text(errno));
  return ok();
}

}  // namespace

Status make_video_thumb(const fs::path& source, const fs::path& output) {
  // Every try writes a new file of a private folder beside the thumbnail; the good one is renamed
  // over the thumbnail, so a failed try never takes the old picture away and two jobs never take
  // each other's picture. The folder goes on every path, a thrown error included.
  auto work = make_private_folder(output.parent_path() /
                                  ("." + output.filename().string() + std::string(kWorkSuffix)));
  if (!work) return fail(work.error());
  FolderGuard guard{*work};
  try {
    return make_video_thumb_in(source, output, *work);
  } catch (const std::exception&) {
    return fail(kNoThumbnail);
  }
}

void sweep_thumb_work_folders(const fs::path& data_dir) {
  // Left by a process that ended while making a thumbnail: ".<id>.jpg." and six characters.
  std::error_code ec;
  const fs::path thumbs = data_dir / "library" / "thumbs";
  std::vector<fs::path> stale;
  for (fs::directory_iterator it(thumbs, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const size_t tail = kWorkSuffix.size();
    std::error_code kind;
    if (name.size() > 1 + 4 + tail && name.front() == '.' &&
        name.compare(name.size() - tail - 4, 5, ".jpg.") == 0 &&
        it->symlink_status(kind).type() == fs::file_type::directory) {
      stale.push_back(it->path());
    }
  }
  for (const auto& folder : stale) remove_folder(folder);
}

std::optional<fs::path> thumb_file(const fs::path& data_dir, const std::string& id) {
  // The id names a file of the thumbnail folder and nothing else.
  if (id.empty() || id == "." || id == ".." || id.find('/') != std::string::npos ||
      id.find('\0') != std::string::npos) {
    return std::nullopt;
  }
  return data_dir / "library" / "thumbs" / (id + ".jpg");
}

namespace {

std::string not_found() {
  return core::L("Not found", "No existe", "Introuvable");
}

}  // namespace

Result<json> native_thumb(core::App& app, const std::string& id) {
  std::string src;
  std::optional<fs::path> output;
  {
    auto lock = app.state->lock();
    auto item = core::find_item(app.state->library, id);
    if (!item) return fail(not_found());
    src = item->src;
    output = thumb_file(app.state->data_dir, id);
  }
  if (!output) return fail(kNoThumbnail);
  // The command runs on the blocking pool.
  Status made = fail(kNoThumbnail);
  try {
    made = make_video_thumb(src, *output);
  } catch (const std::exception&) {
    return fail(kNoThumbnail);  // the job did not complete: no picture was made
  }
  if (!made) return fail(made.error());
  auto lock = app.state->lock();
  for (auto& item : app.state->library) {
    if (item.id != id) continue;
    item.thumb = output->string();
    core::save_state(*app.state);
    return json(item);
  }
  return fail(not_found());
}

Result<json> save_thumb(core::App& app, const std::string& id, const std::string& data) {
  auto comma = data.find(',');
  auto payload = comma == std::string::npos ? std::string_view(data)
                                            : std::string_view(data).substr(comma + 1);
  auto bytes = decode_base64_strict(payload);
  if (!bytes) return fail(bytes.error());
  auto lock = app.state->lock();
  for (auto& item : app.state->library) {
    if (item.id != id) continue;
    auto path = thumb_file(app.state->data_dir, id);
    if (!path) return fail(not_found());
    // Written under a temporary name and renamed, so a failed write keeps the old picture.
    if (auto written = core::write_file_atomic(*path, *bytes); !written)
      return fail(written.error());
    item.thumb = path->string();
    core::save_state(*app.state);
    return json(item);
  }
  return fail(not_found());
}

void install_thumbnails(core::App& app) {
  using core::ArgType;
  using core::Kind;
  auto* a = &app;
  // Runs ffmpeg: on the blocking pool, which answers the call.
  app.dispatcher.add({.name = "native_thumb",
                      .kind = Kind::Async,
                      .args = {{"id", ArgType::Text}},
                      .later = [a](const core::Args& args, const core::Caller&, core::Reply reply) {
                        a->runtime.spawn_blocking([a, id = args.text("id"), reply] {
                          reply.with([&] { return native_thumb(*a, id); });
                        });
                      }});
  app.dispatcher.add({"save_thumb",
                      Kind::Sync,
                      {{"id", ArgType::Text}, {"data", ArgType::Text}},
                      [a](const core::Args& args, const core::Caller&) -> Result<json> {
                        return save_thumb(*a, args.text("id"), args.text("data"));
                      }});
}

}  // namespace tidemark::wallpaper
