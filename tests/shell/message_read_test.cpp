// Reading page messages: the head that must show the load's secret before anything is read, the
// reading of large messages in one linear pass, and their reading off the main thread in order.
#include "shell/message_read.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/bridge_fixture.h"

namespace tidemark::shell {
namespace {

const std::string kSecret = "0123456789abcdef0123456789abcdef";

TEST(MessageHead, OnlyAHeadWithTheLoadsSecretPasses) {
  const std::string s = kSecret;
  struct Case {
    std::string text;
    std::optional<MessageKind> kind;
  };
  const Case cases[] = {
      {R"({"secret":")" + s + R"(","kind":"call","id":1,"cmd":"x"})", MessageKind::Call},
      {R"({"secret":")" + s + R"(","kind":"video","op":"close","id":1})", MessageKind::Video},
      {R"({"secret":")" + s + R"(","kind":"call"})", MessageKind::Call},
      // Another secret of the same length, a longer or shorter one, none.
      {R"({"secret":")" + std::string(32, '0') + R"(","kind":"call","id":1})", std::nullopt},
      {R"({"secret":")" + s + R"(0","kind":"call","id":1})", std::nullopt},
      {R"({"secret":")" + s.substr(0, 31) + R"(","kind":"call","id":1})", std::nullopt},
      {R"({"secret":"","kind":"call","id":1})", std::nullopt},
      {R"({"kind":"call","id":1,"secret":")" + s + R"("})", std::nullopt},
      // The secret anywhere but first, spaced, or as another type.
      {R"({"kind":"call","secret":")" + s + R"(","id":1})", std::nullopt},
      {R"({ "secret":")" + s + R"(","kind":"call","id":1})", std::nullopt},
      {R"({"secret":[")" + s + R"("],"kind":"call","id":1})", std::nullopt},
      // Other kinds, kinds that only begin like one, no kind.
      {R"({"secret":")" + s + R"(","kind":"reply","id":1})", std::nullopt},
      {R"({"secret":")" + s + R"(","kind":"caller","id":1})", std::nullopt},
      {R"({"secret":")" + s + R"(","kind":"call")", std::nullopt},
      {R"({"secret":")" + s + R"(","id":1,"kind":"call"})", std::nullopt},
      {R"({"secret":")" + s + R"("})", std::nullopt},
      {"", std::nullopt},
      {R"({"secret":")", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(check_head(c.text, s), c.kind) << c.text;
  }
  // A window without a load has no secret: nothing passes, not even an empty one.
  EXPECT_EQ(check_head(R"({"secret":"","kind":"call","id":1})", ""), std::nullopt);
}

// 200,000 values, in the shapes that made the former reader quadratic: empty maps in a list and
// keys of one map.
std::string many_maps(size_t n) {
  std::string text =
      R"({"secret":")" + kSecret + R"(","kind":"call","id":1,"cmd":"x","args":{"l":[)";
  for (size_t i = 0; i < n; ++i) text += i ? ",{}" : "{}";
  return text + "]}}";
}
std::string many_keys(size_t n) {
  std::string text = R"({"secret":")" + kSecret + R"(","kind":"call","id":1,"cmd":"x","args":{)";
  for (size_t i = 0; i < n; ++i) text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":{}";
  return text + "}}";
}

TEST(MessageRead, LargeMessagesAreReadWholeAndStrictly) {
  constexpr size_t n = 200000;
  auto maps = read_message(many_maps(n));
  ASSERT_EQ(maps.problem, "");
  EXPECT_EQ(maps.message["args"]["l"].size(), n);
  EXPECT_EQ(maps.message["cmd"], "x");

  auto keys = read_message(many_keys(n));
  ASSERT_EQ(keys.problem, "");
  const json& args = keys.message["args"];
  ASSERT_EQ(args.size(), n);
  // Kept in the order written.
  EXPECT_EQ(args.begin().key(), "k0");
  EXPECT_EQ((--args.end()).key(), "k" + std::to_string(n - 1));

  // A key given twice among them is still found, and the call can still be answered.
  std::string twice = many_keys(n);
  twice.insert(twice.size() - 2, R"(,"k7":1)");
  auto refused = read_message(twice);
  EXPECT_EQ(refused.problem, "the key `k7` is given twice in one map");
  EXPECT_EQ(refused.message["id"], 1);
  EXPECT_EQ(refused.message["cmd"], "x");
  EXPECT_FALSE(refused.message.contains("args"));
}

class BridgeReadingTest : public BridgeTest {};

// A large call is read off the main thread: the page's later calls wait behind it, other pages'
// calls do not.
TEST_F(BridgeReadingTest, LargeCallsAreReadOffTheMainThreadInThePagesOrder) {
  std::vector<std::string> order;
  bridge->set_program_handler([&](const std::string& label, const std::string& name, json args,
                                  std::function<void(Result<json>)> respond) {
    order.push_back(label + ":" + name +
                    (args.contains("l") ? ":" + std::to_string(args["l"].size()) : ""));
    respond(json(true));
    return true;
  });
  open("main");
  open("wedit");
  const std::string head = R"({"secret":")" + bridge->secret_for("main") + R"(","kind":"call",)";
  std::string big = head + R"("id":1,"cmd":"big","args":{"l":[)";
  for (int i = 0; i < 200000; ++i) big += i ? ",{}" : "{}";
  big += "]}}";
  shell.page_message("main", big);
  shell.page_message("main", head + R"("id":2,"cmd":"after"})");
  post("wedit", "other");
  // On the main thread nothing of main's calls ran yet; the other page was answered at once.
  EXPECT_EQ(order, std::vector<std::string>{"wedit:other"});
  shell.pump_until([&] { return order.size() == 3; });
  EXPECT_EQ(order, (std::vector<std::string>{"wedit:other", "main:big:200000", "main:after"}));
  EXPECT_EQ(replies_to("main", 1).size(), 1u);
}

// A page reloaded while its large call is read: the old load's calls are dropped, the new one's
// calls are taken.
TEST_F(BridgeReadingTest, CallsOfAnEarlierLoadStillBeingReadAreDropped) {
  std::vector<std::string> names;
  bridge->set_program_handler([&](const std::string&, const std::string& name, json,
                                  std::function<void(Result<json>)> respond) {
    names.push_back(name);
    respond(json(true));
    return true;
  });
  open("main");
  const std::string head = R"({"secret":")" + bridge->secret_for("main") + R"(","kind":"call",)";
  shell.page_message("main", head + R"("id":1,"cmd":"old","args":{"t":")" +
                                 std::string(kReadInlineBytes * 4, 'a') + "\"}}");
  shell.page_message("main", head + R"("id":2,"cmd":"old-after"})");
  bridge->start_scripts("main");  // the page reloads
  post("main", "new");
  // Large messages are read one after the other: once this one is taken, the old one was read.
  auto last = post("main", "new-large", {{"t", std::string(kReadInlineBytes * 2, 'b')}});
  shell.pump_until([&] { return !replies_to("main", last).empty(); });
  EXPECT_EQ(names, (std::vector<std::string>{"new", "new-large"}));
}

}  // namespace
}  // namespace tidemark::shell
