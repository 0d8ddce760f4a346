// The image road on generated pictures: every target format, decoded back and checked.
#include <unistd.h>

#include <algorithm>
#include <span>
#include <vips/vips8>

#include "convert/image_road.h"
#include "convert_fixture.h"

namespace tidemark::convert::testing {
namespace {

using vips::VImage;

struct Rgb {
  int r, g, b;
};
// Quadrants: top-left red, top-right green, bottom-left blue, bottom-right white.
const Rgb kQuadrants[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};

// Builds rows of interleaved 8-bit samples without padding. With an odd size the middle row and
// column go to the bottom and right quadrants, so a 1 x 1 picture is white.
std::vector<uint8_t> quadrant_pixels(int w, int h, int bands) {
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * bands);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // The row half adds 2 and the column half adds 1. In a 300 x 200 picture the pixel (200, 50)
      // gives 0 + 1, which is green.
      const Rgb& c = kQuadrants[(y >= h / 2 ? 2 : 0) + (x >= w / 2 ? 1 : 0)];
      // Widened before multiplying, so that large pictures do not overflow int.
      uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * bands];
      p[0] = static_cast<uint8_t>(c.r);
      p[1] = static_cast<uint8_t>(c.g);
      p[2] = static_cast<uint8_t>(c.b);
      // The white quadrant is half transparent.
      if (bands == 4) p[3] = (y >= h / 2 && x >= w / 2) ? 128 : 255;
    }
  }
  return px;
}

// The pixels are copied into the image, since the local buffer is gone on return. The wrapper
// takes over the one reference that the C call returns.
VImage quadrants(int w, int h, int bands = 3) {
  auto px = quadrant_pixels(w, h, bands);
  return VImage(
      vips_image_new_from_memory_copy(px.data(), px.size(), w, h, bands, VIPS_FORMAT_UCHAR));
}

// Writes a generated picture in the format of the path's extension.
void save_picture(const VImage& image, const fs::path& path) {
  // BMP and ICO go through the converter's own writers, so those tests cover the writers as well;
  // for the rest libvips picks a saver from the extension.
  std::string ext = path.extension().string();
  if (ext == ".bmp") {
    // The BMP writer takes exactly three bands, so the alpha band is cut off first.
    VImage rgb = image.bands() == 4 ? image.extract_band(0, VImage::option()->set("n", 3)) : image;
    size_t size = 0;
    void* mem = rgb.write_to_memory(&size);
    ASSERT_TRUE(write_bmp(path, std::span(static_cast<const uint8_t*>(mem), size), rgb.width(),
                          rgb.height()));
    // The buffer from write_to_memory belongs to the caller and comes from GLib's allocator.
    g_free(mem);
  } else if (ext == ".ico") {
    VipsBlob* blob = image.pngsave_buffer();
    size_t len = 0;
    const void* d = vips_blob_get(blob, &len);
    // The icon writer wraps finished PNG data; the width and height are passed along for the
    // directory entry.
    ASSERT_TRUE(write_ico(path, std::string_view(static_cast<const char*>(d), len), image.width(),
                          image.height()));
    // The caller owns the blob. The data pointer taken from it is valid until this release, so the
    // writer has to run first.
    vips_area_unref(reinterpret_cast<VipsArea*>(blob));
  } else {
    image.write_to_file(path.c_str());
  }
}

// Decodes a written file with the loader its content calls for (libvips sniffs; ImageMagick for
// BMP and ICO).
VImage decode(const fs::path& path) {
  // Decides by the first bytes and not by the extension. The length of 4 is given explicitly
  // because the icon signature starts with a zero byte, where a C string would end.
  std::string head = read_file(path).substr(0, 4);
  if (head.starts_with("BM") || head == std::string("\0\0\1\0", 4)) {
    return VImage::magickload(path.c_str());
  }
  return VImage::new_from_file(path.c_str());
}

std::string loader_of(const fs::path& path) {
  const char* name = vips_foreign_find_load(path.c_str());
  // libvips returns null when no loader recognises the file, and a string must not be built from
  // null.
  return name ? name : "";
}

