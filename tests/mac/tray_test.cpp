/*
 * Clicks tray items on a test shell and checks what follows: window state, stored settings,
 * config.json, recorded events and the login item file. start() builds the tray, so a saved config
 * has to be written before it and clicks come after it. Menu texts are compared with one table row
 * per language. The interface language is shared by the process, and the test that sets it
 * directly puts English back.
 */
#include "core/tray.h"

#include <gtest/gtest.h>

#include "core/settings.h"
#include "mac/mac_fixture.h"

namespace tidemark::mac {
namespace {

using core::Lang;
using testing::MacTest;
using tidemark::testing::slurp;

struct Texts {
  Lang lang;
  std::vector<std::string> menu;  // open, pause, update, autostart, quit
};

// Tests pick rows by position: 0 is English, 1 Spanish, 2 French.
const Texts kTexts[] = {
    {Lang::En,
     {"Open Tidemark", "Pause / resume all", "Check for updates", "Start with the computer",
      "Quit"}},
    {Lang::Es,
     {"Abrir Tidemark", "Pausar / reanudar todo", "Buscar actualizaciones",
      "Iniciar con el ordenador", "Salir"}},
    {Lang::Fr,
     {"Ouvrir Tidemark", "Mettre en pause / reprendre tout", "Rechercher des mises \u00E0 jour",
      "Lancer au d\u00E9marrage", "Quitter"}},
};

class TrayTest : public MacTest {
 protected:
  // Leaving out separators makes the list line up with the five texts in Texts::menu.
  std::vector<std::string> menu_texts() {
    std::vector<std::string> out;
    for (const auto& item : shell_.tray_items()) {
      if (!item.separator) out.push_back(item.text);
    }
    return out;
  }
  // A missing item is reported as a failure, since false alone would satisfy the tests that expect
  // no mark.
  bool autostart_checked() {
    for (const auto& item : shell_.tray_items()) {
      if (item.id == "autostart") return item.checked;
    }
    ADD_FAILURE() << "no autostart item";
    return false;
  }
  bool main_visible() { return shell_.window_info("main").value().visible; }
  size_t count_events(const std::string& name) {
    size_t n = 0;
    for (const auto& e : events_.recorded()) n += e.name == name;
    return n;
  }
  std::filesystem::path agent() const {
    return home_.path() / "Library/LaunchAgents/com.brackwell.farrow.plist";
  }
};

TEST_F(TrayTest, MenuInEachLanguage) {
  for (const auto& t : kTexts) {
    core::set_ui_language(t.lang);
    auto labels = core::tray_labels();
    // tray_labels() has no autostart text; that label comes from its own function and sits before
    // the last one, Quit.
    EXPECT_EQ((std::vector<std::string>{labels[0], labels[1], labels[2],
                                        core::tray_autostart_label(), labels[3]}),
              t.menu);
  }
  core::set_ui_language(Lang::En);
}

TEST_F(TrayTest, BuiltAtSetupWithTheSavedCheckMark) {
  // Written before start(), which takes the check mark and the language from it when it builds the
  // tray.
  core::testing::write_file(data_dir_ / "config.json", R"({"autostart": true, "lang": "fr"})");
  start();
  EXPECT_EQ(shell_.tray_tooltip(), "Quenby OS Tidemark");
  auto items = shell_.tray_items();
  std::vector<std::string> ids;
  for (const auto& i : items) ids.push_back(i.separator ? "-" : i.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"open", "pause", "update", "autostart", "-", "quit"}));
  EXPECT_EQ(menu_texts(), kTexts[2].menu);
  EXPECT_TRUE(items[3].check);
  EXPECT_TRUE(autostart_checked());
  for (const auto& i : items) EXPECT_TRUE(i.enabled);
}

TEST_F(TrayTest, ChangingTheLanguageRetitlesAllItems) {
  start();
  EXPECT_EQ(menu_texts(), kTexts[0].menu);
  ASSERT_TRUE(call("set_lang", json{{"lang", "es"}}));
  EXPECT_EQ(menu_texts(), kTexts[1].menu);
  ASSERT_TRUE(call("set_lang", json{{"lang", "fr"}}));
  EXPECT_EQ(menu_texts(), kTexts[2].menu);
}

TEST_F(TrayTest, OpenAndLeftClickShowTheSettingsWindow) {
  start();
  // The empty id is a left click on the icon itself. The window is hidden before both clicks, so
  // it cannot still be visible from the round before.
  for (const std::string click : {"open", ""}) {
    ASSERT_TRUE(shell_.hide("main"));
    ASSERT_FALSE(main_visible());
    shell_.click_tray(click);
    EXPECT_TRUE(main_visible()) << "click " << click;
  }
}

