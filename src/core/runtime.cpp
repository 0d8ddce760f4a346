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
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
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

Runtime::Runtime()
    : workers_(std::max(2u, std::min(8u, std::thread::hardware_concurrency())), "worker"),
      blocking_(16, "blocking") {}

void Runtime::drain() {
  workers_.drain();
  blocking_.drain();
  workers_.drain();
}

void report_task_exception(const std::string& where, const std::exception* e) {
  std::string msg = "task on the " + where + " pool failed: " + (e ? e->what() : "unknown exception");
  log_panic(msg);
}

}  // namespace tidemark::core
