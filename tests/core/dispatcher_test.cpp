/*
 * Checks how commands registered on a Dispatcher are found by name, have their arguments read and
 * answer once, and how the Runtime beneath runs timed functions. The dispatcher tests build their
 * own Runtime and Dispatcher, add small commands and mostly go through the local call(), which
 * turns the reply callback into a value to wait for. The Runtime is declared before the Dispatcher
 * that is built on it, so it is destroyed after it. Deferred commands hand a Reply to work that
 * may end on another thread, so their test checks the number of answers as well as the content.
 */
#include "core/dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace tidemark::core {
namespace {

// The handler never reads `i`, yet a bad `i` must still fail: arguments are checked against the
// declared list, not by the handler's own reads.
Command echo_command(Kind kind) {
  return Command{"echo", kind,
                 {{"text", ArgType::Text}, {"n", ArgType::Number, true}, {"i", ArgType::UInt, true}},
                 [](const Args& a, const Caller&) -> Result<json> {
                   return json{{"text", a.text("text")}, {"n", a.has("n") ? json(a.number("n")) : json()}};
                 }};
}

// Blocks until the command answers. The callback refers to a promise on this frame, so it relies
// on exactly one answer for a handled call and none for an unknown name.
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
  // Names match whole and by case: another case, a trailing space, a prefix and the empty name
  // each miss `echo`.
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
  // Optional means that an argument may be absent, not that a bad value is ignored. -1 and 1.5 are
  // numbers, so they give `invalid value` for usize, while the string "1" gives `invalid type` for
  // f64.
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
  // A null for an optional argument counts as absent, and an undeclared key such as `extra` is no
  // error.
  auto r = call(d, "echo", json{{"text", "hi"}, {"n", nullptr}, {"extra", 1}});
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (json{{"text", "hi"}, {"n", nullptr}}));
}

TEST(Dispatcher, AsyncCommandsAnswerFromATask) {
  Runtime rt;
  Dispatcher d(rt);
  d.add(echo_command(Kind::Async));
  // call() has to return for bad arguments too: an async command must answer its argument error
  // rather than leave the caller waiting.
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
  // The count is read straight after invoke(), with no wait, because a Sync command answers before
  // invoke() returns.
  d.invoke("boom", json::object(), {}, [&](Result<json> r) {
    ++answers;
    EXPECT_FALSE(r);
  });
  EXPECT_EQ(answers, 1);
}

// Deferred commands start their work and answer from its completion, from any thread, exactly
// once, however the work ends.
TEST(Dispatcher, DeferredCommandsAnswerOnceHoweverTheirWorkEnds) {
  Runtime rt;
  Dispatcher d(rt);
  std::vector<Reply> held;
  auto deferred = [&](std::string name, DeferredHandler later) {
    d.add({.name = std::move(name),
           .kind = Kind::Async,
           .args = {{"text", ArgType::Text, true}},
           .later = std::move(later)});
  };
  deferred("later", [&](const Args&, const Caller&, Reply reply) { held.push_back(reply); });
  // The thread may still run after the handler has returned, so it captures the reply and the text
  // it needs instead of the reference to the arguments.
  deferred("twice", [](const Args& a, const Caller&, Reply reply) {
    std::thread([reply, text = a.opt_text("text")] {
      reply(json(text.value_or("")));
      reply(json("again"));
    }).detach();
  });
  deferred("drops", [](const Args&, const Caller&, Reply) {});
  deferred("throws", [](const Args&, const Caller&, Reply) { throw std::runtime_error("kaput"); });
  // The throw happens on a worker, long past any catch around the handler; reply.with() is what
  // turns it into an error answer.
  deferred("work-throws", [&](const Args&, const Caller&, Reply reply) {
    rt.spawn_blocking(
        [reply] { reply.with([]() -> Result<json> { throw std::runtime_error("lost"); }); });
  });

  std::vector<Result<json>> answers;
  std::mutex m;
  auto record = [&](Result<json> r) {
    std::lock_guard lock(m);
    answers.push_back(std::move(r));
  };
  // Started inside the call, answered later: nothing yet.
  d.invoke("later", json::object(), {"main"}, record);
  ASSERT_EQ(held.size(), 1u);
  EXPECT_TRUE(answers.empty());
  held[0](json(1));
  held[0](json(2));  // a second answer is dropped
  // These replies have already answered, so letting them go must not add a `gave no answer` error.
  // It also leaves `held` empty for the check after the cases.
  held.clear();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0], Result<json>(json(1)));

  struct Case {
    const char* name;
    json args;
    Result<json> answer;
  };
  const Case cases[] = {
      {"twice", {{"text", "x"}}, json("x")},
      {"drops", json::object(), fail("Command drops gave no answer")},
      {"throws", json::object(), fail("internal error: kaput")},
      {"work-throws", json::object(), fail("internal error: lost")},
      {"later",
       {{"text", 3}},
       fail("invalid args `text` for command `later`: invalid type: integer `3`, expected a "
            "string")},
  };
  // The `later` case would wait forever if its handler started, since `held` would keep the reply
  // unanswered. Its `text` of 3 has to be refused first.
  for (const auto& c : cases) {
    EXPECT_EQ(call(d, c.name, c.args), c.answer) << c.name;
  }
  EXPECT_TRUE(held.empty()) << "a call with bad arguments does not start its work";
  rt.drain();
  std::lock_guard lock(m);
  // Still only the first answer to `later`: the cases went through call(), which has its own
  // callback.
  EXPECT_EQ(answers.size(), 1u);
}

// The timer runs each function when its time comes, in the order of their times, without any
// worker: with every worker held, a timed function still runs.
TEST(Runtime, TimedFunctionsRunWithEveryWorkerHeld) {
  Runtime rt;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // Holds every worker as long as the pool has at most 16; a larger pool would need more tasks
  // here.
  for (int i = 0; i < 16; ++i) rt.spawn([released] { released.wait(); });
  std::mutex m;
  std::vector<int> order;
  std::promise<void> both;
  // The promise is set under the lock and after the second push, so once `both` is ready the test
  // thread can read `order` without locking.
  auto run = [&](int n) {
    std::lock_guard lock(m);
    order.push_back(n);
    if (order.size() == 2) both.set_value();
  };
  // Added in reverse, 60 ms before 1 ms, so {1, 2} can come only from ordering by time and not by
  // insertion.
  rt.after(std::chrono::milliseconds(60), [&] { run(2); });
  rt.after(std::chrono::milliseconds(1), [&] { run(1); });
  // The wait is bounded, so a timer that needed a worker would fail the test instead of hanging
  // it. The workers are released before the assertion, which may leave the test early.
  auto done = both.get_future().wait_for(std::chrono::seconds(10));
  release.set_value();
  ASSERT_EQ(done, std::future_status::ready);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

// A runtime ends while its timer waits for a function far off: the function never runs, and the
// ending frees nothing the waiting timer still reads.
TEST(Runtime, EndingWhileATimedFunctionWaitsIsClean) {
  for (int i = 0; i < 20; ++i) {
    // Declared outside the inner block so that it can be read after the Runtime has ended. The
    // short sleep gives the timer time to start its one-hour wait, and the repeats vary how the
    // threads meet.
    std::atomic<bool> ran = false;
    {
      Runtime rt;
      rt.after(std::chrono::hours(1), [&] { ran = true; });
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_FALSE(ran);
  }
}

}  // namespace
}  // namespace tidemark::core
