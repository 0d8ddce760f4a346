// Runs one function on a thread of its own with a chosen stack size, and waits for it.
#pragma once

#include <cstddef>
#include <functional>

#include "common/result.h"

namespace tidemark::core {

inline constexpr size_t kContextStackBytes = 8 * 1024 * 1024;

// Starts `fn` on a new thread with a stack of `stack_bytes` and joins it. Fails when the thread
// cannot be made; otherwise answers whether `fn` returned normally (an exception it throws is
// logged like a panic and answers false).
Result<bool> run_on_stack_thread(size_t stack_bytes, const std::function<void()>& fn);

}  // namespace tidemark::core
