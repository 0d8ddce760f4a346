/*
 * Turns a list of paths into the choice of target formats offered for them. convert_options drives
 * the rest: it skips paths that are not regular files, classifies the others by extension, reduces
 * their kinds to one batch kind and looks up the formats for it. No file is opened, since the name
 * decides the kind. Nothing is kept between calls, but labels and hints follow the language
 * current at the call.
 */
#include "convert/formats.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <memory>

#include "core/language.h"
#include "core/text.h"

namespace tidemark::convert {

namespace {

// Entries in the three tables are lower case and without the point, because listed compares them
// exactly with what lower_extension returns. No extension stands in two tables, so the order of
// the checks in media_kind does not matter.
constexpr std::array<std::string_view, 9> kImage = {"jpg", "jpeg", "png",  "webp", "bmp",
                                                    "gif", "tif",  "tiff", "ico"};
constexpr std::array<std::string_view, 12> kVideo = {"mp4", "mov", "m4v", "mkv",  "webm", "avi",
                                                     "wmv", "flv", "mpg", "mpeg", "3gp",  "ts"};
constexpr std::array<std::string_view, 10> kAudio = {"mp3", "wav",  "m4a", "aac",  "flac",
                                                     "ogg", "opus", "wma", "aiff", "aif"};

template <size_t N>
bool listed(const std::array<std::string_view, N>& table, std::string_view ext) {
  return std::find(table.begin(), table.end(), ext) != table.end();
}

// Needs valid UTF-8, which lower_extension provides by decoding with lossy_utf8 first. GLib
// allocates the result, so it is released with g_free.
std::string unicode_lower(const std::string& text) {
  std::unique_ptr<gchar, decltype(&g_free)> low(g_utf8_strdown(text.c_str(), -1), &g_free);
  return low ? std::string(low.get()) : text;
}

}  // namespace

std::string file_name_text(const fs::path& path) {
  return core::lossy_utf8(path.filename().native());
}

std::string lower_extension(const fs::path& path) {
  const std::string name = path.filename().native();
  size_t dot = name.rfind('.');
  // A point at the start marks a hidden name, not an extension: ".png" gives "", while "a.tar.GZ"
  // gives "gz". A name that ends in a point gives "" too, from the empty rest.
  if (dot == std::string::npos || dot == 0) return "";
  return unicode_lower(core::lossy_utf8(std::string_view(name).substr(dot + 1)));
}

std::string media_kind(const fs::path& path) {
  std::string ext = lower_extension(path);
  if (ext.empty()) return "none";
  if (listed(kImage, ext)) return "image";
  if (listed(kVideo, ext)) return "video";
  if (listed(kAudio, ext)) return "audio";
  return "none";
}

bool names_regular_file(const fs::path& path) {
  std::error_code ec;
  // With the error_code form a missing or unreachable path answers false instead of throwing.
  return fs::is_regular_file(path, ec);
}

void to_json(json& out, const FormatOption& option) {
  out = json::object();
  out["id"] = option.id;
  out["label"] = option.label;
  out["hint"] = option.hint;
}

FormatOption format_option(std::string id, std::string label, std::string hint) {
  return {std::move(id), std::move(label), std::move(hint)};
}

// The ids do not depend on the language. The six image ids are exactly those convert_image
// accepts, so both lists must change together.
std::vector<FormatOption> formats_for(std::string_view kind) {
  using core::L;
  const std::string lossless = L("Lossless", "Sin pérdida", "Sans perte");
  const std::string web = L("For the web", "Para web", "Pour le web");
  if (kind == "image") {
    return {
        format_option("jpg", "JPG", L("Light photo", "Foto ligera", "Photo légère")),
        format_option("png", "PNG", lossless),
        format_option("webp", "WebP", web),
        format_option("ico", "ICO", L("Icon", "Icono", "Icône")),
        format_option("bmp", "BMP", L("Uncompressed", "Sin comprimir", "Non compressé")),
        format_option("half", "½", L("Half size", "Mitad de tamaño", "Moitié de taille")),
    };
  }
  if (kind == "video") {
    return {
        format_option("mp4", "MP4", "Compatible"),
        format_option("small", L("Light", "Ligero", "Léger"),
                      L("720p, smaller file", "720p, pesa menos", "720p, plus léger")),
        format_option("webm", "WebM", web),
        format_option("gif", "GIF", L("Animated", "Animado", "Animé")),
        format_option("mov", "MOV", "Apple"),
        format_option("mp3", "MP3", L("Audio only", "Solo audio", "Audio seul")),
    };
  }
  if (kind == "audio") {
    return {
        format_option("mp3", "MP3", "Compatible"),
        format_option("m4a", "M4A", "Apple"),
        format_option("wav", "WAV", lossless),
        format_option("flac", "FLAC",
                      L("Lossless, light", "Sin pérdida, ligero", "Sans perte, léger")),
        format_option("ogg", "OGG", L("Open", "Libre", "Libre")),
        format_option("opus", "Opus", L("Voice and web", "Voz y web", "Voix et web")),
    };
  }
  return {};
}

// For example, two videos give "video", a video and a sound give "audio", and an image with a
// video gives "mixed", for which formats_for has nothing to offer.
std::string batch_kind(const std::vector<std::string>& kinds) {
  if (kinds.empty()) return "none";
  if (std::all_of(kinds.begin(), kinds.end(), [&](const auto& k) { return k == kinds.front(); })) {
    return kinds.front();
  }
  // Videos with sound files are offered the sound formats, which take a video's sound.
  return std::find(kinds.begin(), kinds.end(), "image") != kinds.end() ? "mixed" : "audio";
}

json convert_options(const std::vector<std::string>& paths, const FfmpegLookup& find_ffmpeg) {
  std::vector<std::string> kinds;
  std::optional<std::string> name;
  for (const auto& text : paths) {
    fs::path path(text);
    if (!names_regular_file(path)) continue;
    // Taken before the kind is known, so the name may belong to a file that count leaves out:
    // notes.txt, a.mp4 and b.mp3 give the name notes.txt, count 2 and kind "audio".
    if (!name) name = file_name_text(path);
    std::string kind = media_kind(path);
    if (kind != "none") kinds.push_back(std::move(kind));
  }
  std::string kind = batch_kind(kinds);
  bool needs_ffmpeg = false;
  // Images are converted by libvips, so ffmpeg is looked for only when the batch is video or
  // audio. An empty lookup counts as not found, because calling it would throw.
  if (kind == "video" || kind == "audio") needs_ffmpeg = !(find_ffmpeg && find_ffmpeg());
  json out = json::object();
  out["kind"] = kind;
  out["count"] = kinds.size();
  out["name"] = name.value_or("");
  out["formats"] = formats_for(kind);
  out["needsFfmpeg"] = needs_ffmpeg;
  return out;
}

}  // namespace tidemark::convert
