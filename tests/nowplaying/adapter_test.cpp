// The adapter end to end with a stand-in script: unpacking and reuse, the reader's merge, its
// restart policy, the error stream, send mode and the stop at exit.
#include <signal.h>

#include "mac/stubs.h"
#include "np_fixture.h"

namespace tidemark::nowplaying::testing {
namespace {

using namespace std::chrono_literals;

// Drives MediaAdapterService through real child processes and checks what its reader makes of
// their output. A test describes the runs with run_file, has handle() set the adapter up, then
// looks at copies of the shared state through snapshot(). The reader works on its own thread of
// events, so checks either poll with eventually() or hold it still in a pause of sleeper_. The
// merge rules are tested apart, directly on apply_adapter_line.
constexpr const char* kData =
    R"(out {"type":"data","diff":false,"payload":{"title":"Song","artist":"Band","playing":true}})";

// The marker shows which path set-up took: a new unpack would replace the folder and lose it, so
// finding it after the second launch means the first launch's files were reused.
TEST_F(AdapterTest, FirstLaunchUnpacksAndTheNextReusesTheFolder) {
  run_file("default", std::string(kData) + "\nsleep 30\n");
  auto& s = service();
  auto h = s.handle();
  ASSERT_TRUE(h);
  EXPECT_EQ(h->script, folder() / "mediaremote-adapter.pl");
  EXPECT_TRUE(fs::exists(folder() / "MediaRemoteAdapter.framework/MediaRemoteAdapter"));
  EXPECT_FALSE(fs::exists(folder() / "adapter.tar.gz"));
  ASSERT_TRUE(eventually([&] { return snapshot().has_data; }));
  EXPECT_EQ(snapshot().payload["title"], "Song");
  EXPECT_TRUE(s.usable());
  // The stream command line.
  EXPECT_EQ(read_file(scenario_ / "args"), (folder() / "MediaRemoteAdapter.framework").string() +
                                               " stream --micros --debounce=150\n");
  shut_down();

  // Next launch: tar missing, yet the set-up succeeds from the unpacked folder.
  write_file(folder() / "marker", "kept");
  auto e = env();
  e.tar = "tar-that-is-missing";
  core::set_program_override("tar-that-is-missing", "");
  auto& again = service(std::move(e));
  // EXPECT rather than ASSERT: a failed ASSERT returns at once and would skip
  // clear_program_overrides below.
  EXPECT_TRUE(again.handle());
  EXPECT_TRUE(fs::exists(folder() / "marker"));
  core::clear_program_overrides();
}

// Each case starts from a good folder, spoils it between two launches and expects the second to
// replace it whole. The lost marker tells a fresh unpack from a repair in place.
TEST_F(AdapterTest, AMissingProbeOrAChangedScriptUnpacksAgain) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> damage;
  };
  std::vector<Case> cases = {
      {"probe gone",
       [](const fs::path& f) {
         // Removes the real file but leaves the links to it. fs::exists follows links, so the
         // framework's top-level name now counts as absent too.
         fs::remove(f / "MediaRemoteAdapter.framework/Versions/A/MediaRemoteAdapter");
       }},
      {"script changed",
       [](const fs::path& f) { write_file(f / "mediaremote-adapter.pl", "print 'old';\n"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(service().handle());
    shut_down();
    c.damage(folder());
    write_file(folder() / "marker", "stale");
    ASSERT_TRUE(service().handle());
    EXPECT_FALSE(fs::exists(folder() / "marker"));
    EXPECT_EQ(read_file(folder() / "mediaremote-adapter.pl"), script_text_);
    EXPECT_TRUE(fs::exists(folder() / "MediaRemoteAdapter.framework/MediaRemoteAdapter"));
    shut_down();
  }
}

// printed_ belongs to the fixture and gathers lines across all services made here, so the later
// steps look at back(). Of these failures only the missing perl is silent.
TEST_F(AdapterTest, SetUpFailures) {
  // No perl: absent, nothing printed.
  core::set_program_override("/usr/bin/perl", "");
  EXPECT_FALSE(service().handle());
  EXPECT_TRUE(printed().empty());
  core::clear_program_overrides();

  // No HOME (or an empty one, which would mean the current folder).
  for (std::optional<std::string> home :
       {std::optional<std::string>(), std::optional<std::string>("")}) {
    auto e = env();
    e.home = [home] { return home; };
    EXPECT_FALSE(service(std::move(e)).handle());
  }
  EXPECT_EQ(printed(), (std::vector<std::string>{"Música del sistema: sin carpeta personal",
                                                 "Música del sistema: sin carpeta personal"}));

  // An archive tar cannot read.
  auto e = env();
  e.archive = "not an archive";
  EXPECT_FALSE(service(std::move(e)).handle());
  EXPECT_EQ(printed().back(), "Música del sistema: no se pudo desempaquetar el adaptador");
  EXPECT_FALSE(fs::exists(folder() / "adapter.tar.gz"));

  // tar cannot start: its error, the archive stays.
  e = env();
  e.tar = "tar-that-is-missing";
  core::set_program_override("tar-that-is-missing", "");
  EXPECT_FALSE(service(std::move(e)).handle());
  EXPECT_EQ(printed().back(), "Música del sistema: No such file or directory (os error 2)");
  EXPECT_TRUE(fs::exists(folder() / "adapter.tar.gz"));
  core::clear_program_overrides();
}

// A payload replaces the old one unless diff is the boolean true. Then keys merge and null
// deletes: {title A, artist B} with {artist null, playing true} gives {title A, playing true}.
// Valid JSON of another shape leaves the payload alone but still sets has_data and clears failed;
// text that does not parse changes none of the three.
TEST(AdapterMerge, MessagesMergeIntoThePayload) {
  struct Case {
    const char* line;
    json before;
    json after;
    bool has_data;
  };
  json base = {{"title", "A"}, {"artist", "B"}};
  std::vector<Case> cases = {
      {R"({"type":"data","diff":false,"payload":{"title":"C"}})", base, {{"title", "C"}}, true},
      {R"({"type":"data","payload":{"title":"C"}})", base, {{"title", "C"}}, true},
      {R"({"type":"data","diff":"yes","payload":{"title":"C"}})", base, {{"title", "C"}}, true},
      {R"( {"type":"data","diff":true,"payload":{"artist":null,"playing":true}} )",
       base,
       {{"title", "A"}, {"playing", true}},
       true},
      {R"({"type":"other","payload":{"title":"C"}})", base, base, true},
      {R"({"type":"data","payload":[1]})", base, base, true},
      {R"(42)", base, base, true},
      {R"({"type":"data","payload":{"title":)", base, base, false},
      {"garbage", base, base, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    MediaAdapterState s;
    s.payload = c.before;
    s.failed = true;
    apply_adapter_line(s, c.line);
    EXPECT_EQ(s.payload, c.after);
    EXPECT_EQ(s.has_data, c.has_data);
    EXPECT_EQ(s.failed, !c.has_data);
  }
}

TEST_F(AdapterTest, ThreeQuickEndsFailUntilALaterRunPrintsJson) {
  // No run file: every run ends at once without output.
  sleeper_->allow(2);
  auto& s = service();
  ASSERT_TRUE(s.handle());
  ASSERT_TRUE(sleeper_->wait_pauses(3));
  EXPECT_EQ(sleeper_->pauses(), (std::vector<std::chrono::seconds>{2s, 2s, 120s}));
  EXPECT_TRUE(snapshot().failed);
  EXPECT_FALSE(s.usable());

  run_file("default", kData);
  sleeper_->allow(1);  // the fourth run prints JSON
  ASSERT_TRUE(sleeper_->wait_pauses(4));
  auto st = snapshot();
  EXPECT_TRUE(st.has_data);
  EXPECT_FALSE(st.failed);
  EXPECT_EQ(sleeper_->pauses().back(), 120s);  // still a quick run
  EXPECT_TRUE(s.usable());

  // Data once, then crashes: never failed again, the payload kept.
  fs::remove(scenario_ / "default");
  // The allowance goes from 3 to 6, so the reader stops in pause seven. That is three more quick
  // runs, enough to fail an adapter that had never sent data.
  sleeper_->allow(3);
  ASSERT_TRUE(sleeper_->wait_pauses(7));
  EXPECT_FALSE(snapshot().failed);
  EXPECT_EQ(snapshot().payload["title"], "Song");
}

TEST_F(AdapterTest, ALongRunResetsTheQuickCount) {
  auto e = env();
  // Shared so that copies of the clock function continue one count: 0, 7, 14, 21 seconds and so
  // on.
  auto t = std::make_shared<std::atomic<int>>(0);
  // Every reading of the clock is 7 s after the last: every run lasts 7 s.
  e.now = [t] { return std::chrono::steady_clock::time_point(std::chrono::seconds(7 * (*t)++)); };
  auto& s = service(std::move(e));
  ASSERT_TRUE(s.handle());
  sleeper_->allow(4);
  ASSERT_TRUE(sleeper_->wait_pauses(5));
  // Without the reset the third pause would be 120s, as after three quick runs.
  for (auto p : sleeper_->pauses()) EXPECT_EQ(p, 2s);
  EXPECT_FALSE(snapshot().failed);
}

TEST_F(AdapterTest, AdapterThatCannotStartCountsAsQuickRun) {
  auto e = env();
  e.perl = "perl-that-cannot-start";
  core::set_program_override("perl-that-cannot-start", (scratch_.path() / "nothing").string());
  write_file(scratch_.path() / "nothing", "");  // exists (set-up passes) but is no program
  sleeper_->allow(2);
  auto& s = service(std::move(e));
  ASSERT_TRUE(s.handle());
  ASSERT_TRUE(sleeper_->wait_pauses(3));
  EXPECT_TRUE(snapshot().failed);
  EXPECT_FALSE(snapshot().last_error.empty());
  core::clear_program_overrides();
}

TEST_F(AdapterTest, ErrorLinesAreCutTo200Characters) {
  std::string line;
  // Two bytes each in UTF-8: 200 characters are 400 bytes, and a cut at 200 bytes would keep only
  // 100 of them.
  for (int i = 0; i < 300; ++i) line += "é";
  run_file("default", "err first\nerr " + line + "\r\nsleep 30\n");
  auto& s = service();
  ASSERT_TRUE(s.handle());
  std::string want;
  for (int i = 0; i < 200; ++i) want += "é";
  EXPECT_TRUE(eventually([&] { return snapshot().last_error == want; }));
}

// The closing kData line is the proof: no earlier line holds the artist Band, so seeing it means
// the reader got past all the others. The wait is 60s because 50 MB come first.
TEST_F(AdapterTest, BadLinesNeverStallTheReader) {
  // Not UTF-8, garbage, a 10 MB line, a line beyond the limit, then good data with a bad byte.
  run_file(
      "default",
      "hex fffe00ff\n"
      "out }{ not json\n"
      "big 10000000\n"
      "big 40000000\n"
      "hex " +
          [] {
            std::string j = R"({"type":"data","payload":{"title":"Caf)";
            std::string hex;
            char b[3];
            // Unsigned, because a negative char would widen to eight hex digits and b has room for
            // two.
            for (unsigned char c : j) {
              snprintf(b, sizeof b, "%02x", c);
              hex += b;
            }
            return hex + "e9227d7d";  // 0xE9 alone, then "}}
          }() +
          "\n" + kData + "\nsleep 30\n");
  auto& s = service();
  ASSERT_TRUE(s.handle());
  ASSERT_TRUE(eventually([&] { return snapshot().payload.value("artist", "") == "Band"; }, 60s));
  EXPECT_EQ(snapshot().payload["title"], "Song");
}

TEST_F(AdapterTest, NonUtf8TitleIsReadLossily) {
  run_file("default",
           "hex 7b2274797065223a2264617461222c227061796c6f6164223a7b227469746c65223a22"
           "436166e9227d7d\nsleep 30\n");
  auto& s = service();
  ASSERT_TRUE(s.handle());
  ASSERT_TRUE(eventually([&] { return snapshot().has_data; }));
  // EF BF BD is U+FFFD in UTF-8: the bad byte becomes one replacement character and the rest of
  // the line is kept.
  EXPECT_EQ(snapshot().payload["title"], "Caf\xEF\xBF\xBD");
}

// The second send reaches the script too, as the sends file shows, yet answers false: the result
// follows the status the script ends with.
TEST_F(AdapterTest, SendModeRunsTheScriptWithTheNumber) {
  auto& s = service();
  auto h = s.handle();
  ASSERT_TRUE(h);
  EXPECT_TRUE(h->send(2));
  write_file(scenario_ / "send-status", "3");
  EXPECT_FALSE(h->send(4));
  EXPECT_EQ(read_file(scenario_ / "sends"),
            (folder() / "MediaRemoteAdapter.framework").string() + " 2\n" +
                (folder() / "MediaRemoteAdapter.framework").string() + " 4\n");
}

TEST_F(AdapterTest, StopKillsTheRunningAdapterAndStartsNoOther) {
  tidemark::testing::Stubs stubs;
  stubs.add("kill");
  run_file("default", std::string(kData) + "\nsleep 60\n");
  auto& s = service();
  ASSERT_TRUE(s.handle());
  // Running, and past its start (it has counted its run and printed).
  ASSERT_TRUE(eventually([&] { return snapshot().pid.has_value() && snapshot().has_data; }));
  uint32_t pid = *snapshot().pid;
  s.stop();
  auto kills = stubs.calls("kill");
  ASSERT_EQ(kills.size(), 1u);
  EXPECT_EQ(kills[0], (tidemark::testing::Call{"kill", std::to_string(pid)}));
  // The stub only records; end the stand-in ourselves, as kill would have.
  ::kill(static_cast<pid_t>(pid), SIGTERM);
  // With the gate open, only the stop holds back a second run; the 300ms below give one time to
  // show up in runs().
  sleeper_->open();
  ASSERT_TRUE(eventually([&] { return !snapshot().pid.has_value(); }));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(runs(), 1);
}

// Set-up is left to handle(). If stop() caused it, a program that never used the adapter would
// unpack it at exit.
TEST_F(AdapterTest, StopBeforeSetUpDoesNothing) {
  tidemark::testing::Stubs stubs;
  stubs.add("kill");
  auto& s = service();
  s.stop();
  EXPECT_FALSE(s.initialised());
  EXPECT_FALSE(fs::exists(folder()));
  EXPECT_TRUE(stubs.calls().empty());
}

}  // namespace
}  // namespace tidemark::nowplaying::testing
