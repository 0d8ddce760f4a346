/*
 * Turns posting to the main thread into a blocking call with a result.
 */
#pragma once

#include <future>

namespace tidemark::platform {

template <typename F>
auto call_on_main(Shell& shell, F fn) -> decltype(fn()) {
  using R = decltype(fn());
  if (shell.on_main_thread()) return fn();
  // std::function needs a copyable callable, but packaged_task is move-only, hence the shared
  // pointer.
  auto task = std::make_shared<std::packaged_task<R()>>(std::move(fn));
  auto fut = task->get_future();
  shell.run_on_main([task] { (*task)(); });
  return fut.get();
}

}  // namespace tidemark::platform
