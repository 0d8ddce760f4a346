// The asynchronous runtime: a worker pool for asynchronous commands and a blocking pool for
// work that waits (external programs, file copies, image work). Nothing thrown inside a task
// escapes it: an exception is logged like a panic and ends only that task.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace tidemark::core {

class ThreadPool {
 public:
  ThreadPool(size_t threads, std::string name);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  void post(std::function<void()> task);
  // Waits until every posted task has run (tests).
  void drain();

 private:
  void work();

  std::string name_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::condition_variable idle_cv_;
  std::deque<std::function<void()>> tasks_;
  size_t busy_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// One thread that runs each function when its time comes. The functions must be short (post the
// real work elsewhere); they run in the order of their times.
class Timer {
 public:
  Timer() = default;
  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  void after(std::chrono::nanoseconds delay, std::function<void()> fn);

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable cv_;
  std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> due_;
  bool stopping_ = false;
  std::thread thread_;
};

class Runtime {
 public:
  Runtime();
  // Starts `task` on a worker thread.
  void spawn(std::function<void()> task) { workers_.post(std::move(task)); }
  // Starts `task` on the blocking pool (work that waits: walks, programs, copies, dialogs' work).
  void spawn_blocking(std::function<void()> task) { blocking_.post(std::move(task)); }
  // Runs `fn` on the timer thread after `delay`; `fn` must be short (it posts the real work).
  void after(std::chrono::nanoseconds delay, std::function<void()> fn) {
    timer_.after(delay, std::move(fn));
  }
  // Runs `fn` on the blocking pool; the future carries its value.
  template <typename F>
  auto blocking(F fn) -> std::future<decltype(fn())> {
    using R = decltype(fn());
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(fn));
    auto fut = task->get_future();
    blocking_.post([task] { (*task)(); });
    return fut;
  }
  // Waits for every queued task of both pools (tests).
  void drain();

 private:
  ThreadPool workers_;
  ThreadPool blocking_;
  Timer timer_;
};

// Logs an escaped exception the way a panic is logged (error log and standard error).
void report_task_exception(const std::string& where, const std::exception* e);

}  // namespace tidemark::core
