// The now-playing record from the adapter's payload, the application names, the cover art and
// the AppleScript answers.
#include <gtest/gtest.h>

#include <vips/vips8>

#include "imaging/vips_start.h"
#include "nowplaying/applescript.h"
#include "nowplaying/artwork.h"
#include "nowplaying/record.h"

namespace tidemark::nowplaying {
namespace {

// A fixed "now" in seconds since the epoch. Times derived from it in microseconds, about 1.7e15,
// still fit a double exactly, so positions can be compared with ==.
constexpr double kNow = 1'700'000'000.0;

// Starts from a fresh state on each call, so no converted cover carries over from one case to the
// next. The default converter is empty, which suits payloads without artworkData.
std::optional<NowPlaying> record(json payload, const ArtConverter& convert = {}) {
  MediaAdapterState s;
  s.payload = std::move(payload);
  return record_from_adapter(s, kNow, convert);
}

// The base case: 10 s elapsed, measured 3.5 s before kNow at rate 1, which gives 13.5 and is
// reported as 13. The spaces around the title are there to be trimmed.
json playing_payload() {
  return {{"title", " Song "},
          {"artist", "Band"},
          {"playing", true},
          {"elapsedTimeMicros", 10'000'000},
          {"timestampEpochMicros", (kNow - 3.5) * 1e6},
          {"playbackRate", 1.0},
          {"bundleIdentifier", "io.mpv"}};
}

TEST(Record, PositionMovesOnFromTheTimestampAndStopsAtTheEnd) {
  struct Case {
    const char* name;
    json change;
    double position;
    double duration;
  };
  // The position is the elapsed time plus the time since the timestamp multiplied by the rate,
  // with the fraction dropped. Rate 2 gives 10 + 3.5 x 2 = 17. A timestamp 60 s ahead would move
  // it backwards, so it stays at 10, and a negative result is held at 0. Durations lose their
  // fraction too: 99.9 s becomes 99.
  std::vector<Case> cases = {
      {"no duration", json::object(), 13, 0},
      {"capped at the duration", {{"durationMicros", 12'000'000}}, 12, 12},
      {"rate 0 counts as 1", {{"playbackRate", 0}}, 13, 0},
      {"no rate counts as 1", {{"playbackRate", nullptr}}, 13, 0},
      {"rate 2", {{"playbackRate", 2}}, 17, 0},
      {"paused: no movement", {{"playing", false}}, 10, 0},
      {"not a boolean: paused", {{"playing", "yes"}}, 10, 0},
      {"timestamp in the future", {{"timestampEpochMicros", (kNow + 60) * 1e6}}, 10, 0},
      {"negative elapsed", {{"elapsedTimeMicros", -5e6}, {"playing", false}}, 0, 0},
      {"duration as a float", {{"durationMicros", 99.9e6}}, 13, 99},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json p = playing_payload();
    for (auto& [k, v] : c.change.items()) {
      // A null in the change means "remove this key", so that row tests a missing rate and not a
      // null one.
      if (v.is_null()) {
        p.erase(k);
      } else {
        p[k] = v;
      }
    }
    auto r = record(p);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->title, "Song");
    EXPECT_EQ(r->position, c.position);
    EXPECT_EQ(r->duration, c.duration);
  }
}

TEST(Record, AbsentWithoutATitle) {
  // Blank text counts as no title, and so does a value that is not a string; the number 5 is not
  // turned into text.
  for (json title : {json(""), json("   "), json(nullptr), json(5)}) {
    json p = playing_payload();
    p["title"] = title;
    EXPECT_FALSE(record(p)) << title;
  }
  EXPECT_FALSE(record(json::object()));
}

TEST(Record, ApplicationNames) {
  struct Case {
    const char* bundle;
    const char* parent;
    const char* app;
  };
  // Without a table entry the name is the part after the last dot with its first letter in upper
  // case, so a trailing dot gives an empty name. "mpv" must come from the table, as the rule would
  // give "Mpv". Upper-casing is Unicode's full mapping, where ß becomes two letters. A parent that
  // is not blank wins over the bundle, which names the browser instead of its helper process.
  std::vector<Case> cases = {
      {"io.mpv", "", "mpv"},
      {"com.example.player", "", "Player"},
      {"com.example.", "", ""},
      {"noDots", "", "NoDots"},
      {"org.example.ßand", "", "SSand"},
      {"org.example.élan", "", "Élan"},
      {"com.apple.WebKit.WebContent", "com.apple.Safari", "Safari"},
      {"com.apple.WebKit.WebContent", "com.google.Chrome", "Chrome"},
      {"com.example.player", "   ", "Player"},
      {"com.apple.music", "", "Music"},  // the table is case-sensitive
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bundle);
    json p = playing_payload();
    p["bundleIdentifier"] = c.bundle;
    p["parentApplicationBundleIdentifier"] = c.parent;
    EXPECT_EQ(record(p)->app, c.app);
  }
}

