// Native video players driven by a page through the shell's own video messages, on the fake
// platform: what reaches the players, what the page hears back, and when players go away.
#include "shell/video_router.h"
#include "platform/fake/fake_video.h"
#include "shell/bridge_fixture.h"
#include "shell/message_read.h"
#include "support/files.h"

namespace tidemark::shell {
namespace {

using platform::VideoEventKind;
using platform::VideoFit;

// Drives the router from both ends: video() posts messages as a page's script would, players()
// shows what reached the fake platform, and video_messages() shows what the page heard back. SetUp
// replaces the base one, so it builds the bridge itself, after writing one file inside the data
// folder and one outside it. It then opens wall-0, because video() needs the secret that a page
// load creates.
class VideoRouterTest : public BridgeTest {
 protected:
  void SetUp() override {
    test_support::write_file(data.path() / "library" / "a.mp4", "x");
    test_support::write_file(outside.path() / "b.mp4", "x");
    shell.set_data_dir(data.path());
    make_bridge();
    open("wall-0");
  }

  // As the page's script writes it: the secret first, then the kind.
  void video(const std::string& label, const json& message) {
    json full = {{"secret", bridge->secret_for(label)}, {"kind", "video"}};
    // The message's own fields join after the secret and the kind. check_head refuses a message
    // that does not begin with those two in that order.
    full.update(message);
    shell.page_message(label, full.dump());
  }

  void open_player(uint64_t id, const std::string& path, json state = json::object()) {
    video("wall-0", {{"op", "open"}, {"id", id}, {"path", path}, {"state", state}});
  }

  // received() pumps the shell before it reads, so tests need no pump of their own before calling
  // this.
  std::vector<json> video_messages(const std::string& label) {
    std::vector<json> out;
    for (auto& m : received(label)) {
      if (m["kind"] == "video") out.push_back(m);
    }
    return out;
  }

  platform::FakeVideo& players() { return shell.fake_video(); }
  std::string a() const { return (data.path() / "library" / "a.mp4").string(); }

  test_support::TempDir data{"tidemark-video"};
  test_support::TempDir outside{"tidemark-video-out"};
};

TEST_F(VideoRouterTest, StartScriptsTellThePageWhetherItsWindowHasPlayers) {
  // Set before the page opens, since the start scripts carry the answer to the page.
  players().set_unavailable("main", true);
  open("main");
  // Asking runs start_scripts again, which counts as a new load of that page and would drop its
  // open players; none are open here.
  auto has_video = [&](const std::string& label) {
    auto scripts = bridge->start_scripts(label);
    return scripts.page.at(0).find("\"video\":true") != std::string::npos;
  };
  EXPECT_TRUE(has_video("wall-0"));
  EXPECT_FALSE(has_video("main"));
}

TEST_F(VideoRouterTest, OpenSetAndCloseReachThePlayer) {
  open_player(
      1, a(),
      {{"fit", "contain"}, {"muted", true}, {"volume", 0.5}, {"playing", true}, {"opacity", 0}});
  const auto* p = players().player("wall-0", 1);
  ASSERT_NE(p, nullptr);
  // The player gets the resolved path, so the expected one is made canonical too; the temporary
  // folder may itself lie behind a symlink.
  EXPECT_EQ(p->path, std::filesystem::canonical(a()));
  EXPECT_EQ(p->fit, VideoFit::Contain);
  EXPECT_TRUE(p->playing);
  EXPECT_DOUBLE_EQ(p->volume, 0.5);

  // Leaves out fit and playing on purpose. The same p is read again afterwards, so the change must
  // land on the open player rather than on a new one.
  video("wall-0", {{"op", "set"},
                   {"id", 1},
                   {"state", {{"muted", false}, {"volume", 0.3}, {"opacity", 1}}},
                   {"fadeMs", 600}});
  EXPECT_FALSE(p->muted);
  EXPECT_DOUBLE_EQ(p->volume, 0.3);
  EXPECT_DOUBLE_EQ(p->opacity, 1);
  EXPECT_DOUBLE_EQ(p->fade_ms, 600);
  EXPECT_TRUE(p->playing) << "fields left out keep their value";

  video("wall-0", {{"op", "close"}, {"id", 1}});
  // Counts players instead of reading p, which must not be used once its player is closed.
  EXPECT_EQ(players().count("wall-0"), 0u);
}

TEST_F(VideoRouterTest, StateValuesAreReadSafely) {
  struct Case {
    json state;
    json fade;
    VideoFit fit;
    double volume;
    double opacity;
    double fade_ms;
  };
  // Values of the wrong type fall back to the defaults, volume 1 and opacity 0. Numbers out of
  // range end at the nearest bound: opacity -2 gives 0, a fade of 1e12 gives 60000 ms and one of
  // -5 gives 0.
  const Case cases[] = {
      {{{"fit", "scale-down"}}, 0, VideoFit::ScaleDown, 1, 0, 0},
      {{{"fit", "none"}}, 0, VideoFit::None, 1, 0, 0},
      {{{"fit", "fill"}}, 0, VideoFit::Fill, 1, 0, 0},
      {{{"fit", "stretch"}}, 0, VideoFit::Cover, 1, 0, 0},  // not a CSS value: the default
      {{{"volume", 7}, {"opacity", -2}}, 0, VideoFit::Cover, 1, 0, 0},
      {{{"volume", "loud"}, {"opacity", "half"}}, "slow", VideoFit::Cover, 1, 0, 0},
      {{{"opacity", 0.5}}, 1e12, VideoFit::Cover, 1, 0.5, 60000},
      {{{"opacity", 1}}, -5, VideoFit::Cover, 1, 1, 0},
  };
  uint64_t id = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state.dump() + " fade " + c.fade.dump());
    auto change = read_video_change(c.state, c.fade);
    // Opens on the fake directly, without a page message, under a new id per case so that no state
    // carries over from the case before.
    ASSERT_TRUE(players().open("wall-0", id, a(), change));
    const auto* got = players().player("wall-0", id++);
    EXPECT_EQ(got->fit, c.fit);
    EXPECT_DOUBLE_EQ(got->volume, c.volume);
    EXPECT_DOUBLE_EQ(got->opacity, c.opacity);
    EXPECT_DOUBLE_EQ(change.fade_ms, c.fade_ms);
  }
}

