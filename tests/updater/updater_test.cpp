/*
 * Drives the updater the way the application does, by calling its update_check, update_last and
 * update_install commands through the dispatcher against a local HTTPS server. A test usually
 * publishes a signed release or a faulty answer, installs the service, makes the call, and then
 * compares the reply, the recorded events and the files in the application folder. Options have to
 * be changed before install_updater takes them, while served answers can be swapped between calls.
 * A failed check still succeeds as a command and carries its error in the status, whereas a failed
 * install fails the command itself.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include "context/updater_settings.h"
#include "updater_fixture.h"

namespace tidemark::updater::testing {
namespace {

using K = TarEntry::Kind;
using Mode = Answer::Mode;

TEST_F(UpdaterTest, CheckFindsANewerVersion) {
  install_updater();
  publish("1.2.0", build(good_entries()));
  auto r = call("update_check");
  ASSERT_TRUE(r) << r.error();
  // Comparing the dumped text pins the order of the fields and the explicit nulls as well as the
  // values.
  EXPECT_EQ(
      r->dump(),
      R"({"current":"0.9.0","available":"1.2.0","notes":"Better","error":null,"checked":true,"store":false})");
  // The same status goes out once as an event, and it has to be recorded by the time the command
  // has answered. update_last then returns it again.
  auto sent = events_named("farrow:update");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], *r);
  EXPECT_EQ(call("update_last").value(), *r);
}

TEST_F(UpdaterTest, CheckWithNothingNewer) {
  install_updater();
  struct Case {
    const char* version;
    const char* why;
  };
  // The installed version is 0.9.0. A pre-release ranks below its release, so 0.9.0-rc.1 is older,
  // and build metadata does not count, so 0.9.0+build.2 is equal.
  for (auto c : {Case{"0.9.0", "same"}, Case{"0.8.5", "older"}, Case{"0.9.0-rc.1", "pre-release"},
                 Case{"0.9.0+build.2", "build only"}}) {
    SCOPED_TRACE(c.why);
    publish(c.version, build(good_entries()));
    auto r = call("update_check");
    ASSERT_TRUE(r);
    EXPECT_EQ(
        r->dump(),
        R"({"current":"0.9.0","available":null,"notes":null,"error":null,"checked":true,"store":false})");
  }
  // An older release needs no download for this system.
  world().server->set(manifest_path(), Answer{200, R"({"version":"0.1.0","platforms":{}})"});
  auto r = call("update_check");
  ASSERT_TRUE(r);
  // The version is compared before the platform is looked up, so the empty "platforms" matters
  // only when the release is newer.
  EXPECT_TRUE((*r)["error"].is_null());
}

TEST_F(UpdaterTest, MalformedManifestsAreReportedInTheStatus) {
  install_updater();
  // A valid platforms block shared by several cases, so that the field under test is the only
  // thing wrong with them.
  std::string good_platforms =
      R"({"linux-x86_64":{"url":"https://127.0.0.1/a.tar.gz","signature":"s"}})";
  struct Case {
    std::string body;
    std::string error;
  };
  // The last case differs in kind: its manifest is well formed and newer but lists only another
  // platform, so its message lacks the "not valid" opening.
  std::vector<Case> cases = {
      {"", "The update manifest is not valid: it is not JSON"},
      {"<html>oops</html>", "The update manifest is not valid: it is not JSON"},
      {"[1,2]", "The update manifest is not valid: it is not a JSON object"},
      {R"({"platforms":)" + good_platforms + "}",
       "The update manifest is not valid: \"version\" is missing"},
      {R"({"version":2,"platforms":)" + good_platforms + "}",
       "The update manifest is not valid: \"version\" is not a text"},
      {R"({"version":"next","platforms":)" + good_platforms + "}",
       "The update manifest is not valid: \"next\" is not a semantic version (expected "
       "major.minor.patch)"},
      {R"({"version":"1.0.0","notes":5,"platforms":)" + good_platforms + "}",
       "The update manifest is not valid: \"notes\" is not a text"},
      {R"({"version":"1.0.0"})", "The update manifest is not valid: \"platforms\" is missing"},
      {R"({"version":"1.0.0","platforms":[]})",
       "The update manifest is not valid: \"platforms\" is not an object"},
      {R"({"version":"1.0.0","platforms":{"linux-x86_64":{"signature":"s"}}})",
       "The update manifest is not valid: \"url\" is missing"},
      {R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"http://127.0.0.1/a","signature":"s"}}})",
       "The update manifest is not valid: the download address is not an HTTPS address"},
      {R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"https://127.0.0.1/a"}}})",
       "The update manifest is not valid: \"signature\" is missing"},
      {R"({"version":"1.0.0","platforms":{"darwin-aarch64":{"url":"https://127.0.0.1/a","signature":"s"}}})",
       "The new version has no download for this system: linux-x86_64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    world().server->set(manifest_path(), Answer{200, c.body});
    auto r = call("update_check");
    ASSERT_TRUE(r) << "a failed check is a status, not an error";
    EXPECT_EQ((*r)["error"], c.error);
    EXPECT_TRUE((*r)["available"].is_null());
    // "checked" says that a check was made, not that it succeeded.
    EXPECT_TRUE((*r)["checked"].get<bool>());
  }
  // Failed checks send their status event too, one for each case.
  EXPECT_EQ(events_named("farrow:update").size(), cases.size());
}

TEST_F(UpdaterTest, TransportFailuresAreReportedInTheStatus) {
  world().server->set(manifest_path(), Answer{404, "gone"});
  install_updater();
  auto r = call("update_check");
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)["error"], "The update server answered with HTTP status 404");

  // A manifest larger than any real one is cut off.
  world().server->set(manifest_path(), Answer{200, std::string(2 << 20, ' ')});
  // The body is 2 << 20 = 2,097,152 spaces. The error is about size and not about JSON, so the
  // limit has to take effect before the text is parsed.
  r = call("update_check");
  EXPECT_EQ((*r)["error"], "The update manifest is too large");
}

TEST_F(UpdaterTest, AServerThatStallsTimesOut) {
  world().server->set(manifest_path(), Answer{200, "{}", Mode::StallHead});
  auto o = options();
  // Shorter than the fixture's 1 s stall limit and 2 s connect limit, so the limit on the whole
  // request runs out first.
  o.updater.http.total_timeout = 700ms;
  install_updater(std::move(o));
  auto r = call("update_check");
  ASSERT_TRUE(r);
  std::string error = (*r)["error"];
  EXPECT_TRUE(error.starts_with("Could not reach the update server: ")) << error;
  EXPECT_NE(error.find("timed out"), std::string::npos) << error;
}

TEST_F(UpdaterTest, AnUntrustedCertificateIsRefused) {
  publish("1.2.0", build(good_entries()));
  auto o = options();
  // The bundle exists but holds no certificates, so the test server's own certificate cannot be
  // verified. A good release is being served, which leaves the missing trust as the reason for the
  // failure.
  o.updater.http.ca_bundle = (dir_.path() / "empty-bundle.pem").string();
  write_file(o.updater.http.ca_bundle, "");
  install_updater(std::move(o));
  auto r = call("update_check");
  ASSERT_TRUE(r);
  EXPECT_TRUE((*r)["available"].is_null());
  EXPECT_TRUE(std::string((*r)["error"]).starts_with("Could not reach the update server: "));
}

TEST_F(UpdaterTest, SettingsFromTheEnvironment) {
  ::unsetenv("TIDEMARK_UPDATE_ENDPOINT");
  ::unsetenv("CURL_CA_BUNDLE");
  // The variables are cleared first, because the machine running the test may have them set. The
  // second call below must see the new values, so defaults() has to read the environment each time
  // and not remember its first answer.
  auto d = Options::defaults();
  EXPECT_EQ(d.endpoint, context::kUpdateEndpoint);
  EXPECT_EQ(d.public_key, context::kUpdatePublicKey);
  EXPECT_EQ(d.current_version, "0.9.0");
  EXPECT_TRUE(d.http.ca_bundle.empty());
  ::setenv("TIDEMARK_UPDATE_ENDPOINT", "https://127.0.0.1:1/x.json", 1);
  ::setenv("CURL_CA_BUNDLE", "/tmp/ca.pem", 1);
  d = Options::defaults();
  EXPECT_EQ(d.endpoint, "https://127.0.0.1:1/x.json");
  EXPECT_EQ(d.http.ca_bundle, "/tmp/ca.pem");
  ::unsetenv("TIDEMARK_UPDATE_ENDPOINT");
  ::unsetenv("CURL_CA_BUNDLE");

  // An address that is not HTTPS is refused before anything is asked.
  auto o = options();
  // The same refusal shows up in two ways: update_check puts the text in the status, while
  // update_install returns it as the command's error.
  o.updater.endpoint = "http://127.0.0.1:1/latest.json";
  install_updater(std::move(o));
  auto r = call("update_check");
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)["error"], "The updater is not set up: the update address is not an HTTPS address");
  r = call("update_install");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "The updater is not set up: the update address is not an HTTPS address");
}

TEST_F(UpdaterTest, InstallReplacesTheProgramAndRestarts) {
  // Both signature forms run in one test and share one application folder, so each pass puts the
  // old program back and clears the events and the restart count before installing again.
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy signature" : "prehashed signature");
    write_file(app_dir() / "tidemark", "old program");
    events_.clear_recorded();
    restarts_ = 0;
    int dock_calls = 0;
    // The hook holds a reference to this pass's counter, so each pass sets its own hook before it
    // calls update_install.
    app_.hooks.dock_before_update = [&](core::App&) { ++dock_calls; };
    install_updater();
    // Big enough to arrive in several chunks.
    std::string program = "new program" + noise(300000, legacy ? 1 : 2);
    publish("1.0.0", build(good_entries(program), legacy));
    auto r = call("update_install");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, json(nullptr));
    EXPECT_EQ(read_file(app_dir() / "tidemark"), program);
    EXPECT_EQ(read_file(app_dir() / "share/data.txt"), "new data");
    // Only the owner's execute bit is compared; the other permission bits are left open.
    EXPECT_EQ(fs::status(app_dir() / "tidemark").permissions() & fs::perms::owner_exec,
              fs::perms::owner_exec);
    // The fixture's restart callback only counts and reports success, so the test process keeps
    // running and can inspect the result.
    EXPECT_EQ(restarts_.load(), 1);
    EXPECT_EQ(dock_calls, 1);
    for (const auto& e : fs::directory_iterator(app_dir()))
      EXPECT_FALSE(e.path().filename().string().starts_with(".tidemark-")) << e.path();

    auto progress = events_named("farrow:update-progress");
    // Three or more events mean that something was reported between the opening 0 and the closing
    // 100. Equal neighbours are allowed, but the value may not fall.
    ASSERT_GE(progress.size(), 3u);
    EXPECT_EQ(progress.front(), 0);
    EXPECT_EQ(progress.back(), 100);
    for (size_t i = 1; i < progress.size(); ++i) {
      EXPECT_LE(progress[i].get<int>(), 100);
      EXPECT_GE(progress[i].get<int>(), progress[i - 1].get<int>());
    }
  }
}

TEST_F(UpdaterTest, WithoutALengthOnlyTheFirstProgressIsSent) {
  install_updater();
  // Without a length there is no total to work out a percentage from, so the 0 sent at the start
  // stays the only event and no 100 follows. The install must still run through to the restart.
  publish("1.0.0", build(good_entries("new program" + noise(100000, 3))), Mode::NoLength);
  auto r = call("update_install");
  ASSERT_TRUE(r) << r.error();
  auto progress = events_named("farrow:update-progress");
  ASSERT_EQ(progress.size(), 1u);
  EXPECT_EQ(progress[0], 0);
  EXPECT_EQ(restarts_.load(), 1);
}

TEST_F(UpdaterTest, NothingToInstall) {
  install_updater();
  // The updater is installed once, before the loop, so the message has to follow the language in
  // force when the command runs and not the one at installation.
  for (auto [lang, text] : {std::pair{core::Lang::En, "You already have the latest version"},
                            std::pair{core::Lang::Es, "Ya tienes la última versión"},
                            std::pair{core::Lang::Fr, "Vous avez déjà la dernière version"}}) {
    core::set_ui_language(lang);
    publish("0.9.0", build(good_entries()));
    auto r = call("update_install");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), text);
  }
  core::set_ui_language(core::Lang::En);
  // Not even the opening 0 is sent, as the refusal comes before any download starts.
  EXPECT_TRUE(events_named("farrow:update-progress").empty());
  expect_untouched();
}

// Every bad download is refused with its text, and the program stays as it was.
TEST_F(UpdaterTest, BadDownloadsLeaveTheProgramUntouched) {
  install_updater();
  // Each case carries a function instead of ready data because all cases publish to the same two
  // paths; it must run right before its own call or a later case would overwrite it.
  struct Case {
    std::string what;
    std::function<void()> serve;
    std::string error_start;
  };
  // About 200,000 bytes that do not compress, so the download is large enough to be cut or to
  // stall partway.
  auto good = [&] { return build(good_entries("new program" + noise(200000, 4))); };
  // The opening of each text names the stage that refused: the signature, the transfer or the
  // archive's contents. The 1000 ms in the stalled case is the fixture's stall limit of 1 s, which
  // runs out before the 2 s limit on the whole request. In the case signed for 0.9.5 the archive
  // and signature do match, and only the version in the trusted comment gives away the mismatch
  // with the offered 1.0.0.
  std::vector<Case> cases = {
      {"signature of another file",
       [&] {
         // Both signatures are genuine, but b's is served with a's archive.
         Built a = good();
         Built b = build({{K::File, "tidemark", "something else", 0755}});
         publish("1.0.0", {a.archive, b.signature});
       },
       "The update's signature is not valid: the signature does not match the file"},
      {"signed by another key",
       [&] { publish("1.0.0", build(good_entries(), false, world().stranger.get())); },
       "The update's signature is not valid: the file was signed with another key"},
      {"an older signed release offered as newer",
       [&] { publish("1.0.0", build(good_entries(), false, nullptr, "0.9.5")); },
       "The update's signature is not valid: it was signed for version 0.9.5, not 1.0.0"},
      {"a release signed without its version",
       [&] {
         // Signed by hand because build() always writes a version into the trusted comment.
         fs::path file = dir_.path() / "unversioned.tar.gz";
         write_tar_gz(file, good_entries());
         publish("1.0.0", {read_file(file), world().signer->sign(file, false, "timestamp:1")});
       },
       "The update's signature is not valid: its trusted comment names no version"},
      {"tampered archive",
       [&] {
         Built b = good();
         // One bit changes after signing, so the published signature still belongs to the original
         // bytes.
         b.archive[b.archive.size() / 2] ^= 0x01;
         publish("1.0.0", b);
       },
       "The update's signature is not valid: the signature does not match the file"},
      {"unreadable signature",
       [&] {
         Built b = good();
         b.signature = "untrusted comment: x\nnot base64\n";
         publish("1.0.0", b);
       },
       "The update's signature is not valid: "},
      {"truncated download", [&] { publish("1.0.0", good(), Mode::Truncated); },
       "The update could not be downloaded: "},
      {"stalled download", [&] { publish("1.0.0", good(), Mode::StallBody); },
       "The update could not be downloaded: nothing received for 1000 ms"},
      {"archive missing",
       [&] {
         publish("1.0.0", good());
         // Must come after publish(), which would otherwise put the normal archive answer back.
         world().server->set(archive_path(), Answer{404, "no"});
       },
       "The update could not be downloaded: The update server answered with HTTP status 404"},
      {"signed archive with ../ entries",
       [&] {
         // The signature is valid here, as in the cases below, so the refusal has to come from the
         // check of the entries: a good signature does not excuse a bad path.
         publish("1.0.0", build({{K::File, "tidemark", "new", 0755},
                                 {K::File, "../tidemark-evil", "evil", 0755}}));
       },
       "The update archive was refused: the entry \"../tidemark-evil\" climbs out with \"..\""},
      {"signed archive with a link out",
       [&] {
         publish("1.0.0",
                 build({{K::File, "tidemark", "new", 0755}, {K::Symlink, "share", "/etc"}}));
       },
       "The update archive was refused: the link \"share\" points to an absolute path"},
      {"signed archive without the program",
       [&] {
         publish("1.0.0", build({{K::File, "README", "hi", 0644}}));
       },
       "The update archive was refused: it holds no program named tidemark"},
      {"signed archive with a program that cannot run",
       [&] {
         // Mode 0644 has no execute bit, so this program could replace the old one but never
         // start.
         publish("1.0.0", build({{K::File, "tidemark", "new", 0644}}));
       },
       "The update archive was refused: its program tidemark is not executable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Keeps the progress check at the end of the loop to the events of this case.
    events_.clear_recorded();
    c.serve();
    auto r = call("update_install");
    ASSERT_FALSE(r);
    // Some cases give only the start of the text, so the comparison stops there.
    EXPECT_TRUE(r.error().starts_with(c.error_start)) << r.error();
    // Nothing is restored between cases, so damage done by one would also show in those after it.
    expect_untouched();
    EXPECT_FALSE(fs::exists(dir_.path() / "tidemark-evil"));
    // Progress may have been sent before the failure, so only its upper bound is checked.
    for (const auto& p : events_named("farrow:update-progress")) EXPECT_LE(p.get<int>(), 100);
  }
}

}  // namespace
}  // namespace tidemark::updater::testing

namespace tidemark::updater::testing {
namespace {

// The proxy comes from the environment: one that is down makes the check fail although the server
// itself is reachable, and no_proxy lets the request go direct again.
TEST_F(UpdaterTest, TheProxyComesFromTheEnvironment) {
  // Finds a local port with no listener: binding to port 0 makes the kernel pick a free one,
  // getsockname reads back which, and closing the socket leaves connections to it refused.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);  // nothing listens there now
  std::string proxy = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));

  publish("1.2.0", build(good_entries()));
  install_updater();
  ::setenv("https_proxy", proxy.c_str(), 1);
  // The variable is set after the updater was installed, so the proxy has to be looked up when the
  // request is made.
  auto through_proxy = call("update_check");
  ::setenv("no_proxy", "127.0.0.1", 1);
  // https_proxy is still set at this point, so no_proxy alone accounts for the different outcome.
  auto direct = call("update_check");
  ::unsetenv("https_proxy");
  ::unsetenv("no_proxy");

  // The asserts wait until the variables are cleared, because a failing one leaves the test at
  // once and would pass the dead proxy on to later tests.
  ASSERT_TRUE(through_proxy && direct);
  std::string error = (*through_proxy)["error"];
  EXPECT_TRUE(error.starts_with("Could not reach the update server: ")) << error;
  // The port in the message shows that the connection that failed was the one to the proxy.
  EXPECT_NE(error.find(std::to_string(ntohs(addr.sin_port))), std::string::npos) << error;
  EXPECT_EQ((*direct)["available"], "1.2.0");
}

}  // namespace
}  // namespace tidemark::updater::testing