TEST_F(TrayTest, PauseFlipsSavesAndAnnounces) {
  start();
  shell_.click_tray("pause");
  EXPECT_TRUE(stored_config().pausedAll);
  // The search text includes the blank after the colon, so it also depends on the layout in which
  // the file is written.
  EXPECT_NE(slurp(data_dir_ / "config.json").find("\"pausedAll\": true"), std::string::npos);
  EXPECT_EQ(count_events("farrow:config"), 1u);
  shell_.click_tray("pause");
  EXPECT_FALSE(stored_config().pausedAll);
  EXPECT_EQ(count_events("farrow:config"), 2u);
}

TEST_F(TrayTest, UpdateShowsTheSettingsViewThenChecks) {
  start();
  std::vector<std::string> order;
  dispatcher_.add(
      {"update_check", core::Kind::Async, {}, [&](const core::Args&, const core::Caller&) {
         order.push_back("check");
         return Result<json>(json(nullptr));
       }});
  ASSERT_TRUE(shell_.hide("main"));
  // Drops events from start-up and hiding, so that front() below is the first one caused by the
  // click.
  events_.clear_recorded();
  shell_.click_tray("update");
  // The view is open at once, before the check has run.
  EXPECT_TRUE(main_visible());
  ASSERT_FALSE(events_.recorded().empty());
  auto goto_event = events_.recorded().front();
  EXPECT_EQ(goto_event.target, "main");
  EXPECT_EQ(goto_event.name, "farrow:goto");
  EXPECT_EQ(goto_event.payload, "settings");
  // The check is asynchronous; drain() lets it finish before `order` is read.
  runtime_.drain();
  EXPECT_EQ(order, std::vector<std::string>{"check"});
}

// A click has to move the setting, the check mark, the agent file and config.json together and
// send one event; the second click takes all four back.
TEST_F(TrayTest, AutostartWritesTheLoginItemAndTwiceRestoresEverything) {
  start();
  shell_.click_tray("autostart");
  EXPECT_TRUE(stored_config().autostart);
  EXPECT_TRUE(autostart_checked());
  EXPECT_TRUE(std::filesystem::exists(agent()));
  EXPECT_NE(slurp(data_dir_ / "config.json").find("\"autostart\": true"), std::string::npos);
  EXPECT_EQ(count_events("farrow:config"), 1u);

  shell_.click_tray("autostart");
  EXPECT_FALSE(stored_config().autostart);
  EXPECT_FALSE(autostart_checked());
  EXPECT_FALSE(std::filesystem::exists(agent()));
  EXPECT_NE(slurp(data_dir_ / "config.json").find("\"autostart\": false"), std::string::npos);
  EXPECT_EQ(count_events("farrow:config"), 2u);
}

TEST_F(TrayTest, AutostartFailureKeepsTheSettingAndTheMark) {
  start();
  // A failing hook has to stop the change before it is saved or announced: the setting stays
  // false, no event is sent and no agent file exists.
  app_.hooks.set_launch_agent = [](core::App&, bool) -> Status { return fail("disk full"); };
  ::testing::internal::CaptureStderr();
  shell_.click_tray("autostart");  // the native item flips its mark; the handler sets it back
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "Inicio con Windows: disk full\n");
  EXPECT_FALSE(stored_config().autostart);
  EXPECT_FALSE(autostart_checked());
  EXPECT_EQ(count_events("farrow:config"), 0u);
  EXPECT_FALSE(std::filesystem::exists(agent()));
}

TEST_F(TrayTest, UnknownItemsDoNothing) {
  start();
  events_.clear_recorded();
  shell_.click_tray("nothing");
  EXPECT_TRUE(events_.recorded().empty());
  EXPECT_FALSE(shell_.exit_requested());
}

TEST_F(TrayTest, QuitEndsTheProgram) {
  // The threadsafe style runs the test afresh in a new process, where a plain fork would carry
  // over just the calling thread. In the child, code 7 means that no exit was requested and 8 that
  // the process was still alive after 30 s; only 0 passes.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  start();
  // The quit routine asks the shell to exit and its watchdog ends the process with status 0.
  EXPECT_EXIT(
      {
        shell_.click_tray("quit");
        if (!shell_.exit_requested()) ::_exit(7);
        std::this_thread::sleep_for(std::chrono::seconds(30));
        ::_exit(8);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tidemark::mac