TEST_F(VideoRouterTest, OnlyFilesOfTheDataFolderArePlayed) {
  std::filesystem::create_symlink(outside.path() / "b.mp4", data.path() / "library" / "link.mp4");
  // The second path climbs out with "..", reaching b.mp4 when both temporary folders share a
  // parent. The third lies in the library by name but leads outside, so comparing path text alone
  // would accept it. The fifth is a folder, not a file.
  const std::string cases[] = {
      (outside.path() / "b.mp4").string(),
      (data.path() / "library" / ".." / ".." / outside.path().filename() / "b.mp4").string(),
      (data.path() / "library" / "link.mp4").string(),
      (data.path() / "library" / "missing.mp4").string(),
      (data.path() / "library").string(),
      "",
      "relative.mp4",
  };
  uint64_t id = 10;
  for (const auto& path : cases) {
    SCOPED_TRACE(path);
    open_player(id, path);
    EXPECT_EQ(players().player("wall-0", id), nullptr);
    auto msgs = video_messages("wall-0");
    ASSERT_FALSE(msgs.empty());
    // The whole message is compared: the page learns that the open failed, but not why. A fresh id
    // per case ties the last message to this path.
    EXPECT_EQ(msgs.back(), (json{{"kind", "video"}, {"id", id}, {"event", "failed"}}));
    ++id;
  }
  EXPECT_EQ(players().opened(), 0u);
}

TEST_F(VideoRouterTest, PlayerEventsReachThePageThatOpenedIt) {
  open("wall-1");
  open_player(3, a());
  players().fire("wall-0", 3, VideoEventKind::Ready);
  players().fire("wall-0", 4, VideoEventKind::Ready);  // no such player: nothing
  EXPECT_EQ(video_messages("wall-0"),
            (std::vector<json>{{{"kind", "video"}, {"id", 3}, {"event", "ready"}}}));
  EXPECT_TRUE(video_messages("wall-1").empty());

  // The path is good this time and the player itself fails to open; the page hears the same
  // "failed" as for a refused path, without the error text.
  players().fail_next_open("the player cannot be built");
  open_player(5, a());
  EXPECT_EQ(video_messages("wall-0").back(),
            (json{{"kind", "video"}, {"id", 5}, {"event", "failed"}}));
}

// Ids belong to a window: wall-0 and wall-1 both hold a player 1. Calling open() on an existing
// window creates nothing and only runs the start scripts, which is what makes it a reload.
TEST_F(VideoRouterTest, PlayersGoWithTheirPageAndWindow) {
  open("wall-1");
  open_player(1, a());
  open_player(2, a());
  video("wall-1", {{"op", "open"}, {"id", 1}, {"path", a()}});
  EXPECT_EQ(players().count("wall-0"), 2u);
  EXPECT_EQ(players().count("wall-1"), 1u);

  // A reload of the page: its players go, the other window's stay.
  open("wall-0");
  EXPECT_EQ(players().count("wall-0"), 0u);
  EXPECT_EQ(players().count("wall-1"), 1u);

  // The display goes away while playing: the window closes and its player with it.
  ASSERT_TRUE(shell.close("wall-1"));
  EXPECT_EQ(players().count("wall-1"), 0u);
}

TEST_F(VideoRouterTest, MessagesWithoutTheSecretOrMalformedAreIgnored) {
  json forged = {{"secret", "nope"}, {"kind", "video"}, {"op", "open"}, {"id", 1}, {"path", a()}};
  shell.page_message("wall-0", forged.dump());
  // These carry the right secret and mostly a playable path, so only the negative, textual or
  // missing id, or the numeric op, can be what stops them.
  for (const json& bad :
       {json{{"op", "open"}, {"id", -1}, {"path", a()}},
        json{{"op", "open"}, {"id", "1"}, {"path", a()}}, json{{"op", 3}, {"id", 1}, {"path", a()}},
        json{{"op", "open"}, {"path", a()}}}) {
    video("wall-0", bad);
  }
  // Changes and closes for players that do not exist change nothing.
  video("wall-0", {{"op", "set"}, {"id", 9}, {"state", {{"playing", true}}}});
  video("wall-0", {{"op", "close"}, {"id", 9}});
  // A video message longer than any a page writes is not read.
  video("wall-0", {{"op", "open"},
                   {"id", 1},
                   {"path", a()},
                   {"state", json::object()},
                   {"pad", std::string(kMaxVideoMessage, ' ')}});
  // The padding alone is kMaxVideoMessage long, so the message around it exceeds the limit.
  // Pumping first lets any late answer arrive; unlike a refused path, an ignored message gets no
  // "failed" either.
  shell.pump();
  EXPECT_EQ(players().opened(), 0u);
  EXPECT_TRUE(video_messages("wall-0").empty());
}

}  // namespace
}  // namespace tidemark::shell
