#include "platform/activity.h"

namespace tidemark::platform {

namespace {

bool differs(const ActivityFeed::Mark& now, const ActivityFeed::Mark& then, unsigned kinds) {
  for (size_t i = 0; i < now.size(); ++i) {
    if ((kinds & (1u << i)) && now[i] != then[i]) return true;
  }
  return false;
}

}  // namespace

ActivityFeed::Mark ActivityFeed::mark() const {
  std::lock_guard lock(mutex_);
  return counts_;
}

bool ActivityFeed::since(const Mark& then, unsigned kinds) const {
  std::lock_guard lock(mutex_);
  return differs(counts_, then, kinds);
}

ActivityFeed::Woken ActivityFeed::wait(const Mark& then, unsigned kinds, Clock::time_point deadline,
                                       const std::atomic<bool>& cancel) {
  std::unique_lock lock(mutex_);
  ++waiters_;
  Woken out = Woken::Timeout;
  cv_.wait_until(lock, deadline, [&] {
    if (cancel.load()) {
      out = Woken::Cancelled;
      return true;
    }
    if (differs(counts_, then, kinds)) {
      out = Woken::Activity;
      return true;
    }
    return false;
  });
  --waiters_;
  return out;
}

void ActivityFeed::interrupt() {
  // Taking the lock orders this after a waiter's check of its flag, so the wake is never lost.
  { std::lock_guard lock(mutex_); }
  cv_.notify_all();
}

void ActivityFeed::notify(unsigned kinds) {
  {
    std::lock_guard lock(mutex_);
    for (size_t i = 0; i < counts_.size(); ++i) {
      if (kinds & (1u << i)) ++counts_[i];
    }
  }
  cv_.notify_all();
}

int ActivityFeed::waiters() const {
  std::lock_guard lock(mutex_);
  return waiters_;
}

}  // namespace tidemark::platform
