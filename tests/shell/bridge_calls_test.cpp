// Calls from pages: the grant check, routing to the program handler and the bridge's own
// commands, answering each call exactly once, and malformed messages.
#include <atomic>
#include <thread>

#include "shell/bridge_fixture.h"

namespace tidemark::shell {
namespace {

// Label patterns match case and the whole label. "Main", "main2" and "dock-1" are refused next to
// their granted neighbours, and "wall-" passes while "wall" does not: the dash is required, but
// nothing need follow it. The later rows show that a known label is not enough either, since
// "main" is refused several keys.
TEST_F(BridgeTest, ShellCommandsAreGrantedByWindowLabel) {
  struct Case {
    const char* label;
    const char* key;
    bool granted;
  };
  const Case cases[] = {
      {"main", "plugin:event|listen", true},
      {"isla", "plugin:event|listen", true},
      {"dock", "plugin:event|listen", true},
      {"control", "plugin:event|listen", true},
      {"menubar", "plugin:event|listen", true},
      {"spot", "plugin:event|listen", true},
      {"start", "plugin:event|listen", true},
      {"wedit", "plugin:event|listen", true},
      {"wall-0", "plugin:event|listen", true},
      {"wall-12", "plugin:event|listen", true},
      {"wall-", "plugin:event|listen", true},
      {"wall", "plugin:event|listen", false},
      {"Wall-0", "plugin:event|listen", false},
      {"Main", "plugin:event|listen", false},
      {"main2", "plugin:event|listen", false},
      {"dock-1", "plugin:event|listen", false},
      {"settings", "plugin:window|close", false},
      {"main", "plugin:app|exit", false},
      {"main", "plugin:updater|check", false},
      {"main", "plugin:window|maximize", false},
      {"main", "plugin:window|set_size", false},
      {"main", "plugin:webview|create_webview_window", false},
      {"main", "plugin:event|no_such_command", false},
      {"main", "plugin:nothing|listen", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.label) + " " + c.key);
    open(c.label);
    auto reply = call(c.label, c.key, {{"event", "farrow:config"}});
    // A command that does not exist gets this same text: "plugin:event|no_such_command" and
    // "plugin:nothing|listen" are refused for want of a grant before anything says "not found".
    std::string refusal = std::string("Command ") + c.key + " not allowed by ACL";
    if (c.granted) {
      // A granted call may still fail for some other reason, so a granted row rules out just this
      // one refusal and does not ask for success.
      EXPECT_NE(error_of(reply), refusal);
    } else {
      EXPECT_EQ(error_of(reply), refusal);
    }
  }
}

// The grant check comes before the lookup of the command. These two keys are granted to "wall-0"
// but nothing carries them out, so the error says "not found" instead of naming the ACL.
TEST_F(BridgeTest, GrantedButMissingCommandsAnswerNotFound) {
  open("wall-0");
  EXPECT_EQ(error_of(call("wall-0", "plugin:tray|new")), "Command plugin:tray|new not found");
  EXPECT_EQ(error_of(call("wall-0", "plugin:webview|webview_size")),
            "Command plugin:webview|webview_size not found");
}

// The table built here has one grant, "plugin:nope|thing" for the pattern "*", so the check passes
// for "main" and the missing plugin is what fails. The error names the plugin alone, without the
// command.
TEST_F(BridgeTest, GrantedKeyOfAMissingPluginAnswersPluginNotFound) {
  context::CommandGrantTable table;
  context::CommandGrant grant;
  grant.window_patterns.push_back(*context::LabelPattern::compile("*"));
  table.granted["plugin:nope|thing"].push_back(std::move(grant));
  make_bridge(
      std::make_shared<const context::AccessAuthority>(context::ManifestTable{}, std::move(table)));
  open("main");
  EXPECT_EQ(error_of(call("main", "plugin:nope|thing")), "plugin nope not found");
}

// Names without the "plugin:" prefix need no grant: "settings" and "Main", which are refused shell
// commands in the table test above, get their answer here.
TEST_F(BridgeTest, ProgramCommandsGoToTheHandlerFromAnyWindow) {
  std::vector<std::string> seen;
  bridge->set_program_handler([&](const std::string& label, const std::string& name, json args,
                                  std::function<void(Result<json>)> respond) {
    // Returning false declines the call, and the bridge then answers it itself, as "no_such" below
    // shows. A handler that returns true has taken over the duty to answer.
    if (name != "get_state") return false;
    seen.push_back(label);
    respond(json{{"from", label}, {"args", args}});
    return true;
  });
  for (const char* label : {"main", "settings", "Main"}) {
    open(label);
    auto reply = call(label, "get_state", {{"x", 1}});
    // The arguments reach the handler as the page sent them, and whatever JSON it responds with
    // comes back under "value".
    EXPECT_EQ(reply["value"], (json{{"from", label}, {"args", {{"x", 1}}}}));
  }
  EXPECT_EQ(seen.size(), 3u);
  EXPECT_EQ(error_of(call("main", "no_such")), "Command no_such not found");
}

// A handler may return true first and answer later from a thread of its own. The first answer wins
// and further ones are dropped, so the page never sees two replies for one id.
TEST_F(BridgeTest, AnswersFromAnotherThreadArriveOnce) {
  std::thread worker;
  bridge->set_program_handler(
      [&](const std::string&, const std::string&, json, std::function<void(Result<json>)> respond) {
        // The answer function is captured by copy because the handler may have returned, and its
        // parameter be gone, before the thread runs.
        worker = std::thread([respond] {
          respond(json("done"));
          respond(json("again"));  // a faulty command answering twice
        });
        return true;
      });
  open("main");
  auto id = post("main", "slow");
  // Joining first means both answers have been given before anything is counted, so a single reply
  // shows that the second was dropped and not merely late.
  worker.join();
  shell.pump_until([&] { return !replies_to("main", id).empty(); });
  // One more round gives a second reply the chance to turn up before the count.
  shell.pump();
  auto replies = replies_to("main", id);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0]["value"], "done");
}