// The colour at (x, y), as 8-bit RGB.
Rgb pixel(const VImage& image, int x, int y) {
  // Gives one number per band, so the image needs at least three; a fourth, alpha, is ignored
  // here.
  auto v = image.getpoint(x, y);
  return {static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2])};
}

// Samples one point per quadrant and compares the three colours within the tolerance. The points
// lie an eighth in from the edges, away from the borders between quadrants, where scaling and
// lossy coding mix the colours. For 300 x 200 they are x 37 and 262, y 25 and 174.
void expect_quadrants(const VImage& image, int tolerance, const std::string& what) {
  int w = image.width(), h = image.height();
  int xs[2] = {w / 8, w - 1 - w / 8};
  int ys[2] = {h / 8, h - 1 - h / 8};
  for (int q = 0; q < 4; ++q) {
    // The remainder picks the column and the quotient the row, matching the order of the colour
    // table.
    Rgb got = pixel(image, xs[q % 2], ys[q / 2]);
    const Rgb& want = kQuadrants[q];
    EXPECT_NEAR(got.r, want.r, tolerance) << what << " quadrant " << q;
    EXPECT_NEAR(got.g, want.g, tolerance) << what << " quadrant " << q;
    EXPECT_NEAR(got.b, want.b, tolerance) << what << " quadrant " << q;
  }
}

class ImageRoadTest : public ::testing::Test {
 protected:
  // libvips must be started before the first image call. This runs for each test of the fixture,
  // so repeated calls have to be harmless.
  ImageRoadTest() { ensure_vips(); }
  TempDir dir_;
};

// Converts one picture with alpha into all six targets and decodes the results, checking name,
// size, bands, colours and transparency.
TEST_F(ImageRoadTest, EveryFormatGivesADecodableFileOfTheRightSize) {
  fs::path src = dir_.path() / "pic.png";
  save_picture(quadrants(300, 200, 4), src);
  struct Case {
    const char* id;
    const char* name;
    const char* loader;  // "" for BMP and ICO (checked by their headers)
    int w, h, bands, tolerance;
  };
  // The source already occupies pic.png, hence the (2). The icon fits 300 x 200 into 256: 200 *
  // 256 / 300 = 170.67, rounded to 171. JPEG and BMP lose the alpha band. A tolerance of 0 demands
  // exact colours, for WebP too; 40 allows for JPEG loss and for the resampling in ico and half.
  for (auto c :
       std::vector<Case>{{"jpg", "pic.jpg", "VipsForeignLoadJpegFile", 300, 200, 3, 40},
                         {"png", "pic (2).png", "VipsForeignLoadPngFile", 300, 200, 4, 0},
                         {"webp", "pic.webp", "VipsForeignLoadWebpFile", 300, 200, 4, 0},
                         {"bmp", "pic.bmp", "", 300, 200, 3, 0},
                         {"ico", "pic.ico", "", 256, 171, 4, 40},
                         {"half", "pic (mitad).png", "VipsForeignLoadPngFile", 150, 100, 4, 40}}) {
    if (std::string(c.id) == "png") write_file(dir_.path() / "pic.png.keep", "");
    auto out = convert_image(src, c.id);
    ASSERT_TRUE(out.has_value()) << c.id << ": " << out.error();
    EXPECT_EQ(out->filename(), c.name) << c.id;
    if (*c.loader) {
      EXPECT_EQ(loader_of(*out), c.loader) << c.id;
    }
    VImage got = decode(*out);
    EXPECT_EQ(got.width(), c.w) << c.id;
    EXPECT_EQ(got.height(), c.h) << c.id;
    EXPECT_EQ(got.bands(), c.bands) << c.id;
    expect_quadrants(got, c.tolerance, c.id);
    if (c.bands == 4) {
      // Near the bottom-right corner the alpha must still be about 128, and near the top-left
      // fully opaque; formats without alpha skip this.
      EXPECT_NEAR(got.getpoint(c.w - 2, c.h - 2)[3], 128, 2) << c.id;
      EXPECT_NEAR(got.getpoint(1, 1)[3], 255, 2) << c.id;
    }
  }
}

