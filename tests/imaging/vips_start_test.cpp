// libvips's start: one finished start for every thread, and the environment left as it was.
#include "imaging/vips_start.h"

#include <gtest/gtest.h>
#include <vips/vips.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

extern char** environ;

namespace tidemark::imaging {
namespace {

// A 1 × 1 grey PNG.
constexpr unsigned char kPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
    0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x04, 0x00, 0x00,
    0x00, 0xb5, 0x1c, 0x0c, 0x02, 0x00, 0x00, 0x00, 0x0b, 0x49, 0x44, 0x41, 0x54, 0x78,
    0xda, 0x63, 0x64, 0x60, 0x00, 0x00, 0x00, 0x06, 0x00, 0x02, 0x30, 0x81, 0xd0, 0x2f,
    0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// Whether libvips decodes the picture above.
bool decodes_a_picture() {
  VipsImage* img = vips_image_new_from_buffer(kPng, sizeof kPng, "", nullptr);
  if (!img) {
    vips_error_clear();
    return false;
  }
  bool right = vips_image_get_width(img) == 1 && vips_image_get_height(img) == 1;
  g_object_unref(img);
  return right;
}

// Threads that all need libvips at the same moment (a dock icon, a conversion and a thumbnail at
// once) each decode a picture right after the start: none may go on before the start has
// finished, which libvips alone does not ensure (it answers a concurrent start at once).
TEST(VipsStart, ThreadsStartingItTogetherAllFindItStarted) {
  constexpr int kThreads = 8;
  std::atomic<int> waiting{kThreads};
  std::atomic<int> decoded{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      waiting.fetch_sub(1);
      while (waiting.load() > 0) std::this_thread::yield();
      if (vips_ready() && decodes_a_picture()) decoded.fetch_add(1);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(decoded.load(), kThreads);
}

// Other threads read the environment at any moment (getenv, posix_spawnp), so the start, which
// may happen on any thread, must not change it: the variable libvips sets is already there when
// main begins, and starting and using libvips leave the environment as it was.
TEST(VipsStart, StartingLeavesTheEnvironmentAsItWas) {
  const char* home = std::getenv("VIPSHOME");
  ASSERT_NE(home, nullptr);
  char** const before = environ;
  ASSERT_TRUE(vips_ready());
  EXPECT_TRUE(decodes_a_picture());
  EXPECT_EQ(environ, before);
  EXPECT_EQ(std::getenv("VIPSHOME"), home);
}

}  // namespace
}  // namespace tidemark::imaging