// Returning true claims the call, but the answer function is destroyed unused when the handler
// returns. The bridge has to turn that into an error reply, or the page would wait forever.
TEST_F(BridgeTest, ACallNobodyAnswersFailsInsteadOfHanging) {
  bridge->set_program_handler(
      [](const std::string&, const std::string&, json, std::function<void(Result<json>)>) {
        return true;  // drops its answer function
      });
  open("main");
  EXPECT_EQ(error_of(call("main", "forgetful")), "Command forgetful gave no answer");
}

// A message earns an answer only if it carries the right secret, the kind "call" and a usable id.
// Short of that it is met with silence, since there is no known page or no call to address.
TEST_F(BridgeTest, MalformedMessagesAreIgnoredOrAnswered) {
  open("main");
  // The secret belongs to the current load, so it is read after the window is opened.
  const std::string secret = bridge->secret_for("main");
  // The early rows fail on form or on the secret: no JSON, no object, or a secret that is absent,
  // wrong or not a string. The later ones have the right secret but an id that is negative, a
  // string or missing, or another kind.
  const std::string ignored[] = {
      "not json",
      "[1,2,3]",
      "{}",
      R"({"kind":"call","id":1,"cmd":"x"})",
      R"({"secret":"wrong","kind":"call","id":1,"cmd":"x"})",
      R"({"secret":42,"kind":"call","id":1,"cmd":"x"})",
      R"({"secret":")" + secret + R"(","kind":"call","id":-1,"cmd":"x"})",
      R"({"secret":")" + secret + R"(","kind":"call","id":"1","cmd":"x"})",
      R"({"secret":")" + secret + R"(","kind":"other","id":1,"cmd":"x"})",
      R"({"secret":")" + secret + R"(","kind":"call","cmd":"x"})",
  };
  for (const auto& text : ignored) shell.page_message("main", text);
  // A huge message is dropped before it is parsed.
  shell.page_message("main", R"({"secret":")" + secret +
                                 R"(","kind":"call","id":9,"cmd":"x","args":")" +
                                 std::string(33u << 20, 'a') + "\"}");
  // One check covers the rows above and the huge message. That one has 33 << 20 = 34603008 letters
  // in its arguments, and although its secret and id 9 are good it gets no error reply: the size
  // limit comes before the rule that broken calls are answered.
  EXPECT_TRUE(received("main").empty());

  // With a call id, a broken call is answered with an error.
  shell.page_message("main", R"({"secret":")" + secret + R"(","kind":"call","id":5,"cmd":7})");
  // Here "cmd" is a number, but secret, kind and id are in order, so the error can be sent to call
  // 5.
  auto replies = replies_to("main", 5);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0]["ok"], false);

  // A window that never loaded a page has no secret to match.
  shell.page_message("ghost", R"({"secret":"","kind":"call","id":1,"cmd":"x"})");
  EXPECT_TRUE(received("ghost").empty());
}