TEST(Record, SerialisedInKeyOrder) {
  // Compared as text, because a comparison of json values need not notice the key order. The whole
  // numbers 3 and 10 come out as 3.0 and 10.0 since the fields are floating point.
  NowPlaying r{"T", "A", "mpv", true, 3, 10, std::nullopt};
  EXPECT_EQ(serialize_now_playing(r).dump(),
            R"({"title":"T","artist":"A","app":"mpv","playing":true,"position":3.0,)"
            R"("duration":10.0,"art":null})");
  EXPECT_EQ(serialize_now_playing(std::nullopt).dump(), "null");
}

TEST(Record, ArtworkConvertedOncePerKey) {
  int calls = 0;
  ArtConverter convert = [&](std::string_view b64) -> std::optional<std::string> {
    ++calls;
    if (b64 == "bad") return std::nullopt;
    return "data:" + std::string(b64);
  };
  // One state serves all the calls below, because the converted cover and its key are kept in it
  // between calls.
  MediaAdapterState s;
  s.payload = playing_payload();
  s.payload["artworkData"] = "abcd";
  EXPECT_EQ(record_from_adapter(s, kNow, convert)->art, "data:abcd");
  EXPECT_EQ(record_from_adapter(s, kNow, convert)->art, "data:abcd");
  EXPECT_EQ(calls, 1);
  // The key is the trimmed title, the artist and the length of the base64 text, here 4 for "abcd".
  EXPECT_EQ(s.art_key, "Song|Band|4");
  // Same length, other bytes: the key is the same, so nothing is converted.
  s.payload["artworkData"] = "wxyz";
  EXPECT_EQ(record_from_adapter(s, kNow, convert)->art, "data:abcd");
  // An undecodable cover is null and not tried again for its key.
  s.payload["artworkData"] = "bad";
  EXPECT_EQ(record_from_adapter(s, kNow, convert)->art, std::nullopt);
  EXPECT_EQ(record_from_adapter(s, kNow, convert)->art, std::nullopt);
  // "bad" has length 3 and so a new key: one more conversion, whose failure is remembered like a
  // result.
  EXPECT_EQ(calls, 2);
  // No cover: no conversion, null.
  s.payload.erase("artworkData");
  EXPECT_EQ(record_from_adapter(s, kNow, convert)->art, std::nullopt);
  EXPECT_EQ(calls, 2);
}

// An image file of `w` x `h` in `format` (".png", ".jpg", ...), in base64.
std::string image_b64(int w, int h, const char* format, int bands = 3) {
  // libvips has to be started before any of its calls, so this check also does needed work.
  EXPECT_TRUE(imaging::vips_ready());
  // Adding a constant turns the pixels into floats; the cast on the next line brings them back to
  // 8 bits for the savers.
  auto img = vips::VImage::black(w, h, vips::VImage::option()->set("bands", bands)) + 128;
  img = img.cast(VIPS_FORMAT_UCHAR);
  void* buf = nullptr;
  size_t len = 0;
  img.write_to_buffer(format, &buf, &len);
  std::string bytes(static_cast<char*>(buf), len);
  // The library allocated the buffer and leaves it to the caller, so it is freed once the bytes
  // are copied.
  g_free(buf);
  return encode_base64(bytes);
}

std::pair<int, int> jpeg_size(const std::string& data_url) {
  const std::string prefix = "data:image/jpeg;base64,";
  EXPECT_TRUE(data_url.starts_with(prefix));
  auto bytes = decode_base64(data_url.substr(prefix.size()));
  EXPECT_TRUE(bytes);
  auto img = vips::VImage::new_from_buffer(bytes->data(), bytes->size(), "");
  // The loader is chosen from the bytes themselves, so this proves that the content is JPEG and
  // not just labelled so.
  EXPECT_STREQ(img.get_string("vips-loader"), "jpegload_buffer");
  EXPECT_EQ(img.bands(), 3);
  return {img.width(), img.height()};
}

TEST(Artwork, ScaledToFitTheBox) {
  struct Case {
    int w, h, bands;
    const char* format;
    int ow, oh;
  };
  // The longer side becomes 200 and small images are enlarged: 64 x 48 is scaled by 3.125 to 200 x
  // 150. For 1 x 1000 the factor 0.2 would leave no width, so it is held at 1. One and four bands
  // both end as three.
  std::vector<Case> cases = {
      {50, 50, 3, ".png", 200, 200},     {600, 300, 3, ".jpg", 200, 100},
      {300, 600, 4, ".png", 100, 200},   {1, 1000, 1, ".png", 1, 200},
      {3000, 3000, 3, ".jpg", 200, 200}, {64, 48, 3, ".webp", 200, 150},
      {20, 20, 3, ".gif", 200, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + c.format);
    // Blanks before the text and a newline after it are accepted, although the decoder itself
    // refuses a newline inside.
    auto url = artwork_data_url("  " + image_b64(c.w, c.h, c.format, c.bands) + "\n");
    ASSERT_TRUE(url);
    EXPECT_EQ(jpeg_size(*url), std::make_pair(c.ow, c.oh));
  }
}

