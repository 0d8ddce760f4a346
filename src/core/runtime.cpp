/*
 * Runs posted functions on two fixed pools and one timer thread. Threads of a pool share a queue
 * under a mutex; each takes the oldest task and runs it with the lock released. The timer keeps
 * its functions sorted by due time and starts its thread at the first call of after.
 */
#include "core/runtime.h"

#include <algorithm>

#include "common/log.h"
#include "core/panic.h"

namespace tidemark::core {

ThreadPool::ThreadPool(size_t threads, std::string name) : name_(std::move(name)) {
  for (size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  cv_.notify_all();
  for (auto& t : threads_) t.join();
}

void ThreadPool::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  cv_.notify_one();
}

void ThreadPool::drain() {
  std::unique_lock lock(mutex_);
  idle_cv_.wait(lock, [&] { return tasks_.empty() && busy_ == 0; });
}

void ThreadPool::work() {
  while (true) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      cv_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
      // Stopping alone does not end a thread: tasks still queued run first, so the destructor
      // finishes the queue.
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
      // Counted under the same lock as the removal, so drain cannot take a task in hand for an
      // idle pool.
      ++busy_;
    }
    try {
      task();
    } catch (const std::exception& e) {
      report_task_exception(name_, &e);
    } catch (...) {
      report_task_exception(name_, nullptr);
    }
    {
      std::lock_guard lock(mutex_);
      --busy_;
    }
    idle_cv_.notify_all();
  }
}

Timer::~Timer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Unlike the pools, the timer drops what is still pending.
    due_.clear();
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void Timer::after(std::chrono::nanoseconds delay, std::function<void()> fn) {
  std::lock_guard lock(mutex_);
  if (stopping_) return;
  due_.emplace(std::chrono::steady_clock::now() + delay, std::move(fn));
  if (!thread_.joinable()) thread_ = std::thread([this] { work(); });
  // The new entry may be due before the one being waited for.
  cv_.notify_all();
}

void Timer::work() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (due_.empty()) {
      cv_.wait(lock);
      continue;
    }
    auto first = due_.begin();
    // The wait reads its deadline again after it wakes, when the entry may be gone (the
    // destructor clears them all), so it waits on a copy.
    const auto when = first->first;
    if (std::chrono::steady_clock::now() < when) {
      cv_.wait_until(lock, when);
      continue;
    }
    auto fn = std::move(first->second);
    due_.erase(first);
    // Released so that fn can call after itself.
    lock.unlock();
    try {
      fn();
    } catch (const std::exception& e) {
      report_task_exception("timer", &e);
    } catch (...) {
      report_task_exception("timer", nullptr);
    }
    lock.lock();
  }
}

// Worker count is held between 2 and 8: an unknown count of 0 gives 2, 4 gives 4, 16 gives 8.
Runtime::Runtime()
    : workers_(std::max(2u, std::min(8u, std::thread::hardware_concurrency())), "worker"),
      blocking_(16, "blocking") {}

void Runtime::drain() {
  workers_.drain();
  blocking_.drain();
  // Blocking tasks may have posted to the workers meanwhile.
  workers_.drain();
}

void report_task_exception(const std::string& where, const std::exception* e) {
  std::string msg = "task on the " + where + " pool failed: " + (e ? e->what() : "unknown exception");
  log_panic(msg);
}

}  // namespace tidemark::core