// Messages the reader cannot take as they are still answer the call they carry, once.
TEST_F(BridgeTest, UnreadableCallsAreAnsweredWithAnError) {
  // Collects the arguments of the calls that got through to the program, so that the end of the
  // test can tell refused calls from handled ones.
  std::vector<json> handled;
  bridge->set_program_handler([&](const std::string&, const std::string&, json args,
                                  std::function<void(Result<json>)> respond) {
    handled.push_back(args);
    respond(json(true));
    return true;
  });
  open("main");
  // The text stops after the kind, so that each case starts with its own id and can break whatever
  // follows it.
  const std::string head = R"({"secret":")" + bridge->secret_for("main") + R"(","kind":"call",)";
  // Builds arrays inside one another: nested(3) gives "[[[]]]".
  auto nested = [](int levels) {
    return std::string(static_cast<size_t>(levels), '[') +
           std::string(static_cast<size_t>(levels), ']');
  };
  struct Case {
    std::string message;  // after the head
    bool ok;
    std::string error_part;
  };
  // The arguments object counts as a level itself. With nested(127) the depth is 1 + 127 = 128 and
  // passes; with nested(128) it is 129 and is refused.
  const Case cases[] = {
      // What JSON.stringify makes of a lone surrogate, in a value, a key and the command name.
      {R"("id":1,"cmd":"set_lang","args":{"lang":"\ud800"}})", false, "surrogate"},
      {R"("id":2,"cmd":"set_lang","args":{"\udc00":1}})", false, "surrogate"},
      {R"("id":3,"cmd":"x\udbff","args":{}})", false, "surrogate"},
      {"\"id\":4,\"cmd\":\"set_lang\",\"args\":{\"lang\":\"\xff\xfe\"}}", false, "cannot be read"},
      // Pairs are fine.
      {R"("id":5,"cmd":"set_lang","args":{"lang":"\ud83d\ude00"}})", true, ""},
      // Nesting: 128 levels of arguments pass, one more is refused, far more does not crash.
      {R"("id":6,"cmd":"set_config","args":{"config":)" + nested(127) + "}}", true, ""},
      {R"("id":7,"cmd":"set_config","args":{"config":)" + nested(128) + "}}", false,
       "nested more than 128 levels"},
      {R"("id":8,"cmd":"set_config","args":{"config":)" + nested(100000) + "}}", false,
       "nested more than 128 levels"},
      // A key twice in one map (a layout item's "x", say) is refused; the same key in two maps is
      // not.
      {R"("id":10,"cmd":"widgets_save","args":{"layout":[{"kind":"clock","x":1,"x":2}],"grid":null}})",
       false, "given twice"},
      {R"("id":11,"cmd":"x","args":{"a":{"k":1},"b":{"k":2}}})", true, ""},
      // Brackets inside texts are no nesting.
      {R"("id":9,"cmd":"x","args":{"t":")" + std::string(300, '[') + R"(\"]"}})", true, ""},
  };
  for (const auto& c : cases) {
    // The id is cut out of the text, because parsing the whole message would fail for the very
    // cases tested. For the first one the part up to the comma is "id":1, which between the head
    // and a closing brace makes a small valid object.
    uint64_t id = json::parse(head + c.message.substr(0, c.message.find(',')) + "}")["id"];
    shell.page_message("main", head + c.message);
    // Large messages are read off the main thread: their answer comes a little later.
    std::vector<json> replies;
    shell.pump_until([&] {
      replies = replies_to("main", id);
      return !replies.empty();
    });
    // Just the first 60 characters are printed on failure, since the deepest case alone holds
    // 200000 brackets.
    ASSERT_EQ(replies.size(), 1u) << c.message.substr(0, 60);
    EXPECT_EQ(replies[0]["ok"], c.ok) << c.message.substr(0, 60);
    if (!c.ok) {
      EXPECT_NE(error_of(replies[0]).find(c.error_part), std::string::npos) << error_of(replies[0]);
      // The common prefix tells a call that could not be read from one that a command refused.
      EXPECT_TRUE(error_of(replies[0]).starts_with("invalid call: ")) << error_of(replies[0]);
    }
  }
  // The four are ids 5, 6, 11 and 9, the cases marked ok. A refused call must not reach the
  // handler even in part.
  EXPECT_EQ(handled.size(), 4u) << "only the readable calls reach the program";
  // Without this load's secret even a broken call gets nothing.
  shell.page_message("main", R"({"secret":"no","kind":"call","id":20,"cmd":"x\ud800"})");
  EXPECT_TRUE(replies_to("main", 20).empty());
}

