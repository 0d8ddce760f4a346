// Cover art from the adapter (an image in base64, from whatever application plays) made into a
// small JPEG data URL for the Island.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tidemark::nowplaying {

// Limits checked before anything is decoded: the image file's size and its pixel count.
inline constexpr size_t kMaxArtBytes = 16u << 20;
inline constexpr double kMaxArtPixels = 40e6;
inline constexpr int kArtBox = 200;

// Standard base64 (RFC 4648 alphabet, padded); none for anything else.
std::optional<std::string> decode_base64(std::string_view text);
std::string encode_base64(std::string_view bytes);

// "data:image/jpeg;base64,..." of the image scaled to fit 200 x 200 (smaller ones enlarged),
// 8-bit RGB, JPEG quality 75; none when the data is not a supported image (JPEG, PNG, GIF, WebP)
// within the limits.
std::optional<std::string> artwork_data_url(std::string_view base64);

}  // namespace tidemark::nowplaying