TEST_F(ImageRoadTest, BmpAndIcoHeadersAreWhatReadersExpect) {
  fs::path src = dir_.path() / "wide.png";
  // 1000 x 500 scaled into a 256 square gives 256 x 128.
  save_picture(quadrants(1000, 500), src);
  auto ico = convert_image(src, "ico");
  ASSERT_TRUE(ico.has_value()) << ico.error();
  std::string data = read_file(*ico);
  // A 6-byte header and one 16-byte directory entry put the picture at offset 22, where the 8-byte
  // PNG signature is read.
  ASSERT_GT(data.size(), 22u + 8);
  // Little-endian 16-bit fields: reserved 0, type 1 for an icon, one picture. The length is given
  // because of the zero bytes.
  EXPECT_EQ(data.substr(0, 6), std::string("\0\0\1\0\1\0", 6));
  // The size field is a single byte, so 256 is stored as 0.
  EXPECT_EQ(static_cast<uint8_t>(data[6]), 0);    // 256 wide
  EXPECT_EQ(static_cast<uint8_t>(data[7]), 128);  // 128 high
  EXPECT_EQ(data.substr(22, 8), "\x89PNG\r\n\x1a\n");
  VImage inner = VImage::new_from_buffer(data.substr(22), "");
  EXPECT_EQ(inner.width(), 256);
  EXPECT_EQ(inner.height(), 128);

  auto bmp = convert_image(src, "bmp");
  ASSERT_TRUE(bmp.has_value());
  std::string b = read_file(*bmp);
  // Puts a little-endian number together byte by byte. Each char is made unsigned first, or bytes
  // above 0x7f would be sign-extended and spoil the upper bits. The width 1000 is stored as e8 03
  // 00 00: 232 + 3 * 256.
  auto u32 = [&](size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) |
           static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
  };
  EXPECT_EQ(b.substr(0, 2), "BM");
  // The stored file size must match: 54 header bytes plus 500 rows of 3000 bytes, 1500054 in all.
  // A row of 3000 bytes is already a multiple of four and needs no padding.
  EXPECT_EQ(u32(2), b.size());
  EXPECT_EQ(u32(14), 40u);
  EXPECT_EQ(u32(18), 1000u);
  // A positive height is what tells readers that the rows run from bottom to top.
  EXPECT_EQ(u32(22), 500u);
  // Bits per pixel, three bytes of colour without alpha.
  EXPECT_EQ(static_cast<uint8_t>(b[28]), 24);
  // Bottom-up rows in blue-green-red order: the file's first pixel is the bottom-left one (blue).
  EXPECT_EQ(b.substr(54, 3), std::string("\xff\0\0", 3));
}

TEST_F(ImageRoadTest, HalfKeepsTheSourceFamilyAndItsEdgeCases) {
  fs::path scan = dir_.path() / "scan.jpeg";
  save_picture(quadrants(4000, 3000), scan);
  auto half = convert_image(scan, "half");
  ASSERT_TRUE(half.has_value()) << half.error();
  // A .jpeg source gives a .jpg result, still in the JPEG family.
  EXPECT_EQ(half->filename(), "scan (mitad).jpg");
  VImage h = decode(*half);
  EXPECT_EQ(loader_of(*half), "VipsForeignLoadJpegFile");
  EXPECT_EQ(h.width(), 2000);
  EXPECT_EQ(h.height(), 1500);
  EXPECT_EQ(h.bands(), 3);
  expect_quadrants(h, 40, "half jpeg");

  fs::path gif = dir_.path() / "icon.gif";
  save_picture(quadrants(64, 64), gif);
  auto g = convert_image(gif, "half");
  ASSERT_TRUE(g.has_value()) << g.error();
  // A GIF does not stay a GIF: its half is written as PNG.
  EXPECT_EQ(g->filename(), "icon (mitad).png");
  EXPECT_EQ(decode(*g).width(), 32);

  // Half of one pixel would round down to nothing; the size is held at 1 x 1.
  fs::path dot = dir_.path() / "dot.webp";
  save_picture(quadrants(1, 1), dot);
  auto d = convert_image(dot, "half");
  ASSERT_TRUE(d.has_value()) << d.error();
  EXPECT_EQ(d->filename(), "dot (mitad).webp");
  EXPECT_EQ(decode(*d).width(), 1);
  EXPECT_EQ(decode(*d).height(), 1);

  // A small picture is enlarged to a full icon.
  auto big = convert_image(gif, "ico");
  ASSERT_TRUE(big.has_value());
  EXPECT_EQ(decode(*big).width(), 256);
  EXPECT_EQ(decode(*big).height(), 256);
}

