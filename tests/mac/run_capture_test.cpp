/*
 * Runs small stub scripts as real child processes to check how programs are started, how their
 * output or error text comes back and how children are ended; the text helpers are checked
 * directly. Stubs points program names at its scripts and records the calls, which the tests read
 * back to see the arguments. The interface language is shared state that picks the hint for a
 * refused automation script, so it is set back to English afterwards.
 */
#include "core/run_capture.h"

#include <gtest/gtest.h>
#include <signal.h>

#include "core/language.h"
#include "mac/stubs.h"

namespace tidemark::core {
namespace {

using tidemark::testing::Call;
using tidemark::testing::Stubs;
namespace fs = std::filesystem;

// Exit status 0 gives the trimmed standard output as the value; otherwise the error is the trimmed
// standard error alone, so quiet-fail has an empty one although it printed to standard output.
TEST(RunCapture, AnswersTrimmedOutputOrErrorText) {
  Stubs stubs;
  stubs.answer("sw_vers", "14.2.1\n");
  stubs.answer("word", "  \t word  \n");
  stubs.answer("quiet-fail", "printed on stdout only", 1);
  stubs.error("noisy-fail", "  boom\n", 3);
  stubs.answer("bad-utf8", "a\xff\xc3(b");

  EXPECT_EQ(run_capture("sw_vers", {"-productVersion"}).value(), "14.2.1");
  EXPECT_EQ(run_capture("word", {"x"}).value(), "word");
  auto quiet = run_capture("quiet-fail", {"x"});
  ASSERT_FALSE(quiet);
  EXPECT_EQ(quiet.error(), "");
  EXPECT_EQ(run_capture("noisy-fail", {"x"}).error(), "boom");
  // 0xFF can never start a character, and 0xC3 needs a continuation byte, which the bracket is
  // not: two replacements, and the bracket stays.
  EXPECT_EQ(run_capture("bad-utf8", {"x"}).value(), "a\uFFFD\uFFFD(b");
  EXPECT_EQ(stubs.calls("sw_vers"), (std::vector<Call>{{"sw_vers", "-productVersion"}}));

  stubs.missing("sw_vers");
  auto missing = run_capture("sw_vers", {"-productVersion"});
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("No such file or directory"), std::string::npos);
  EXPECT_NE(run_capture("tidemark-no-such-program", {"x"}).error().find("No such file"),
            std::string::npos);
}

// These are arguments that a shell would split, expand or drop. The stub's record uses the control
// bytes 0x1F and 0x1E as separators, so the line break and the empty last argument survive in it.
TEST(RunCapture, ArgumentsReachTheProgramUnchanged) {
  Stubs stubs;
  stubs.add("echoer");
  std::vector<std::string> args = {"-n", "a b", "$(touch x)", "'q\"", "line1\nline2", ""};
  ASSERT_TRUE(run_capture("echoer", args));
  Call expected = {"echoer"};
  expected.insert(expected.end(), args.begin(), args.end());
  EXPECT_EQ(stubs.calls(), std::vector<Call>{expected});
}

// The hint replaces the error when the text holds "not authorized", in capitals or not, or the
// number -1743. Other errors, such as -1719, come back as they are.
TEST(AutomationScript, NotAuthorizedBecomesTheHintInTheCurrentLanguage) {
  struct Case {
    const char* error;
    bool hint;
  } cases[] = {
      {"execution error: Not authorized to send Apple events to System Events. (-1743)", true},
      {"0:12: execution error: NOT AUTHORIZED to do that", true},
      {"29:35: execution error: Error -1743 somewhere", true},
      {"execution error: System Events got an error: Can't get window 1. (-1719)", false},
      {"", false},
  };
  const std::pair<Lang, const char*> hints[] = {
      {Lang::En, "Allow Tidemark in System Settings \u203A Privacy & Security \u203A Automation"},
      {Lang::Es,
       "Da permiso a Tidemark en Ajustes del Sistema \u203A Privacidad y seguridad \u203A "
       "Automatizaci\u00F3n"},
      {Lang::Fr,
       "Autorisez Tidemark dans R\u00E9glages Syst\u00E8me \u203A Confidentialit\u00E9 et "
       "s\u00E9curit\u00E9 \u203A Automatisation"},
  };
  Stubs stubs;
  for (const auto& [lang, hint] : hints) {
    set_ui_language(lang);
    for (const auto& c : cases) {
      stubs.error("osascript", c.error);
      auto r = run_automation_script("set volume with output muted");
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), c.hint ? std::string(hint) : std::string(c.error)) << c.error;
    }
  }
  set_ui_language(Lang::En);
  stubs.answer("osascript", "42,false\n");
  EXPECT_EQ(run_automation_script("return 1").value(), "42,false");
  EXPECT_EQ(stubs.calls().back(), (Call{"osascript", "-e", "return 1"}));
}

