#include "core/dispatcher.h"

#include <gtest/gtest.h>

#include <future>

namespace tidemark::core {
namespace {

Command echo_command(Kind kind) {
  return Command{"echo", kind,
                 {{"text", ArgType::Text}, {"n", ArgType::Number, true}, {"i", ArgType::UInt, true}},
                 [](const Args& a, const Caller&) -> Result<json> {
                   return json{{"text", a.text("text")}, {"n", a.has("n") ? json(a.number("n")) : json()}};
                 }};
}

Result<json> call(Dispatcher& d, const std::string& name, Payload payload) {
  std::promise<Result<json>> p;
  auto f = p.get_future();
  bool handled = d.invoke(name, std::move(payload), {"main"}, [&p](Result<json> r) { p.set_value(std::move(r)); });
  if (!handled) return fail(Dispatcher::not_found_text(name));
  return f.get();
}

TEST(Dispatcher, UnknownNamesAreNotHandled) {
  Runtime rt;
  Dispatcher d(rt);
  d.add(echo_command(Kind::Sync));
  for (const char* name : {"Echo", "echo ", "ech", ""}) {
    auto r = call(d, name, json::object());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Command " + std::string(name) + " not found");
  }
}

TEST(Dispatcher, ArgumentReadingTexts) {
  Runtime rt;
  Dispatcher d(rt);
  d.add(echo_command(Kind::Sync));
  struct Case {
    Payload payload;
    std::string error;
  };
  std::vector<Case> cases = {
      {json::object(), "invalid args `text` for command `echo`: command echo missing required key text"},
      {json{{"text", nullptr}}, "invalid args `text` for command `echo`: invalid type: null, expected a string"},
      {json{{"text", 3}}, "invalid args `text` for command `echo`: invalid type: integer `3`, expected a string"},
      {Bytes{"x"}, "invalid args `text` for command `echo`: command echo expected a value for key text but the IPC call used a bytes payload"},
      {json{{"text", "a"}, {"n", "1"}}, "invalid args `n` for command `echo`: invalid type: string \"1\", expected f64"},
      {json{{"text", "a"}, {"i", -1}}, "invalid args `i` for command `echo`: invalid value: integer `-1`, expected usize"},
      {json{{"text", "a"}, {"i", 1.5}}, "invalid args `i` for command `echo`: invalid value: floating point `1.5`, expected usize"},
  };
  for (const auto& c : cases) {
    auto r = call(d, "echo", c.payload);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
  }
  auto r = call(d, "echo", json{{"text", "hi"}, {"n", nullptr}, {"extra", 1}});
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (json{{"text", "hi"}, {"n", nullptr}}));
}

TEST(Dispatcher, AsyncCommandsAnswerFromATask) {
  Runtime rt;
  Dispatcher d(rt);
  d.add(echo_command(Kind::Async));
  auto bad = call(d, "echo", json::object());
  ASSERT_FALSE(bad);
  auto r = call(d, "echo", json{{"text", "x"}, {"n", 2}});
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)["n"], 2.0);
}

TEST(Dispatcher, ThrowingCommandAnswersAnErrorOnce) {
  Runtime rt;
  Dispatcher d(rt);
  d.add({"boom", Kind::Sync, {}, [](const Args&, const Caller&) -> Result<json> {
           throw std::runtime_error("kaput");
         }});
  int answers = 0;
  d.invoke("boom", json::object(), {}, [&](Result<json> r) {
    ++answers;
    EXPECT_FALSE(r);
  });
  EXPECT_EQ(answers, 1);
}

}  // namespace
}  // namespace tidemark::core
