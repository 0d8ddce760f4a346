// Application icons: the drawing steps on pictures the fake platform's icon source supplies, the
// cache, and the answer when the system gives no picture.
#include <glib.h>
#include <unistd.h>
#include <vips/vips.h>

#include "dock/icons.h"
#include "dock_fixture.h"

namespace tidemark::dock::testing {
namespace {

// Repeats one RGBA pixel, so the buffer holds w * h * 4 bytes in rows without padding, the layout
// that px and alpha_box index.
Picture filled(int w, int h, std::array<uint8_t, 4> px) {
  Picture p;
  p.width = w;
  p.height = h;
  for (int i = 0; i < w * h; ++i) p.rgba.insert(p.rgba.end(), px.begin(), px.end());
  return p;
}

// Decodes a data address back into RGBA.
Picture decode(const std::string& url) {
  const std::string head = "data:image/png;base64,";
  EXPECT_EQ(url.rfind(head, 0), 0u);
  gsize len = 0;
  // libvips reads from this buffer without copying it, so it has to outlive the image: the image
  // is released first and the bytes are freed last.
  guchar* bytes = g_base64_decode(url.c_str() + head.size(), &len);
  VipsImage* img = vips_image_new_from_buffer(bytes, len, "", nullptr);
  Picture p;
  if (img) {
    p.width = vips_image_get_width(img);
    p.height = vips_image_get_height(img);
    // The helpers below step four bytes per pixel, so a picture without an alpha band would be
    // read wrongly.
    EXPECT_EQ(vips_image_get_bands(img), 4);
    size_t size = 0;
    void* mem = vips_image_write_to_memory(img, &size);
    p.rgba.assign(static_cast<uint8_t*>(mem), static_cast<uint8_t*>(mem) + size);
    g_free(mem);
    g_object_unref(img);
  }
  g_free(bytes);
  return p;
}

// Both corners lie inside the box, so a width is x1 - x0 + 1.
struct Box {
  int x0, y0, x1, y1;
};
// Starts inside out, so the first visible pixel sets all four sides. A fully transparent picture
// keeps x1 and y1 at -1.
Box alpha_box(const Picture& p) {
  Box b{p.width, p.height, -1, -1};
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      if (p.rgba[(static_cast<size_t>(y) * p.width + x) * 4 + 3] > 0) {
        b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y);
        b.x1 = std::max(b.x1, x), b.y1 = std::max(b.y1, y);
      }
  return b;
}

// Points at the R, G, B, A bytes inside p. The picture must outlive the pointer, and x and y are
// not checked against its size.
const uint8_t* px(const Picture& p, int x, int y) {
  return &p.rgba[(static_cast<size_t>(y) * p.width + x) * 4];
}

// The 100 by 50 source keeps its shape: 165 wide gives 82.5 high, drawn as 83. Centring in 192
// leaves (192 - 165) / 2 = 13.5 and (192 - 83) / 2 = 54.5, which come out as 13 and 54.
TEST_F(DockTest, PlainLookFitsAWidePictureIntoTheMiddle) {
  shell_.set_system_icon("/Apps/Wide.app", filled(100, 50, {200, 30, 30, 255}));
  auto r = call("dock_icon", {{"key", "/Apps/Wide.app"}, {"mac", false}});
  ASSERT_TRUE(r) << r.error();
  auto pic = decode(r->get<std::string>());
  ASSERT_EQ(pic.width, 192);
  ASSERT_EQ(pic.height, 192);
  auto b = alpha_box(pic);
  EXPECT_EQ(b.x0, 13);
  EXPECT_EQ(b.y0, 54);
  EXPECT_EQ(b.x1 - b.x0 + 1, 165);
  EXPECT_EQ(b.y1 - b.y0 + 1, 83);
  EXPECT_EQ(px(pic, 96, 96)[0], 200);
  EXPECT_EQ(px(pic, 96, 96)[3], 255);

  // Cached by key and look: the icon source is not asked again.
  int lookups = shell_.system_icon_lookups();
  EXPECT_EQ(call("dock_icon", {{"key", "/Apps/Wide.app"}, {"mac", false}}), r);
  EXPECT_EQ(shell_.system_icon_lookups(), lookups);
  // The other look is a separate cache entry, so the same key costs one more lookup.
  ASSERT_TRUE(call("dock_icon", {{"key", "/Apps/Wide.app"}, {"mac", true}}));
  EXPECT_EQ(shell_.system_icon_lookups(), lookups + 1);
}

TEST_F(DockTest, NoPictureIsSinIconoAndNothingIsCached) {
  for (bool mac : {true, false}) {
    for (std::string key : {"::tidemark", "/nothing/here", "", "trash:///"}) {
      EXPECT_EQ(call("dock_icon", {{"key", key}, {"mac", mac}}), fail(std::string("sin icono")));
    }
  }
  // Asking again for a key that has already failed gives the same error, and the count below shows
  // that failures take no place in the cache.
  EXPECT_EQ(call("dock_icon", {{"key", "/nothing/here"}, {"mac", true}}),
            fail(std::string("sin icono")));
  EXPECT_EQ(dock_->icon_count(), 0u);
  // `mac` is required and must be a boolean; the number 1 is refused.
  EXPECT_FALSE(call("dock_icon", {{"key", "/x"}}));
  EXPECT_FALSE(call("dock_icon", {{"key", "/x"}, {"mac", 1}}));
  // A malformed picture from a source counts as none.
  Picture broken = filled(4, 4, {0, 0, 0, 255});
  // A 4 by 4 picture needs 64 bytes. With 10 left, the size no longer matches the pixels.
  broken.rgba.resize(10);
  shell_.set_system_icon("/broken", broken);
  EXPECT_EQ(call("dock_icon", {{"key", "/broken"}, {"mac", false}}),
            fail(std::string("sin icono")));
}

TEST_F(DockTest, TheProgramsOwnItemAsksForItsExecutable) {
  char self[4096] = {};
  // readlink adds no terminator. The zeroed array and the byte held back by sizeof self - 1 keep
  // the path a valid C string.
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  // The picture is registered under the path of the running executable alone, so an answer for
  // "::tidemark" shows that its key was turned into that path.
  shell_.set_system_icon(self, filled(64, 64, {10, 120, 250, 255}));
  auto r = call("dock_icon", {{"key", "::tidemark"}, {"mac", true}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(decode(r->get<std::string>()).width, 192);
}

TEST(DockIcons, TrimKeepsAFullyTransparentPictureWhole) {
  auto clear = filled(10, 20, {255, 255, 255, 0});
  auto t = icon_trim_alpha(clear);
  EXPECT_EQ(t.width, 10);
  EXPECT_EQ(t.height, 20);
  // Alpha 10 still counts as empty and 11 as visible. The two marked pixels, (2, 3) and (6, 5),
  // become the corners of the cut: 6 - 2 + 1 = 5 wide and 5 - 3 + 1 = 3 high.
  auto faint = filled(8, 8, {0, 0, 0, 10});
  faint.rgba[(3 * 8 + 2) * 4 + 3] = 11;
  faint.rgba[(5 * 8 + 6) * 4 + 3] = 200;
  auto cut = icon_trim_alpha(faint);
  EXPECT_EQ(cut.width, 5);
  EXPECT_EQ(cut.height, 3);
  auto fit = icon_fit_square(Picture{}, 20);  // empty picture: an empty square, no crash
  EXPECT_EQ(fit.width, 20);
}

TEST(DockIcons, BlendAndColourConversion) {
  auto p = filled(1, 1, {0, 0, 0, 0});
  // Over a fully transparent pixel the new colour stays pure red instead of mixing with the hidden
  // black, and an opacity of 0.5 gives alpha 127.5, rounded to 128.
  icon_blend_pixel(p, 0, 0, {1, 0, 0}, 0.5);
  EXPECT_EQ(std::vector<uint8_t>(p.rgba.begin(), p.rgba.end()),
            (std::vector<uint8_t>{255, 0, 0, 128}));
  icon_blend_pixel(p, 0, 0, {0, 0, 1}, 0);
  EXPECT_EQ(p.rgba[3], 128);
  auto white = filled(1, 1, {255, 255, 255, 255});
  // Over an opaque pixel the colours mix: 255 * 0.75 = 191.25, stored as 191, and alpha stays
  // full.
  icon_blend_pixel(white, 0, 0, {0, 0, 0}, 0.25);
  EXPECT_EQ(white.rgba[0], 191);
  EXPECT_EQ(white.rgba[3], 255);
  // Hue is a fraction of a full turn, so 1/3 is green and 2/3 blue. With no saturation the hue
  // drops out and each channel equals the lightness.
  struct Case {
    double h, s, l;
    Rgb rgb;
  } cases[] = {{0, 1, 0.5, {1, 0, 0}},
               {1.0 / 3, 1, 0.5, {0, 1, 0}},
               {2.0 / 3, 1, 0.5, {0, 0, 1}},
               {0.5, 0, 0.3, {0.3, 0.3, 0.3}}};
  for (const auto& c : cases) {
    auto got = hsl_to_rgb(c.h, c.s, c.l);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], c.rgb[i], 1e-9) << c.h;
  }
}

TEST(DockIcons, TileLookKeepsASquareTileAndTintsAGlyph) {
  // A nearly square opaque tile is drawn as the tile itself, with a shadow below it.
  auto tile = draw_tile_icon(filled(120, 118, {20, 160, 60, 255}));
  EXPECT_EQ(px(tile, 96, 94)[1], 160);
  EXPECT_EQ(px(tile, 96, 94)[3], 255);
  EXPECT_GT(px(tile, 96, 176)[3], 0);  // the shadow reaches below the tile
  // The corner of the canvas stays clear, so the tile does not fill the whole picture.
  EXPECT_EQ(px(tile, 2, 2)[3], 0);

  // A red disc on transparency becomes a glyph on a pale red tile.
  Picture disc = filled(80, 80, {0, 0, 0, 0});
  // Opaque pixels lie less than 35 from (40, 40), so the disc's bounding box is square like the
  // tile above, but its corners are transparent.
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 80; ++x)
      if ((x - 40) * (x - 40) + (y - 40) * (y - 40) < 35 * 35) {
        uint8_t* q = &disc.rgba[(static_cast<size_t>(y) * 80 + x) * 4];
        q[0] = 220, q[1] = 20, q[2] = 20, q[3] = 255;
      }
  auto glyph = draw_tile_icon(disc);
  const uint8_t* corner = px(glyph, 40, 30);  // tile, outside the glyph
  EXPECT_EQ(corner[3], 255);
  EXPECT_GT(corner[0], corner[2]);  // tinted toward red
  EXPECT_GT(corner[0], 230);
  const uint8_t* centre = px(glyph, 96, 94);
  // The glyph keeps its own red at the centre; the pale tint belongs to the tile around it.
  EXPECT_EQ(centre[0], 220);
  EXPECT_EQ(centre[1], 20);
  // A grey glyph gives the plain white-to-grey tile.
  auto grey = draw_tile_icon(filled(30, 60, {128, 128, 128, 255}));
  EXPECT_GE(px(grey, 40, 24)[0], 250);
  EXPECT_EQ(px(grey, 40, 24)[0], px(grey, 40, 24)[1]);
}

}  // namespace
}  // namespace tidemark::dock::testing