TEST_F(ImageRoadTest, EverySourceKindDecodes) {
  for (const char* name :
       {"a.jpg", "b.png", "c.webp", "d.gif", "e.tif", "f.tiff", "g.bmp", "h.ico"}) {
    fs::path src = dir_.path() / name;
    // The icon is made with alpha and the others without; the check at the end compares colours
    // alone, so both kinds pass through it.
    save_picture(quadrants(40, 30, std::string(name) == "h.ico" ? 4 : 3), src);
    // For b.png the target name is the source itself, so the output gets a number instead of
    // overwriting it.
    auto out = convert_image(src, "png");
    ASSERT_TRUE(out.has_value()) << name << ": " << out.error();
    VImage got = decode(*out);
    EXPECT_EQ(got.width(), 40) << name;
    EXPECT_EQ(got.height(), 30) << name;
    // One tolerance for all kinds, wide enough for the lossy sources among them.
    expect_quadrants(got, 40, name);
  }
}

TEST_F(ImageRoadTest, BadInputFailsCleanlyAndLeavesNothing) {
  write_file(dir_.path() / "empty.png", "");
  write_file(dir_.path() / "text.jpg", "this is not a picture");
  write_file(dir_.path() / "lying.bmp", "BMnot really");
  save_picture(quadrants(400, 300), dir_.path() / "real.png");
  // A sound PNG under a JPEG name: it is refused like the broken files, because content and
  // extension have to agree.
  fs::copy_file(dir_.path() / "real.png", dir_.path() / "png-named.jpg");
  for (const char* name : {"empty.png", "text.jpg", "lying.bmp", "png-named.jpg"}) {
    auto out = convert_image(dir_.path() / name, "webp");
    ASSERT_FALSE(out.has_value()) << name;
    EXPECT_TRUE(out.error().starts_with("Couldn't open: ")) << out.error();
  }
  EXPECT_FALSE(convert_image(dir_.path() / "missing.png", "jpg").has_value());

  // The source is a good picture, so the failure can come only from the format id.
  auto unknown = convert_image(dir_.path() / "real.png", "mp3");
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error(), "Unknown format");

  // A truncated photo: the decoder fails half-way, and the partial output goes.
  save_picture(quadrants(800, 600), dir_.path() / "whole.jpg");
  std::string jpeg = read_file(dir_.path() / "whole.jpg");
  // The first third keeps the JPEG header, so the file opens and the failure comes later, while
  // pixels are decoded.
  write_file(dir_.path() / "cut.jpg", jpeg.substr(0, jpeg.size() / 3));
  auto cut = convert_image(dir_.path() / "cut.jpg", "png");
  ASSERT_FALSE(cut.has_value());
  EXPECT_FALSE(fs::exists(dir_.path() / "cut.png"));

  // Each failure tells its own text, never those of the files that failed before it.
  auto again = convert_image(dir_.path() / "text.jpg", "webp");
  auto twice = convert_image(dir_.path() / "text.jpg", "webp");
  ASSERT_FALSE(again.has_value());
  ASSERT_FALSE(twice.has_value());
  EXPECT_EQ(twice.error(), again.error());
  EXPECT_EQ(again.error().find("empty.png"), std::string::npos) << again.error();

  core::set_ui_language(core::Lang::Es);
  auto es = convert_image(dir_.path() / "empty.png", "jpg");
  // The language is global, so it is set back before the result is checked.
  core::set_ui_language(core::Lang::En);
  EXPECT_TRUE(es.error().starts_with("No se pudo abrir: ")) << es.error();

  std::vector<fs::path> left;
  for (auto& e : fs::directory_iterator(dir_.path())) left.push_back(e.path().filename());
  // Four inputs of the first loop, real.png, whole.jpg and cut.jpg; one more would be a partial
  // output left behind.
  EXPECT_EQ(left.size(), 7u);  // the inputs only
}

