// Events to pages: subscriptions by target, unlisten, event names, payloads as values, the
// shell's own drag and resize events.
#include <thread>

#include "shell/bridge_fixture.h"

namespace tidemark::shell {
namespace {

// Adds two shortcuts for the tests below: one subscribes a page and hands back the subscription
// number, the other reduces the received events to what most comparisons need, the name and the
// numbers addressed.
class BridgeEvents : public BridgeTest {
 protected:
  // A null target is sent as it is and means no target. The number returned is the one that event
  // messages list under "ids" and that unlisten takes as "eventId". The check is an EXPECT because
  // ASSERT macros cannot be used in a function that returns a value.
  uint64_t listen(const std::string& label, const std::string& event, json target = nullptr) {
    auto reply = call(label, "plugin:event|listen", {{"event", event}, {"target", target}});
    EXPECT_EQ(reply["ok"], true) << reply.dump();
    return reply["value"].get<uint64_t>();
  }

  // Events the page of `label` received, as (event name, subscription ids).
  std::vector<std::pair<std::string, json>> got(const std::string& label) {
    std::vector<std::pair<std::string, json>> out;
    for (auto& e : events_received(label)) out.emplace_back(e["event"], e["ids"]);
    return out;
  }
};

// Both pages listen for the same two names without a target. The broadcast reaches both, while the
// toast sent to "main" must not reach "isla", although "isla" listens for it too.
TEST_F(BridgeEvents, NoTargetReceivesBroadcastsAndItsOwnLabel) {
  open("main");
  open("isla");
  auto main_sub = listen("main", "farrow:toast");
  auto main_cfg = listen("main", "farrow:config");
  auto isla_sub = listen("isla", "farrow:toast");
  auto isla_cfg = listen("isla", "farrow:config");
  events.emit_all("farrow:config", json{{"lang", "en"}});
  events.emit_to("main", "farrow:toast", json("hi"));
  using Got = std::vector<std::pair<std::string, json>>;
  // The inner braces make a JSON array of one number, the form "ids" has. The order of the list is
  // compared as well, so the broadcast must arrive first.
  EXPECT_EQ(got("main"), (Got{{"farrow:config", {main_cfg}}, {"farrow:toast", {main_sub}}}));
  EXPECT_EQ(got("isla"), (Got{{"farrow:config", {isla_cfg}}}));
  (void)isla_sub;
}

// Naming a target narrows a subscription, even when it is the page's own label: broadcasts no
// longer match. Of the two events, "wall-0" gets the one with id "a" and "wall-1" gets nothing.
TEST_F(BridgeEvents, OwnWindowSubscriptionsGetOnlyTheirLabel) {
  open("wall-0");
  open("wall-1");
  auto w0 = listen("wall-0", "farrow:load", "wall-0");
  auto w1 = listen("wall-1", "farrow:load", "wall-1");
  events.emit_to("wall-0", "farrow:load", json{{"id", "a"}});
  events.emit_all("farrow:load", json{{"id", "b"}});  // not for own-window subscriptions
  using Got = std::vector<std::pair<std::string, json>>;
  EXPECT_EQ(got("wall-0"), (Got{{"farrow:load", {w0}}}));
  EXPECT_TRUE(got("wall-1").empty());
  (void)w1;
}

// The target label decides, not the window that listens. The subscription for "main" matches in
// "isla", while the one without a target stands for broadcasts and "isla" itself and stays silent.
TEST_F(BridgeEvents, ALabelSubscriptionFollowsThatLabelFromAnotherWindow) {
  open("main");
  open("isla");
  auto sub = listen("isla", "farrow:toast", "main");
  auto any = listen("isla", "farrow:toast");
  events.emit_to("main", "farrow:toast", json(1));
  using Got = std::vector<std::pair<std::string, json>>;
  EXPECT_EQ(got("isla"), (Got{{"farrow:toast", {sub}}}));
  (void)any;
}

// A page gets one message per event, however many of its subscriptions match; the numbers are
// listed in the order they were made. A broadcast carries a null target.
TEST_F(BridgeEvents, OneMessageCarriesEveryMatchingSubscription) {
  open("main");
  auto a = listen("main", "farrow:config");
  auto b = listen("main", "farrow:config");
  events.emit_all("farrow:config", json(1));
  auto received = events_received("main");
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0]["ids"], (json{a, b}));
  EXPECT_EQ(received[0]["target"], nullptr);
}

TEST_F(BridgeEvents, UnlistenStopsDelivery) {
  open("main");
  auto sub = listen("main", "farrow:config");
  EXPECT_EQ(
      call("main", "plugin:event|unlisten", {{"event", "farrow:config"}, {"eventId", sub}})["ok"],
      true);
  events.emit_all("farrow:config", json(1));
  EXPECT_TRUE(events_received("main").empty());
  // Unknown numbers are fine.
  EXPECT_EQ(call("main", "plugin:event|unlisten", {{"event", "x"}, {"eventId", 999}})["ok"], true);
}

