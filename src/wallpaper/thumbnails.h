// Thumbnails of library videos: one frame grabbed with ffmpeg (or the system's Quick Look
// generator when there is no ffmpeg or no usable frame), or a picture the settings page drew
// itself; stored as library/thumbs/<id>.jpg and recorded as the item's thumb.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "common/json.h"
#include "common/result.h"
#include "core/app.h"

namespace tidemark::wallpaper {

// The error of a video no tool could take a picture of (the same in every language).
inline constexpr const char* kNoThumbnail = "sin miniatura";

// Finds the ffmpeg program (none when there is none).
using FfmpegFinder = std::function<std::optional<std::filesystem::path>()>;

// Tests: replaces the ffmpeg look-up (an empty function restores the real one).
void set_ffmpeg_finder(FfmpegFinder finder);

// True when the picture, reduced to fit 32 × 32 and turned to 8-bit grey, averages below 10 of
// 255; also when it cannot be read.
bool frame_is_dark(const std::filesystem::path& picture);

// Makes the picture of the video `source` at `output` (a JPEG 640 pixels wide): ffmpeg at 1.5 s,
// 0.3 s and 0 s, the first frame that is not dark; else Quick Look's preview. The picture is
// written under a temporary name beside `output` and renamed over it only when it is good, so a
// failure leaves whatever `output` held before. Fails with kNoThumbnail, or with the system's text
// when the thumbnail folder cannot be written.
Status make_video_thumb(const std::filesystem::path& source, const std::filesystem::path& output);

// Removes the work folders that a thumbnail left in the thumbnail folder of `data_dir` when its
// process ended midway; called once at start, before any thumbnail is made.
void sweep_thumb_work_folders(const std::filesystem::path& data_dir);

// The thumbnail file of item `id` in the data folder (none for an id that is not a plain name).
std::optional<std::filesystem::path> thumb_file(const std::filesystem::path& data_dir,
                                                const std::string& id);

// The commands' bodies. native_thumb runs the frame grab on the runtime's blocking pool.
Result<json> native_thumb(core::App& app, const std::string& id);
Result<json> save_thumb(core::App& app, const std::string& id, const std::string& data);

// Registers native_thumb and save_thumb.
void install_thumbnails(core::App& app);

}  // namespace tidemark::wallpaper
