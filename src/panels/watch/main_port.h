// How a watcher thread reaches the window shell: readings are taken on the main thread and
// waited for with a time limit (a busy main loop only skips a pass, it never stalls the watcher;
// an ended one answers nothing at once), and window changes are posted without waiting. On the main
// thread both run inline. Never call these while holding a lock.
#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <optional>

#include "platform/shell.h"

namespace tidemark::panels {

inline constexpr std::chrono::milliseconds kMainWait{1000};

template <typename F>
auto read_on_main(platform::Shell& shell, F fn, std::chrono::milliseconds limit = kMainWait)
    -> std::optional<decltype(fn())> {
  using R = decltype(fn());
  if (shell.on_main_thread()) return fn();
  auto task = std::make_shared<std::packaged_task<R()>>(std::move(fn));
  auto fut = task->get_future();
  // Once the main loop has ended nothing would run the task: no waiting for it then.
  if (!shell.try_run_on_main([task] { (*task)(); })) return std::nullopt;
  if (fut.wait_for(limit) != std::future_status::ready) return std::nullopt;
  return fut.get();
}

template <typename F>
void post_to_main(platform::Shell& shell, F fn) {
  if (shell.on_main_thread()) {
    fn();
  } else {
    shell.run_on_main(std::move(fn));
  }
}

}  // namespace tidemark::panels