TEST_F(BridgeEvents, EventNamesAreChecked) {
  open("main");
  // The names fail on a space, a dot, being empty, and a letter outside ASCII, so "alphanumeric"
  // does not stretch to accented letters.
  for (const char* bad : {"farrow config", "farrow.config", "", "é"}) {
    EXPECT_EQ(error_of(call("main", "plugin:event|listen", {{"event", bad}})),
              "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.")
        << bad;
  }
  // The accepted name uses all four permitted marks along with letters and a digit.
  EXPECT_EQ(error_of(call("main", "plugin:event|listen", {{"event", "farrow:x/y_z-1"}})), "");
}

TEST_F(BridgeEvents, PayloadsTravelAsValues) {
  open("main");
  listen("main", "farrow:toast");
  // The text holds what would end or break a script if it were pasted into source: a closing
  // script tag, both quotes, a backslash, a line feed and U+2028. The page must get back an equal
  // value, with the number, null and nested list intact.
  json payload = {{"text", "</script><script>alert(1)</script>\"'\\\n\u2028"},
                  {"n", 1.5},
                  {"list", {1, nullptr, true}}};
  events.emit_to("main", "farrow:toast", payload);
  auto received = events_received("main");
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0]["payload"], payload);
}

TEST_F(BridgeEvents, EmissionFromOtherThreadsIsDeliveredOnTheMainThread) {
  open("main");
  listen("main", "farrow:status");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The thread number is captured by value because the loop goes on changing it while the
    // threads run.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) events.emit_to("main", "farrow:status", json{t, i});
    });
  }
  for (auto& t : threads) t.join();
  // Four threads send 50 events each, so 200 must arrive, none lost or doubled. Their order across
  // threads is not checked.
  EXPECT_EQ(events_received("main").size(), 200u);
}

TEST_F(BridgeEvents, ANewLoadStartsWithoutSubscriptions) {
  open("main");
  listen("main", "farrow:config");
  // The new load drops the subscriptions of the old one; without that, events would carry numbers
  // the new page never got.
  bridge->start_scripts("main");
  events.emit_all("farrow:config", json(1));
  EXPECT_TRUE(events_received("main").empty());
}

// A page loaded again (its web process ended) subscribes afresh; the state events the back end
// keeps reach it at once, only after the answer that names the subscription, and only those.
TEST_F(BridgeEvents, ASubscriptionIsGivenTheLastStateAtOnce) {
  // What the page of `label` received after the first `from` messages.
  auto since = [&](const std::string& label, size_t from) {
    auto all = received(label);
    return std::vector<json>(all.begin() + static_cast<std::ptrdiff_t>(from), all.end());
  };
  open("control");
  open("main");
  // Keeping is asked for per label and event name, before the first emission. "control:other" is
  // not registered, so its value is not given out later.
  events.keep_latest("control", "control:visible");
  listen("control", "control:visible");
  events.emit_to("control", "control:visible", json(true));
  events.emit_to("control", "control:visible", json(false));
  events.emit_to("control", "control:other", json(1));    // not kept
  events.emit_to("main", "control:visible", json(true));  // kept for its own label only
  // Marks the end of the old load's messages, so that what follows can be compared on its own.
  size_t seen = received("control").size();

  bridge->start_scripts("control");  // loaded again
  // Posted without picking out the reply, because the order of the raw messages is what is
  // examined below.
  const uint64_t visible =
      post("control", "plugin:event|listen", {{"event", "control:visible"}, {"target", nullptr}});
  const uint64_t other =
      post("control", "plugin:event|listen", {{"event", "control:other"}, {"target", nullptr}});
  auto got = since("control", seen);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0]["kind"], "reply");
  EXPECT_EQ(got[0]["id"], visible);
  EXPECT_EQ(got[1]["kind"], "event");
  EXPECT_EQ(got[1]["event"], "control:visible");
  // The kept event names the number that the reply just before it gave out. The other way round,
  // the page would get an event for a subscription it does not know yet.
  EXPECT_EQ(got[1]["ids"], json::array({got[0]["value"]}));
  EXPECT_EQ(got[1]["payload"], false);  // the last value, not the first
  EXPECT_EQ(got[2]["kind"], "reply");
  EXPECT_EQ(got[2]["id"], other);

  // Another window's page following this label is given it as well.
  open("isla");
  listen("isla", "control:visible", "control");
  auto isla = events_received("isla");
  ASSERT_EQ(isla.size(), 1u);
  // The true sent to "main" came last but under another label, so the value kept for "control" is
  // still false.
  EXPECT_EQ(isla[0]["payload"], false);

  // A window that is gone leaves nothing behind for the next one of its label.
  bridge->on_window_event({platform::WindowEventKind::Destroyed, "control", {}});
  open("control");
  seen = received("control").size();
  listen("control", "control:visible");
  EXPECT_EQ(since("control", seen).size(), 1u);  // the answer only
  // The value was forgotten with the window, but the request to keep it was not: without another
  // keep_latest, this new value is stored and handed out after the next load.
  events.emit_to("control", "control:visible", json(true));
  bridge->start_scripts("control");
  seen = received("control").size();
  listen("control", "control:visible");
  got = since("control", seen);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1]["payload"], true);
}