// The handler keeps the answer functions instead of calling them, which holds the call in flight
// while the same message arrives again.
TEST_F(BridgeTest, ASecondCallWithTheSameIdInFlightIsIgnored) {
  std::vector<std::function<void(Result<json>)>> held;
  bridge->set_program_handler(
      [&](const std::string&, const std::string&, json, std::function<void(Result<json>)> respond) {
        held.push_back(respond);
        return true;
      });
  open("main");
  json message = {
      {"secret", bridge->secret_for("main")}, {"kind", "call"}, {"id", 7}, {"cmd", "a"}};
  shell.page_message("main", message.dump());
  shell.page_message("main", message.dump());
  // The repeat is stopped before the handler, so a command does not run twice for one id.
  ASSERT_EQ(held.size(), 1u);
  held[0](json(1));
  EXPECT_EQ(replies_to("main", 7).size(), 1u);
  // Once answered, the id may be used again.
  shell.page_message("main", message.dump());
  // An id is taken only while its call is unanswered; the identical message now reaches the
  // handler a second time.
  EXPECT_EQ(held.size(), 2u);
}

TEST_F(BridgeTest, AnswersForAnEarlierLoadAreDropped) {
  std::function<void(Result<json>)> held;
  bridge->set_program_handler(
      [&](const std::string&, const std::string&, json, std::function<void(Result<json>)> respond) {
        held = respond;
        return true;
      });
  // The program is told that the page is gone, and what it answers the old page then is dropped.
  std::vector<std::string> gone;
  bridge->set_page_gone_handler([&](const std::string& label) {
    gone.push_back(label);
    // The answer is given from inside the callback, while the bridge is replacing the page. It
    // must already count as an answer to the old load, or the new page would receive a reply to a
    // call it never made.
    if (held) held(fail("the page that asked is gone"));
  });
  open("main");
  EXPECT_TRUE(gone.empty());  // a first load replaces nothing
  std::string old_secret = bridge->secret_for("main");
  auto id = post("main", "slow");
  // Asking for the start scripts is how the bridge learns of a new load: it gives out a new secret
  // and cuts off the calls of the old one.
  bridge->start_scripts("main");  // the page reloads
  EXPECT_EQ(gone, std::vector<std::string>{"main"});
  EXPECT_NE(bridge->secret_for("main"), old_secret);
  EXPECT_TRUE(replies_to("main", id).empty());

  // The old page's secret no longer works.
  json stale = {{"secret", old_secret}, {"kind", "call"}, {"id", 99}, {"cmd", "slow"}};
  // Cleared so that a stale call that got through would show by setting it again.
  held = nullptr;
  shell.page_message("main", stale.dump());
  EXPECT_FALSE(held);
}