// Entries named magick-* in the temporary folder (ImageMagick's work files).
std::vector<std::string> magick_leftovers() {
  std::vector<std::string> out;
  // With an error code the iterator does not throw; a folder that cannot be read gives an empty
  // list.
  std::error_code ec;
  for (auto& e : fs::directory_iterator(fs::temp_directory_path(ec), ec)) {
    std::string name = e.path().filename().string();
    if (name.starts_with("magick-")) out.push_back(name);
  }
  // Directory order is unspecified, so the names are sorted to let two listings be compared.
  std::sort(out.begin(), out.end());
  return out;
}

// Feeds files whose content does not match their BMP or ICO name and expects each to be refused as
// unreadable, without output. Real files of both kinds follow, to show that the check does not
// turn them away.
TEST_F(ImageRoadTest, OnlyRealBmpAndIconFilesReachTheirDecoder) {
  // A picture the hostile files point at: converting them must never give its pixels.
  fs::path secret = dir_.path() / "secret.png";
  save_picture(quadrants(16, 16), secret);
  const std::string svg =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
      "width=\"16\" height=\"16\"><image xlink:href=\"" +
      secret.string() + "\" width=\"16\" height=\"16\"/></svg>\n";
  // ImageMagick's own drawing language, with a command that loads another file.
  const std::string mvg = "push graphic-context\nviewbox 0 0 16 16\nimage over 0,0 16,16 '" +
                          secret.string() + "'\npop graphic-context\n";
  std::string png = read_file(secret);
  // An icon's directory, then SVG where its picture should be.
  std::string ico_svg = std::string("\0\0\1\0\1\0", 6) + std::string(16, '\0') + svg;
  struct Case {
    const char* name;
    std::string content;
  };
  // The cursor differs from an icon in its type field, 2 instead of 1. The file tiny.bmp has the
  // two signature letters and nothing after them.
  std::vector<Case> cases = {
      {"photo.bmp", svg},
      {"drawing.bmp", mvg},
      {"icon.ico", svg},
      {"scene.ico", mvg},
      {"png-named.bmp", png},
      {"png-named.ico", png},
      {"cursor.ico", std::string("\0\0\2\0\1\0", 6) + std::string(40, '\0')},  // a cursor
      {"tiny.bmp", "BM"},
      {"icon-of-svg.ico", ico_svg},
  };
  // Taken beforehand, so that work files already in the shared temporary folder do not count
  // against this test.
  auto before = magick_leftovers();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path src = dir_.path() / c.name;
    write_file(src, c.content);
    auto out = convert_image(src, "png");
    ASSERT_FALSE(out.has_value()) << "converted into " << out->string();
    EXPECT_TRUE(out.error().starts_with("Couldn't open: ")) << out.error();
    // No stem here is the same as that of the secret picture, so a PNG found under this name would
    // come from the conversion.
    EXPECT_FALSE(fs::exists(dir_.path() / (src.stem().string() + ".png")));
  }
  // ImageMagick leaves no work file behind, for these nor for real ones.
  for (const char* name : {"real.bmp", "real.ico"}) {
    save_picture(quadrants(40, 30, 4), dir_.path() / name);
    // The BMP result takes real.png, so the icon's result becomes real (2).png; the returned path
    // is used rather than a guessed one.
    auto out = convert_image(dir_.path() / name, "png");
    ASSERT_TRUE(out.has_value()) << name << ": " << out.error();
    expect_quadrants(decode(*out), 40, name);
  }
  EXPECT_EQ(magick_leftovers(), before);
}

