// Calling commands as a page does, for fixtures over the fake shell: the call goes through the
// dispatcher, the fake main loop is pumped until the answer comes; and the recorded events of one
// name.
#pragma once

#include <future>
#include <memory>
#include <string>
#include <vector>

#include "core/dispatcher.h"
#include "platform/fake/fake_shell.h"
#include "shell/events.h"

namespace tidemark::test_support {

inline Result<json> pumped_call(core::Dispatcher& dispatcher, platform::FakeShell& shell,
                                const std::string& name, json args, const std::string& label) {
  auto p = std::make_shared<std::promise<Result<json>>>();
  auto f = p->get_future();
  if (!dispatcher.invoke(name, std::move(args), {label},
                         [p](Result<json> r) { p->set_value(std::move(r)); })) {
    return fail(core::Dispatcher::not_found_text(name));
  }
  // Generous: a command that runs ffmpeg or walks folders can take seconds on a busy machine.
  bool done = shell.pump_until(
      [&] { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
      std::chrono::seconds(60));
  if (!done) return fail("no answer in time");
  shell.pump();
  return f.get();
}

inline std::vector<shell::EmittedEvent> events_named(const shell::Events& events,
                                                     const std::string& name) {
  std::vector<shell::EmittedEvent> out;
  for (auto& e : events.recorded()) {
    if (e.name == name) out.push_back(e);
  }
  return out;
}

}  // namespace tidemark::test_support
