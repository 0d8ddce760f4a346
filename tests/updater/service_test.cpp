/*
 * Drives the updater's service through its commands and its periodic round, with the HTTPS server
 * playing the update site. The tests look at three outcomes: the answer to the caller, the events
 * sent to the pages and the alerts handed to the Island hook. Several depend on timing, and they
 * take their cue from the server's hit counts rather than from fixed sleeps. The fixture is shared
 * by all of them, but each test installs the updater itself, after changing the options where it
 * needs to.
 */
#include <gtest/gtest.h>

#include "core/lifecycle.h"
#include "updater_fixture.h"

namespace tidemark::updater::testing {
namespace {

using Mode = Answer::Mode;

// The whole JSON text is compared, so the names and order of the fields are fixed as well.
TEST_F(UpdaterTest, LastBeforeAnyCheckIsAPlaceholder) {
  install_updater();
  auto r = call("update_last");
  ASSERT_TRUE(r);
  EXPECT_EQ(
      r->dump(),
      R"({"current":"0.9.0","available":null,"notes":null,"error":null,"checked":false,"store":false})");
}

// The window starts hidden, so the command has to bring it up as well as tell its page where to
// go.
TEST_F(UpdaterTest, ShowOpensTheSettingsView) {
  (void)shell_.create_window({.label = "main", .url = "index.html"});
  (void)shell_.hide("main");
  install_updater();
  auto r = call("update_show");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, json(nullptr));
  EXPECT_TRUE(shell_.window_info("main")->visible);
  bool sent = false;
  for (const auto& e : events_.recorded())
    if (e.name == "farrow:goto" && e.target == "main" && e.payload == "settings") sent = true;
  EXPECT_TRUE(sent);
}

// The periodic round announces a version once, whatever the Island's state, and a later version
// again; a failed round announces nothing.
TEST_F(UpdaterTest, PeriodicCheckAnnouncesEachVersionOnce) {
  std::vector<core::IslaAlert> alerts;
  app_.hooks.show_isla_alert = [&](const core::IslaAlert& a) { alerts.push_back(a); };
  auto& service = install_updater();

  // The failed round still marks the status as checked and sends one event to the pages; only the
  // alert is held back.
  world().server->set(manifest_path(), Answer{503, "down"});
  service.loop_tick();
  EXPECT_TRUE(alerts.empty());
  auto last = call("update_last").value();
  EXPECT_TRUE(last["checked"].get<bool>());
  EXPECT_EQ(last["error"], "The update server answered with HTTP status 503");
  EXPECT_EQ(events_named("farrow:update").size(), 1u);

  publish("1.0.0", build(good_entries()));
  // Two rounds see the same version, and the second must add no alert.
  service.loop_tick();
  service.loop_tick();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].icon, "download");
  EXPECT_EQ(alerts[0].title, "Tidemark 1.0.0 available");
  EXPECT_EQ(alerts[0].text, "Tap to update");
  EXPECT_EQ(alerts[0].ms, 8000u);

  // The alert's text follows the language set when the round runs. English is put back at once for
  // the checks that follow.
  core::set_ui_language(core::Lang::Fr);
  publish("1.1.0", build(good_entries()));
  service.loop_tick();
  core::set_ui_language(core::Lang::En);
  ASSERT_EQ(alerts.size(), 2u);
  EXPECT_EQ(alerts[1].title, "Tidemark 1.1.0 disponible");
  EXPECT_EQ(alerts[1].text, "Touchez pour mettre à jour");

  // Without an Island the version still counts as announced.
  app_.hooks.show_isla_alert = nullptr;
  publish("1.2.0", build(good_entries()));
  service.loop_tick();
  // The hook is back, but 1.2.0 was already seen without it, so the count stays at 2.
  app_.hooks.show_isla_alert = [&](const core::IslaAlert& a) { alerts.push_back(a); };
  service.loop_tick();
  EXPECT_EQ(alerts.size(), 2u);
}

TEST_F(UpdaterTest, TheLoopRunsThroughTheStartSeam) {
  auto o = options();
  // Short times let two rounds happen well inside the 5 seconds that wait_hits allows.
  o.first_check = 50ms;
  o.interval = 100ms;
  publish("1.0.0", build(good_entries()));
  install_updater(std::move(o));
  ASSERT_TRUE(app_.hooks.start_updater);
  app_.hooks.start_updater(app_);
  ASSERT_TRUE(world().server->wait_hits(manifest_path(), 2));
  // The server counts a hit before it answers, so the second round may still be running here. The
  // two events expected below need it to be finished once stop_loop returns.
  service_->stop_loop();
  auto sent = events_named("farrow:update");
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(sent[0]["available"], "1.0.0");
}

// A check that started first but answers last keeps neither the stored status nor the pages' view.
TEST_F(UpdaterTest, ALateAnswerNeverReplacesANewerOne) {
  install_updater();
  world().server->set(
      manifest_path(),
      Answer{
          200,
          R"({"version":"2.0.0","platforms":{"linux-x86_64":{"url":"https://127.0.0.1/a","signature":"s"}}})",
          Mode::Normal, 1500ms});
  auto slow = std::async(std::launch::async, [this] { return call("update_check"); });
  // The server copies the answer in the same step as it counts the hit. Waiting for that hit ties
  // 2.0.0 to the slow call before 3.0.0 takes its place.
  ASSERT_TRUE(world().server->wait_hits(manifest_path(), 1));
  world().server->set(
      manifest_path(),
      Answer{
          200,
          R"({"version":"3.0.0","platforms":{"linux-x86_64":{"url":"https://127.0.0.1/a","signature":"s"}}})"});
  auto fast = call("update_check");
  ASSERT_TRUE(fast);
  EXPECT_EQ((*fast)["available"], "3.0.0");
  auto late = slow.get();
  ASSERT_TRUE(late);
  EXPECT_EQ((*late)["available"], "2.0.0") << "the caller still gets its own answer";

  EXPECT_EQ(call("update_last").value()["available"], "3.0.0");
  auto sent = events_named("farrow:update");
  // One event for two checks: the late answer was not sent to the pages.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["available"], "3.0.0");
}

TEST_F(UpdaterTest, OneInstallationAtATime) {
  auto o = options();
  // The server stalls after half the archive, and this limit ends the first download after 1.5
  // seconds. Until then it keeps the installation busy for the second call.
  o.updater.http.stall_timeout = 1500ms;
  install_updater(std::move(o));
  publish("1.0.0", build(good_entries("new program" + noise(100000, 5))), Mode::StallBody);
  auto first = std::async(std::launch::async, [this] { return call("update_install"); });
  // Once the archive is requested, the first call is surely past its check and inside the
  // installation.
  ASSERT_TRUE(world().server->wait_hits(archive_path(), 1));
  auto second = call("update_install");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "An update is already being installed");
  auto r = first.get();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("The update could not be downloaded: ")) << r.error();
  expect_untouched();
}

TEST_F(UpdaterTest, ARestartFailureIsReported) {
  auto o = options();
  // Stands in for the real restart, so the test process is not replaced and the failure text is
  // known.
  o.restart = [](core::App&) -> Status { return fail("cannot start /x/tidemark: No such file"); };
  install_updater(std::move(o));
  publish("1.0.0", build(good_entries()));
  auto r = call("update_install");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            "The update is installed, but the program could not restart: cannot start /x/tidemark: "
            "No such file");
  // The new files stay in place: a failed restart does not undo the installation.
  EXPECT_EQ(read_file(app_dir() / "tidemark"), "new program");
}

}  // namespace
}  // namespace tidemark::updater::testing