TEST_F(BridgeEvents, FileDragsReachTheWindowsPage) {
  open("main");
  open("isla");
  auto enter = listen("main", kDragEnterEvent, "main");
  auto drop = listen("main", kDragDropEvent, "main");
  listen("isla", kDragDropEvent, "isla");
  // The window sits at 0,0 and the points lie inside its 100 by 100 area, so the positions
  // expected below are the same numbers.
  shell.set_rect("main", {0, 0, 100, 100});
  bridge->on_drag({platform::DragKind::Enter, "main", {"/tmp/a b.mp4"}, {10, 20}});
  bridge->on_drag({platform::DragKind::Over, "main", {}, {11, 21}});  // nobody listens
  bridge->on_drag({platform::DragKind::Drop, "main", {"/tmp/a b.mp4"}, {12, 22}});
  auto received = events_received("main");
  // Three drag events were reported, but the page gets two messages, since it has no subscription
  // for the move in between.
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0]["ids"], json{enter});
  // The path travels as it is, space included, and the position as an object with x and y.
  EXPECT_EQ(received[0]["payload"],
            (json{{"paths", {"/tmp/a b.mp4"}}, {"position", {{"x", 10.0}, {"y", 20.0}}}}));
  EXPECT_EQ(received[1]["ids"], json{drop});
  EXPECT_TRUE(events_received("isla").empty());
}

TEST_F(BridgeEvents, ResizeReachesTheResizedWindowOnly) {
  open("main");
  open("isla");
  listen("main", kResizedEvent, "main");
  listen("isla", kResizedEvent, "isla");
  bridge->on_window_event({platform::WindowEventKind::Resized, "main", {0, 0, 1400, 900}});
  auto received = events_received("main");
  ASSERT_EQ(received.size(), 1u);
  // The payload has just the size; the origin of the rectangle is left out.
  EXPECT_EQ(received[0]["payload"], (json{{"width", 1400.0}, {"height", 900.0}}));
  EXPECT_TRUE(events_received("isla").empty());
}

TEST_F(BridgeEvents, StartScriptsCarryAFreshSecretAndThePageScriptsInOrder) {
  auto first = bridge->start_scripts("main");
  // Read between the two loads, since the second one replaces it.
  std::string secret = bridge->secret_for("main");
  auto second = bridge->start_scripts("main");
  // Four scripts are one that carries the secret, followed by the three global page scripts in
  // their fixed order.
  ASSERT_EQ(first.page.size(), 4u);
  EXPECT_EQ(secret.size(), 32u);
  EXPECT_NE(secret, bridge->secret_for("main"));
  EXPECT_NE(first.page[0].find(secret), std::string::npos);
  // The old secret must not turn up in the scripts of the next load.
  EXPECT_EQ(second.page[0].find(secret), std::string::npos);
  auto scripts = global_page_scripts();
  EXPECT_EQ(first.page[1], scripts[0]);
  EXPECT_EQ(first.page[2], scripts[1]);
  EXPECT_EQ(first.page[3], scripts[2]);
  EXPECT_NE(first.page[1].find("window.tidemark"), std::string::npos);
}

// The message handler is reached from the program's own world only: the relay there is the one
// script that names it, and it never holds the secret; the page's world never names the handler.
TEST_F(BridgeEvents, OnlyTheRelayOfTheProgramsWorldNamesTheHandler) {
  auto scripts = bridge->start_scripts("main");
  std::string secret = bridge->secret_for("main");
  ASSERT_EQ(scripts.world.size(), 1u);
  const std::string& relay = scripts.world[0];
  EXPECT_NE(relay.find("messageHandlers"), std::string::npos);
  EXPECT_NE(relay.find(R"("handler":"tidemark")"), std::string::npos);
  // The secret stays in the page's world: the relay passes messages on without knowing it.
  EXPECT_EQ(relay.find(secret), std::string::npos);
  for (const auto& page : scripts.page) {
    EXPECT_EQ(page.find("messageHandlers"), std::string::npos);
    EXPECT_EQ(page.find("__tidemarkReceive"), std::string::npos);
  }
  // Both sides name the same events on the document.
  for (const char* event : {kChannelPostEvent, kChannelDeliverEvent, kChannelReadyEvent}) {
    // The name is searched for with its quotes, so a longer name that merely contains it does not
    // count as a match.
    std::string quoted = json(event).dump();
    EXPECT_NE(relay.find(quoted), std::string::npos) << event;
    EXPECT_NE(scripts.page[0].find(quoted), std::string::npos) << event;
  }
}

}  // namespace
}  // namespace tidemark::shell