// If quotes were done first, the backslash added for them would be doubled afterwards and the
// quote would end the AppleScript string.
TEST(AutomationScript, QuoteEscapesBackslashesThenQuotes) {
  EXPECT_EQ(applescript_quote("a\"b\\c"), "a\\\"b\\\\c");
  EXPECT_EQ(applescript_quote("plain \u00E9"), "plain \u00E9");
}

// Length and prefix count characters, not bytes: the three in the length check take 6 bytes. 0xED
// allows no 0xA0 after it, so the surrogate's three bytes are replaced one by one, while E2 80 is
// a valid start and gives one replacement.
TEST(Text, LossyUtf8AndTrim) {
  EXPECT_EQ(lossy_utf8("ok \u00E9\u203A"), "ok \u00E9\u203A");
  EXPECT_EQ(lossy_utf8("\xE2\x80"), "\uFFFD");                  // cut sequence: one replacement
  EXPECT_EQ(lossy_utf8("\xED\xA0\x80"), "\uFFFD\uFFFD\uFFFD");  // surrogate
  EXPECT_EQ(trim_text("\u00A0\u3000 x y\t\n\u2029"), "x y");
  EXPECT_EQ(trim_text(" \n "), "");
  EXPECT_EQ(utf8_length("a\u00E9\u203A"), 3u);
  EXPECT_EQ(utf8_prefix("a\u00E9\u203Ab", 2), "a\u00E9");
  EXPECT_EQ(utf8_prefix("ab", 5), "ab");
}

bool reaped(pid_t pid) {
  // Our own child that has been waited for no longer exists at all (no zombie left).
  for (int i = 0; i < 500; ++i) {
    // Signal 0 sends nothing and just tests whether the pid exists; the loop allows about 5
    // seconds.
    if (::kill(pid, 0) != 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(StartDetached, StartsWithoutWaitingAndReapsTheChild) {
  Stubs stubs;
  fs::path go = stubs.dir() / "go";
  // The stub runs until the test lets it end, so the call must come back while it still runs.
  stubs.add("open", "while [ ! -e '" + go.string() + "' ]; do sleep 0.01; done");
  auto pid = start_detached("open", {"-R", "/tmp/x"}, Streams::Null);
  ASSERT_TRUE(pid);
  EXPECT_EQ(::kill(*pid, 0), 0);
  std::ofstream(go) << "";
  EXPECT_TRUE(reaped(*pid));
  // The stub writes its record before its body runs, so once the child has ended the record is
  // complete and needs no wait.
  EXPECT_EQ(stubs.calls(), (std::vector<Call>{{"open", "-R", "/tmp/x"}}));

  stubs.missing("open");
  EXPECT_FALSE(start_detached("open", {"-R", "/tmp/x"}, Streams::Null));
}

TEST(ChildProcess, RunningKillAndWait) {
  Stubs stubs;
  // exec makes sleep take over the shell's pid, so killing the child leaves no sleep behind.
  stubs.add("long", "exec sleep 30");
  stubs.add("short");
  auto child = ChildProcess::start("long", {}, Streams::Null);
  ASSERT_TRUE(child);
  pid_t pid = child->pid();
  EXPECT_TRUE(child->running());
  child->kill_and_wait();
  EXPECT_FALSE(child->running());
  EXPECT_NE(::kill(pid, 0), 0);

  auto quick = ChildProcess::start("short", {}, Streams::Null);
  ASSERT_TRUE(quick);
  for (int i = 0; i < 500 && quick->running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(quick->running());

  pid_t dropped = 0;
  {
    auto scoped = ChildProcess::start("long", {}, Streams::Null);
    ASSERT_TRUE(scoped);
    dropped = scoped->pid();
  }
  EXPECT_NE(::kill(dropped, 0), 0);  // ended and reaped by the destructor
}

}  // namespace
}  // namespace tidemark::core
