/*
 * Decodes base64 cover data and re-encodes it as a small JPEG data URL. artwork_data_url runs the
 * whole path: trim, decode, pick a loader, check the dimensions, scale, write, encode again. The
 * cheap checks come first, so oversized data or an unwanted format is turned away before its
 * pixels are decoded. Each failed check yields none, and libvips errors are caught and cleared
 * here rather than passed to the caller.
 */
#include "nowplaying/artwork.h"

#include <vips/vips8>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "core/text.h"
#include "imaging/vips_start.h"

namespace tidemark::nowplaying {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// The loaders cover art may use: common picture formats only, never the general-purpose ones
// that hand files to outside libraries.
bool allowed_loader(const char* name) {
  static constexpr std::array<std::string_view, 4> kAllowed{
      "VipsForeignLoadJpegBuffer", "VipsForeignLoadPngBuffer", "VipsForeignLoadNsgifBuffer",
      "VipsForeignLoadWebpBuffer"};
  if (!name) return false;
  return std::find(kAllowed.begin(), kAllowed.end(), std::string_view(name)) != kAllowed.end();
}

}  // namespace

// Empty text decodes to an empty string, not to none, so a caller that needs data must check for
// that itself.
std::optional<std::string> decode_base64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    bool last = i + 4 == text.size();
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      char c = text[i + k];
      // Padding counts only in the last two places of the last group: "TQ==" passes, "T===" fails
      // because "=" has no sextet value.
      if (c == '=' && last && k >= 2) {
        v[k] = 0;
        ++pad;
        continue;
      }
      if (pad > 0) return std::nullopt;  // data after padding
      v[k] = sextet(c);
      if (v[k] < 0) return std::nullopt;
    }
    // Four 6-bit values make three bytes. In "TQ==" T is 19 and Q is 16, so the top byte is 19 * 4
    // + 1 = 77, "M", and the two padded bytes are not written.
    uint32_t n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    out.push_back(static_cast<char>(n >> 16));
    if (pad < 2) out.push_back(static_cast<char>((n >> 8) & 0xff));
    if (pad < 1) out.push_back(static_cast<char>(n & 0xff));
  }
  return out;
}

std::string encode_base64(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // The casts matter where char is signed: a byte above 127 would otherwise be sign-extended
    // over the neighbouring bits.
    uint32_t n = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
    out.push_back(kAlphabet[n >> 18]);
    out.push_back(kAlphabet[(n >> 12) & 63]);
    out.push_back(kAlphabet[(n >> 6) & 63]);
    out.push_back(kAlphabet[n & 63]);
  }
  // One byte left over gives two characters and "==", two bytes give three characters and "=".
  if (size_t rest = bytes.size() - i; rest > 0) {
    uint32_t n = uint8_t(bytes[i]) << 16;
    if (rest == 2) n |= uint8_t(bytes[i + 1]) << 8;
    out.push_back(kAlphabet[n >> 18]);
    out.push_back(kAlphabet[(n >> 12) & 63]);
    out.push_back(rest == 2 ? kAlphabet[(n >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

std::optional<std::string> artwork_data_url(std::string_view base64) {
  std::string_view text = core::trim_space(base64);
  // Estimates the decoded size before any memory is spent on it; the slack of 3 allows for
  // padding, and the exact size is checked after decoding.
  if (text.size() / 4 * 3 > kMaxArtBytes + 3) return std::nullopt;
  auto bytes = decode_base64(text);
  if (!bytes || bytes->empty() || bytes->size() > kMaxArtBytes) return std::nullopt;
  if (!imaging::vips_ready()) return std::nullopt;
  try {
    const char* loader = vips_foreign_find_load_buffer(bytes->data(), bytes->size());
    if (!allowed_loader(loader)) {
      vips_error_clear();
      return std::nullopt;
    }
    // Reads the header only; the pixels are decoded on the way to the encoder.
    auto image = vips::VImage::new_from_buffer(
        bytes->data(), bytes->size(), "",
        vips::VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL)->set("fail", true));
    int w = image.width();
    int h = image.height();
    // Multiplied as doubles because the product of two large int dimensions could overflow.
    if (w < 1 || h < 1 || double(w) * double(h) > kMaxArtPixels) return std::nullopt;
    // The tighter side decides: 1000 x 500 gives min(0.2, 0.4) = 0.2, so 200 x 100. A very thin
    // image could round to 0 on one side, hence the minimum of 1 below.
    double scale = std::min(double(kArtBox) / w, double(kArtBox) / h);
    int tw = std::max(1, int(std::lround(w * scale)));
    int th = std::max(1, int(std::lround(h * scale)));
    // A large JPEG is decoded at 1/2, 1/4 or 1/8 of its size when that still covers the target.
    int shrink = 1;
    while (shrink < 8 && w / (shrink * 2) >= tw && h / (shrink * 2) >= th) shrink *= 2;
    // For 1000 x 500 the loop stops at 4, since 250 x 125 still covers 200 x 100 and 125 x 62 does
    // not.
    if (shrink > 1 && std::string_view(loader) == "VipsForeignLoadJpegBuffer") {
      image = vips::VImage::new_from_buffer(bytes->data(), bytes->size(), "",
                                            vips::VImage::option()
                                                ->set("access", VIPS_ACCESS_SEQUENTIAL)
                                                ->set("fail", true)
                                                ->set("shrink", shrink));
      // The scale factors below must start from the size actually loaded, not from the one in the
      // header.
      w = image.width();
      h = image.height();
    }
    image = image.colourspace(VIPS_INTERPRETATION_sRGB);
    // Drops a fourth band such as alpha, as JPEG cannot store transparency.
    if (image.bands() > 3) image = image.extract_band(0, vips::VImage::option()->set("n", 3));
    image = image.resize(
        double(tw) / w,
        vips::VImage::option()->set("vscale", double(th) / h)->set("kernel", VIPS_KERNEL_LINEAR));
    // Rounding inside resize may miss the target by a pixel; the edge pixels are then repeated to
    // fill the gap.
    if (image.width() != tw || image.height() != th) {
      image = image.embed(0, 0, tw, th, vips::VImage::option()->set("extend", VIPS_EXTEND_COPY));
    }
    image = image.cast(VIPS_FORMAT_UCHAR);
    void* out = nullptr;
    size_t out_len = 0;
    image.write_to_buffer(".jpg", &out, &out_len,
                          vips::VImage::option()->set("Q", 75)->set("strip", true));
    std::string jpeg(static_cast<const char*>(out), out_len);
    // libvips hands over a buffer allocated with GLib, so it is released with g_free once copied.
    g_free(out);
    return "data:image/jpeg;base64," + encode_base64(jpeg);
  } catch (const vips::VError&) {
    vips_error_clear();
    return std::nullopt;
  }
}

}  // namespace tidemark::nowplaying