TEST_F(ImageRoadTest, TheBmpWriterTakesOnlyAWholeRgbPicture) {
  // 4 x 3 pixels of three bytes, 36 in all, the largest span the cases take.
  std::vector<uint8_t> px(4 * 3 * 3, 0x80);
  fs::path out = dir_.path() / "a.bmp";
  struct Case {
    size_t bytes;
    uint32_t w, h;
    bool ok;
  };
  // The byte count must equal width * height * 3: 35 is one short, 12 is a single band, and 4 x 4
  // would need 48. A 0 x 0 picture is refused although its byte count agrees.
  for (auto c : std::vector<Case>{{36, 4, 3, true},
                                  {35, 4, 3, false},
                                  {12, 4, 3, false},  // one band
                                  {36, 4, 4, false},
                                  {0, 0, 0, false}}) {
    SCOPED_TRACE(std::to_string(c.bytes) + " bytes, " + std::to_string(c.w) + "x" +
                 std::to_string(c.h));
    // Removes the file of the previous case, so that the existence check below speaks for this
    // one.
    fs::remove(out);
    auto st = write_bmp(out, std::span<const uint8_t>(px.data(), c.bytes), c.w, c.h);
    EXPECT_EQ(st.has_value(), c.ok);
    EXPECT_EQ(fs::exists(out), c.ok);
  }
  // A one-band (grey) picture is written as RGB.
  fs::path grey = dir_.path() / "grey.png";
  // Black times 1 plus 90 gives a uniform grey of 90. The arithmetic yields floating-point
  // samples, so the image is cast back to bytes before it is saved.
  VImage::black(20, 10).linear({1}, {90}).cast(VIPS_FORMAT_UCHAR).write_to_file(grey.c_str());
  auto bmp = convert_image(grey, "bmp");
  ASSERT_TRUE(bmp.has_value()) << bmp.error();
  VImage back = decode(*bmp);
  EXPECT_EQ(back.bands(), 3);
  // All three channels come from the one grey band, so green must still read 90.
  EXPECT_EQ(pixel(back, 5, 5).g, 90);
}

TEST_F(ImageRoadTest, AnUnwritableFolderGivesASaveError) {
  // Folder permissions do not stop root, so the save would succeed and the test would fail without
  // cause.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes everywhere";
  fs::path folder = dir_.path() / "locked";
  save_picture(quadrants(40, 30), folder / "pic.png");
  // Read and search rights stay, so the source can still be opened; creating a file in the folder
  // is what fails.
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  auto out = convert_image(folder / "pic.png", "jpg");
  // Restored before the assertions, because a fatal one returns at once and would leave a locked
  // folder that cannot be cleaned up.
  fs::permissions(folder, fs::perms::owner_all);
  ASSERT_FALSE(out.has_value());
  EXPECT_TRUE(out.error().starts_with("Couldn't save: ")) << out.error();
  EXPECT_FALSE(fs::exists(folder / "pic.jpg"));
}

// One factor, the smaller of the two side ratios, scales both sides, upwards as well as downwards.
// For 1000 x 500 it is 0.256, giving 256 x 128. For 10000 x 1 the height would be 0.0256, which
// rounds to 0 and is raised to 1.
TEST(FitWithin, RoundsAndNeverReachesZero) {
  EXPECT_EQ(fit_within(1000, 500, 256, 256), (std::pair<uint32_t, uint32_t>{256, 128}));
  EXPECT_EQ(fit_within(64, 64, 256, 256), (std::pair<uint32_t, uint32_t>{256, 256}));
  EXPECT_EQ(fit_within(10000, 1, 256, 256), (std::pair<uint32_t, uint32_t>{256, 1}));
  EXPECT_EQ(fit_within(4000, 3000, 2000, 1500), (std::pair<uint32_t, uint32_t>{2000, 1500}));
  EXPECT_EQ(fit_within(3, 3, 1, 1), (std::pair<uint32_t, uint32_t>{1, 1}));
}

}  // namespace
}  // namespace tidemark::convert::testing
