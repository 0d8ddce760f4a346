#include "convert/image_road.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <utility>
#include <vips/vips8>

#include "convert/formats.h"
#include "convert/naming.h"
#include "core/language.h"
#include "core/text.h"
#include "imaging/vips_start.h"

namespace tidemark::convert {

namespace {

using vips::VError;
using vips::VImage;

constexpr std::string_view kNotRegular = "not a regular file";

std::string os_error(int err) {
  return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}

// A file written through an 8 KiB buffer; errors are kept and answered by finish().
class BufferedFile {
 public:
  explicit BufferedFile(const fs::path& path) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) error_ = errno;
  }
  ~BufferedFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  BufferedFile(const BufferedFile&) = delete;
  BufferedFile& operator=(const BufferedFile&) = delete;

  void write(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0 && error_ == 0) {
      size_t n = std::min(size, sizeof(buffer_) - used_);
      std::memcpy(buffer_ + used_, p, n);
      used_ += n;
      p += n;
      size -= n;
      if (used_ == sizeof(buffer_)) flush();
    }
  }
  void u8(uint8_t v) { write(&v, 1); }
  void u16(uint16_t v) {
    uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    write(b, 2);
  }
  void u32(uint32_t v) {
    uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                    static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
    write(b, 4);
  }

  Status finish() {
    flush();
    if (fd_ >= 0) {
      if (::close(fd_) != 0 && error_ == 0) error_ = errno;
      fd_ = -1;
    }
    if (error_ != 0) return fail(os_error(error_));
    return ok();
  }

 private:
  void flush() {
    size_t off = 0;
    while (off < used_ && error_ == 0) {
      ssize_t n = ::write(fd_, buffer_ + off, used_ - off);
      if (n < 0) {
        if (errno != EINTR) error_ = errno;
        continue;
      }
      off += static_cast<size_t>(n);
    }
    used_ = 0;
  }

  int fd_ = -1;
  int error_ = 0;
  uint8_t buffer_[8192];
  size_t used_ = 0;
};

std::string vips_text(const VError& e) {
  std::string text = core::trim_text(core::lossy_utf8(e.what()));
  // Several lines of libvips' error buffer read as one.
  for (auto& c : text) {
    if (c == '\n') c = ' ';
  }
  return text.empty() ? "libvips" : text;
}

}  // namespace

std::string open_error(const std::string& detail) {
  return std::string(core::L("Couldn't open", "No se pudo abrir", "Impossible d'ouvrir")) + ": " +
         detail;
}