// Destruction ends a page just as a reload does: the program is told once, and answers that come
// afterwards go nowhere.
TEST_F(BridgeTest, AnswersForAClosedWindowAreDropped) {
  std::function<void(Result<json>)> held;
  bridge->set_program_handler(
      [&](const std::string&, const std::string&, json, std::function<void(Result<json>)> respond) {
        held = respond;
        return true;
      });
  std::vector<std::string> gone;
  bridge->set_page_gone_handler([&](const std::string& label) { gone.push_back(label); });
  open("isla");
  post("isla", "slow");
  bridge->on_window_event({platform::WindowEventKind::Destroyed, "isla", {}});
  EXPECT_EQ(gone, std::vector<std::string>{"isla"});
  // The program may still hold the answer function after the window is gone, so calling it then
  // has to be harmless.
  held(json(1));
  EXPECT_TRUE(received("isla").empty());
  // A window that never had a page is gone without a word.
  bridge->on_window_event({platform::WindowEventKind::Destroyed, "main", {}});
  EXPECT_EQ(gone, std::vector<std::string>{"isla"});
}

TEST_F(BridgeTest, TitleBarWindowCommands) {
  open("main");
  // The steps build on one another: not maximized, toggled on, then toggled off again by the
  // internal variant, so their order matters.
  EXPECT_EQ(call("main", "plugin:window|is_maximized", {{"label", "main"}})["value"], false);
  EXPECT_EQ(error_of(call("main", "plugin:window|toggle_maximize", {{"label", "main"}})), "");
  EXPECT_EQ(call("main", "plugin:window|is_maximized", {{"label", "main"}})["value"], true);
  // Without a label the command acts on the window that called, which is why "main" is no longer
  // maximized afterwards.
  EXPECT_EQ(error_of(call("main", "plugin:window|internal_toggle_maximize")), "");
  EXPECT_FALSE(shell.window_info("main")->maximized);
  EXPECT_EQ(error_of(call("main", "plugin:window|minimize", {{"label", "main"}})), "");
  EXPECT_TRUE(shell.window_info("main")->minimized);
  EXPECT_EQ(error_of(call("main", "plugin:window|start_dragging")), "");
  EXPECT_EQ(error_of(call("main", "plugin:window|minimize", {{"label", "nowhere"}})),
            "window not found: nowhere");
  // A label of the wrong type is an error and does not fall back to the calling window. The text
  // uses the bare command name, without the plugin prefix.
  EXPECT_EQ(
      error_of(call("main", "plugin:window|minimize", {{"label", 3}})),
      "invalid args `label` for command `minimize`: invalid type: a number, expected a string");
}

// The command does not destroy the window outright but asks the close handler first. True means
// the program has dealt with the request and the window stays; false lets it go.
TEST_F(BridgeTest, CloseIsACloseRequest) {
  std::vector<std::string> asked;
  bridge->set_close_handler([&](const platform::WindowEvent& e) {
    asked.push_back(e.label);
    return e.label == "main";  // the settings window hides instead
  });
  open("main");
  open("spot");
  EXPECT_EQ(error_of(call("main", "plugin:window|close", {{"label", "main"}})), "");
  EXPECT_TRUE(shell.has_window("main"));
  post("spot", "plugin:window|close", {{"label", "spot"}});  // its answer has nowhere to go
  EXPECT_FALSE(shell.has_window("spot"));
  // Both requests went through the handler, including the one that ended with the window gone.
  EXPECT_EQ(asked, (std::vector<std::string>{"main", "spot"}));
}

TEST_F(BridgeTest, DialogMessageAnswersTheButton) {
  open("main");
  // The answer is queued before the call, so that the dialog finds it when it is shown and the
  // call can finish.
  shell.queue_dialog_answer("Cancel");
  auto reply =
      call("main", "plugin:dialog|message", {{"message", "Remove?"}, {"buttons", "OkCancel"}});
  EXPECT_EQ(reply["value"], "Cancel");
  auto shown = shell.shown_dialogs();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, "Remove?");
  EXPECT_EQ(shown[0].buttons, platform::DialogButtons::OkCancel);

  EXPECT_EQ(error_of(call("main", "plugin:dialog|message")),
            "invalid args `message` for command `message`: missing required key `message`");
  // An unknown button set is refused instead of being replaced by a default; the wording of the
  // error is left open.
  EXPECT_NE(
      error_of(call("main", "plugin:dialog|message", {{"message", "x"}, {"buttons", "Maybe"}})),
      "");
}

}  // namespace
}  // namespace tidemark::shell