// The cases go from text that is no base64 to images that are too large. In the last one the
// string is valid base64 of a proper length, and (kMaxArtBytes / 3 + 8) * 3 bytes is just over the
// limit, so its size alone can refuse it.
TEST(Artwork, RefusesWhatIsNoSupportedImageWithinTheLimits) {
  EXPECT_FALSE(artwork_data_url(""));
  EXPECT_FALSE(artwork_data_url("not base64!"));
  EXPECT_FALSE(artwork_data_url("QUJD="));  // wrong length
  EXPECT_FALSE(artwork_data_url(encode_base64("plain text, not an image")));
  // A truncated JPEG.
  std::string jpeg = *decode_base64(image_b64(64, 64, ".jpg"));
  EXPECT_FALSE(artwork_data_url(encode_base64(jpeg.substr(0, jpeg.size() / 2))));
  // Formats outside the list (the general-purpose loaders are not used).
  EXPECT_FALSE(artwork_data_url(image_b64(8, 8, ".tif")));
  EXPECT_FALSE(
      artwork_data_url(encode_base64("<svg xmlns='http://www.w3.org/2000/svg' "
                                     "width='10' height='10'/>")));
  // Too many pixels: 8000 x 6000 (48 million), refused from the header.
  EXPECT_FALSE(artwork_data_url(image_b64(8000, 6000, ".png", 1)));
  // Too many bytes: refused before decoding.
  EXPECT_FALSE(artwork_data_url(std::string((kMaxArtBytes / 3 + 8) * 4, 'A')));
}

TEST(Base64, RoundTripAndStrictness) {
  // Lengths 0 to 6 cover the three padding forms. Empty text decodes to an empty string, which is
  // different from a refusal.
  for (std::string s : {"", "f", "fo", "foo", "foob", "fooba", "foobar"}) {
    EXPECT_EQ(decode_base64(encode_base64(s)), s);
  }
  EXPECT_EQ(encode_base64("foobar"), "Zm9vYmFy");
  EXPECT_EQ(encode_base64("fo"), "Zm8=");
  // Refused in turn: missing padding, padding in the middle, a line break, and a character of the
  // URL alphabet.
  EXPECT_FALSE(decode_base64("Zm8"));
  EXPECT_FALSE(decode_base64("Z=8="));
  EXPECT_FALSE(decode_base64("Zm9v\nYmFy"));
  EXPECT_FALSE(decode_base64("Zm-v"));
}

TEST(AppleScript, SpotifyAndMusicAnswers) {
  // The literals are split because a hex escape takes in all hex digits after it: "\x1fBand" would
  // read B and a as part of the escape. Spotify's six fields end with the length in milliseconds
  // and the cover, so 215000 gives 215, and the decimal comma in "12,5" gives 12.
  auto sp = parse_spotify(
      "playing\x1fSong\x1f"
      "Band\x1f"
      "12,5\x1f"
      "215000\x1fhttps://i.example/c.jpg");
  ASSERT_TRUE(sp);
  EXPECT_EQ(*sp, (NowPlaying{"Song", "Band", "Spotify", true, 12, 215, "https://i.example/c.jpg"}));
  // Numbers that cannot be read become 0, an empty artist is kept, and a file: address gives no
  // cover.
  auto paused = parse_spotify(
      "paused\x1fSong\x1f\x1f"
      "abc\x1f\x1f"
      "file:///c.jpg");
  ASSERT_TRUE(paused);
  EXPECT_EQ(*paused, (NowPlaying{"Song", "", "Spotify", false, 0, 0, std::nullopt}));
  // Five fields instead of six are refused, and so, in the next case, is an empty title.
  EXPECT_FALSE(
      parse_spotify("playing\x1fSong\x1f"
                    "Band\x1f"
                    "1\x1f"
                    "2"));
  EXPECT_FALSE(
      parse_spotify("playing\x1f\x1f"
                    "Band\x1f"
                    "1\x1f"
                    "2\x1f"));

  // Music answers with five fields and no cover, and its length is in seconds already: 200.4
  // becomes 200.
  auto mu = parse_music(
      "playing\x1fTrack\x1f"
      "Artist\x1f"
      "61.9\x1f"
      "200.4");
  ASSERT_TRUE(mu);
  EXPECT_EQ(*mu, (NowPlaying{"Track", "Artist", "Apple Music", true, 61, 200, std::nullopt}));
  EXPECT_FALSE(parse_music(""));  // stopped
  EXPECT_FALSE(
      parse_music("playing\x1fTrack\x1f"
                  "Artist\x1f"
                  "1"));

  EXPECT_EQ(field_number("12,5"), 12.5);
  // A leading blank or a value that is not finite reads as 0, like empty text.
  EXPECT_EQ(field_number(" 3"), 0);
  EXPECT_EQ(field_number("inf"), 0);
  EXPECT_EQ(field_number(""), 0);
  // The lengths pin the script texts; an edit that adds or drops a character has to change these
  // numbers too.
  EXPECT_EQ(spotify_script().size(), 263u);
  EXPECT_EQ(music_script().size(), 287u);
}

}  // namespace
}  // namespace tidemark::nowplaying