namespace {

std::string save_error(const std::string& detail) {
  return std::string(core::L("Couldn't save", "No se pudo guardar", "Impossible d'enregistrer")) +
         ": " + detail;
}

int free_blob(void* data, void*) {
  g_free(data);
  return 0;
}

// The largest BMP or icon file read (a 8192 × 8192 picture of 32 bits is 256 MiB).
constexpr uint64_t kMaxMagickBytes = 256ull << 20;

// A descriptor closed when it goes.
struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(Fd&& o) noexcept : fd(std::exchange(o.fd, -1)) {}
  Fd& operator=(Fd&&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Opens a source for reading; only a regular file is opened (a pipe or a device named like a
// picture would wait for a writer or never end). Errors are the text after "Couldn't open: ".
Result<Fd> open_source(const fs::path& path, uint64_t* size = nullptr) {
  Fd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (file.fd < 0) return fail(os_error(errno));
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) return fail(os_error(errno));
  if (S_ISDIR(st.st_mode)) return fail(os_error(EISDIR));
  if (!S_ISREG(st.st_mode)) return fail(std::string(kNotRegular));
  ::fcntl(file.fd, F_SETFL, ::fcntl(file.fd, F_GETFL) & ~O_NONBLOCK);
  if (size) *size = static_cast<uint64_t>(st.st_size);
  return file;
}

// A file's bytes in a block libvips can own (BMP and ICO go to ImageMagick's loader from memory),
// at most kMaxMagickBytes. A read error is an error value with the system's text.
struct Bytes {
  std::unique_ptr<uint8_t, decltype(&g_free)> data{nullptr, &g_free};
  size_t size = 0;
};
Result<Bytes> read_bounded(const fs::path& path) {
  uint64_t size = 0;
  auto file = open_source(path, &size);
  if (!file) return fail(file.error());
  if (size > kMaxMagickBytes) return fail("the file is larger than 256 MiB");
  Bytes out;
  // One byte more than the size, so that a file that grew meanwhile is noticed.
  out.data.reset(static_cast<uint8_t*>(g_malloc(size + 1)));
  while (out.size <= size) {
    ssize_t n = ::read(file->fd, out.data.get() + out.size, size + 1 - out.size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(os_error(errno));
    if (n == 0) break;
    out.size += static_cast<size_t>(n);
  }
  if (out.size > size) return fail("the file changed while it was read");
  return out;
}

uint16_t le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// Whether the bytes begin as the extension says: a BMP with "BM", an icon with the reserved
// field 0, the type 1 and at least one picture. Anything else never reaches ImageMagick, whose
// loader would otherwise pick a decoder from the content (SVG and MVG among them, which read
// other files).
bool header_matches(std::string_view ext, const Bytes& bytes) {
  const uint8_t* d = bytes.data.get();
  if (ext == "bmp") return bytes.size >= 26 && d[0] == 'B' && d[1] == 'M';
  return bytes.size >= 22 && le16(d) == 0 && le16(d + 2) == 1 && le16(d + 4) >= 1;
}

std::string not_what_it_says(std::string_view ext) {
  return ext == "bmp" ? "the file is not a BMP picture" : "the file is not an icon";
}

// Decodes a BMP or an icon with ImageMagick, once its header is checked; the decoder ImageMagick
// chose is checked again from the picture's header before any pixel is decoded.
VImage load_magick(const fs::path& source, const std::string& ext) {
  auto bytes = read_bounded(source);
  if (!bytes) throw VError(bytes.error());
  if (!header_matches(ext, *bytes)) throw VError(not_what_it_says(ext));
  size_t size = bytes->size;
  VipsBlob* blob = vips_blob_new(free_blob, bytes->data.release(), size);
  VImage image;
  try {
    image = VImage::magickload_buffer(blob);
  } catch (...) {
    vips_area_unref(reinterpret_cast<VipsArea*>(blob));
    throw;
  }
  vips_area_unref(reinterpret_cast<VipsArea*>(blob));
  const char* format = nullptr;
  if (vips_image_get_typeof(image.get_image(), "magick-format") == 0 ||
      vips_image_get_string(image.get_image(), "magick-format", &format) != 0 || !format) {
    throw VError("the picture's format is unknown");
  }
  // An icon whose picture is stored as PNG reports the PNG decoder.
  std::string_view chosen(format);
  bool fits = ext == "bmp" ? (chosen == "BMP" || chosen == "BMP2" || chosen == "BMP3")
                           : (chosen == "ICO" || chosen == "PNG");
  if (!fits) throw VError(not_what_it_says(ext));
  return image;
}

// Decodes with the decoder of the file's extension. Pictures are read from a fresh source each
// time, so a file changed on disk is never answered from libvips' operation cache.
VImage load(const fs::path& source) {
  std::string ext = lower_extension(source);
  // A damaged or cut-off picture is an error, not a grey-filled result.
  auto seq = [] {
    return VImage::option()
        ->set("access", VIPS_ACCESS_SEQUENTIAL)
        ->set("fail_on", VIPS_FAIL_ON_TRUNCATED);
  };
  if (ext == "bmp" || ext == "ico") return load_magick(source, ext);
  auto file = open_source(source);
  if (!file) throw VError(file.error());
  // libvips reads through its own copy of the descriptor.
  auto src = vips::VSource::new_from_descriptor(file->fd);
  if (ext == "jpg" || ext == "jpeg") return VImage::jpegload_source(src, seq());
  if (ext == "png") return VImage::pngload_source(src, seq());
  if (ext == "webp") return VImage::webpload_source(src, seq());
  if (ext == "gif") return VImage::gifload_source(src, seq());
  if (ext == "tif" || ext == "tiff") return VImage::tiffload_source(src, seq());
  throw VError("no decoder for ." + ext);
}

// 8-bit sRGB, alpha kept when `alpha` is true (added as opaque when missing), dropped onto white
// otherwise.
VImage to_srgb8(VImage image, bool alpha) {
  if (image.interpretation() != VIPS_INTERPRETATION_sRGB) {
    image = image.colourspace(VIPS_INTERPRETATION_sRGB);
  }
  bool has_alpha = image.has_alpha();
  if (!alpha && has_alpha) {
    double white = image.format() == VIPS_FORMAT_USHORT ? 65535 : 255;
    image = image.flatten(VImage::option()->set("background", std::vector<double>{white}));
  }
  if (image.format() == VIPS_FORMAT_USHORT) {
    image = (image / 257);
  }
  if (image.format() != VIPS_FORMAT_UCHAR) image = image.cast(VIPS_FORMAT_UCHAR);
  if (alpha && !has_alpha) image = image.bandjoin_const({255});
  if (image.bands() > (alpha ? 4 : 3))
    image = image.extract_band(0, VImage::option()->set("n", alpha ? 4 : 3));
  return image;
}

// Resized with Lanczos3 to exactly tw × th (alpha premultiplied while resampling).
VImage resize_to(VImage image, uint32_t tw, uint32_t th) {
  auto w = static_cast<uint32_t>(image.width());
  auto h = static_cast<uint32_t>(image.height());
  if (w == tw && h == th) return image;
  VipsBandFormat format = image.format();
  bool alpha = image.has_alpha();
  if (alpha) image = image.premultiply();
  image = image.resize(static_cast<double>(tw) / w, VImage::option()
                                                        ->set("vscale", static_cast<double>(th) / h)
                                                        ->set("kernel", VIPS_KERNEL_LANCZOS3));
  if (alpha) image = image.unpremultiply();
  if (image.format() != format) image = image.cast(format);
  // Rounding inside the resampler can leave one pixel too many or too few.
  if (static_cast<uint32_t>(image.width()) != tw || static_cast<uint32_t>(image.height()) != th) {
    image = image.gravity(VIPS_COMPASS_DIRECTION_NORTH_WEST, static_cast<int>(tw),
                          static_cast<int>(th), VImage::option()->set("extend", VIPS_EXTEND_COPY));
  }
  return image;
}

void save_jpeg(const VImage& image, const fs::path& out) {
  auto target = vips::VTarget::new_to_file(out.c_str());
  to_srgb8(image, false).jpegsave_target(target, VImage::option()->set("Q", 75));
}
void save_png(const VImage& image, const fs::path& out) {
  auto target = vips::VTarget::new_to_file(out.c_str());
  image.pngsave_target(target);
}
void save_webp(const VImage& image, const fs::path& out) {
  auto target = vips::VTarget::new_to_file(out.c_str());
  // An opaque picture goes to the encoder without an alpha band: the encoder stores it as fully
  // opaque RGBA either way, and the picture in memory is a quarter smaller.
  to_srgb8(image, image.has_alpha())
      .webpsave_target(target, VImage::option()->set("lossless", true));
}

void save_bmp(const VImage& image, const fs::path& out) {
  VImage rgb = to_srgb8(image, false);
  if (rgb.bands() == 1) rgb = rgb.bandjoin({rgb, rgb});
  if (rgb.bands() != 3) throw VError("a BMP holds 3 bands, not " + std::to_string(rgb.bands()));
  size_t size = 0;
  void* mem = rgb.write_to_memory(&size);
  std::unique_ptr<void, decltype(&g_free)> pixels(mem, &g_free);
  auto st = write_bmp(out, std::span(static_cast<const uint8_t*>(mem), size),
                      static_cast<uint32_t>(rgb.width()), static_cast<uint32_t>(rgb.height()));
  if (!st) throw VError(st.error());
}

void save_ico(const VImage& image, const fs::path& out) {
  VImage rgba = to_srgb8(image, true);
  VipsBlob* blob = rgba.pngsave_buffer();
  size_t len = 0;
  const void* data = vips_blob_get(blob, &len);
  std::string png(static_cast<const char*>(data), len);
  vips_area_unref(reinterpret_cast<VipsArea*>(blob));
  auto st = write_ico(out, png, static_cast<uint32_t>(rgba.width()),
                      static_cast<uint32_t>(rgba.height()));
  if (!st) throw VError(st.error());
}

}  // namespace

void ensure_vips() {
  (void)imaging::vips_ready();
}

std::pair<uint32_t, uint32_t> fit_within(uint32_t w, uint32_t h, uint32_t box_w, uint32_t box_h) {
  if (w == 0 || h == 0) return {std::max(box_w, 1u), std::max(box_h, 1u)};
  double r = std::min(static_cast<double>(box_w) / w, static_cast<double>(box_h) / h);
  auto side = [r](uint32_t v) {
    double s = std::round(v * r);
    return s < 1 ? 1u : s > 4294967295.0 ? 4294967295u : static_cast<uint32_t>(s);
  };
  return {side(w), side(h)};
}

Status write_bmp(const fs::path& out, std::span<const uint8_t> rgb, uint32_t w, uint32_t h) {
  uint64_t row = (static_cast<uint64_t>(w) * 3 + 3) / 4 * 4;
  uint64_t data = row * h;
  if (data + 54 > 0xFFFFFFFFull || w > 0x7FFFFFFF || h > 0x7FFFFFFF) {
    return fail("the picture is too large for BMP");
  }
  if (w == 0 || h == 0 || rgb.size() != static_cast<uint64_t>(w) * h * 3) {
    return fail("the pixels do not make a " + std::to_string(w) + " × " + std::to_string(h) +
                " RGB picture");
  }
  BufferedFile file(out);
  file.write("BM", 2);
  file.u32(static_cast<uint32_t>(data + 54));
  file.u32(0);
  file.u32(54);
  file.u32(40);  // BITMAPINFOHEADER
  file.u32(w);
  file.u32(h);  // positive: rows from the bottom up
  file.u16(1);
  file.u16(24);
  file.u32(0);  // no compression
  file.u32(static_cast<uint32_t>(data));
  file.u32(2835);  // 72 dpi
  file.u32(2835);
  file.u32(0);
  file.u32(0);
  std::vector<uint8_t> line(row, 0);
  for (uint32_t y = h; y-- > 0;) {
    const uint8_t* src = rgb.data() + static_cast<size_t>(y) * w * 3;
    for (uint32_t x = 0; x < w; ++x) {
      line[x * 3] = src[x * 3 + 2];
      line[x * 3 + 1] = src[x * 3 + 1];
      line[x * 3 + 2] = src[x * 3];
    }
    file.write(line.data(), line.size());
  }
  return file.finish();
}

Status write_ico(const fs::path& out, std::string_view png, uint32_t w, uint32_t h) {
  if (w == 0 || h == 0 || w > 256 || h > 256) return fail("an icon is at most 256 × 256");
  BufferedFile file(out);
  file.u16(0);
  file.u16(1);  // icon
  file.u16(1);  // one picture
  file.u8(static_cast<uint8_t>(w == 256 ? 0 : w));
  file.u8(static_cast<uint8_t>(h == 256 ? 0 : h));
  file.u8(0);  // no palette
  file.u8(0);
  file.u16(1);   // planes
  file.u16(32);  // bits per pixel
  file.u32(static_cast<uint32_t>(png.size()));
  file.u32(22);  // the picture follows the one directory entry
  file.write(png.data(), png.size());
  return file.finish();
}

std::string not_regular_error() {
  return open_error(std::string(kNotRegular));
}

Result<fs::path> convert_image(const fs::path& source, std::string_view id) {
  ensure_vips();
  // libvips gathers its error texts until they are cleared: each file starts afresh and reports
  // its own.
  vips_error_clear();
  VImage image;
  try {
    image = load(source);
  } catch (const VError& e) {
    std::string text = open_error(vips_text(e));
    vips_error_clear();
    return fail(text);
  }
  static constexpr std::string_view kIds[] = {"jpg", "png", "bmp", "ico", "webp", "half"};
  if (std::find(std::begin(kIds), std::end(kIds), id) == std::end(kIds)) {
    return fail(core::L("Unknown format", "Formato desconocido", "Format inconnu"));
  }
  std::string extension(id);
  std::string suffix;
  std::string half_ext;
  if (id == "half") {
    std::string src_ext = lower_extension(source);
    half_ext = (src_ext == "jpg" || src_ext == "jpeg") ? "jpg" : src_ext == "webp" ? "webp" : "png";
    extension = half_ext;
    suffix = " (mitad)";
  }
  fs::path out = unique_output_path(source, extension, suffix);
  try {
    auto w = static_cast<uint32_t>(image.width());
    auto h = static_cast<uint32_t>(image.height());
    if (id == "jpg") {
      save_jpeg(image, out);
    } else if (id == "png") {
      save_png(image, out);
    } else if (id == "bmp") {
      save_bmp(image, out);
    } else if (id == "webp") {
      save_webp(image, out);
    } else if (id == "ico") {
      auto [tw, th] = fit_within(w, h, 256, 256);
      save_ico(resize_to(image, tw, th), out);
    } else {
      auto [tw, th] = fit_within(w, h, std::max(w / 2, 1u), std::max(h / 2, 1u));
      VImage small = resize_to(image, tw, th);
      if (half_ext == "jpg") {
        save_jpeg(small, out);
      } else if (half_ext == "webp") {
        save_webp(small, out);
      } else {
        save_png(small, out);
      }
    }
  } catch (const VError& e) {
    std::error_code ec;
    fs::remove(out, ec);
    std::string text = save_error(vips_text(e));
    vips_error_clear();
    return fail(text);
  }
  return out;
}

}  // namespace tidemark::convert
