/*
 * Runs a function on a pthread, since std::thread has no way to set a stack size. The caller joins
 * before it reads the outcome, so the Job can live on its stack and needs no lock.
 */
#include "core/stack_thread.h"

#include <pthread.h>

#include <cstring>
#include <exception>

#include "core/panic.h"

namespace tidemark::core {
namespace {

struct Job {
  const std::function<void()>* fn;
  bool threw = false;
};

void* run_job(void* p) {
  auto* job = static_cast<Job*>(p);
  // An exception that left a thread's start function would end the whole program.
  try {
    (*job->fn)();
  } catch (const std::exception& e) {
    job->threw = true;
    log_panic(std::string("exception: ") + e.what());
  } catch (...) {
    job->threw = true;
    log_panic("exception of an unknown type");
  }
  return nullptr;
}

}  // namespace

Result<bool> run_on_stack_thread(size_t stack_bytes, const std::function<void()>& fn) {
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0) {
    return fail("failed to spawn thread: " + std::string(std::strerror(rc)));
  }
  // A refused size, such as one below the system's minimum, skips the creation but still reaches
  // the destroy call.
  int rc = pthread_attr_setstacksize(&attr, stack_bytes);
  Job job{&fn};
  pthread_t thread{};
  if (rc == 0) rc = pthread_create(&thread, &attr, run_job, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    return fail("failed to spawn a thread with a stack of " + std::to_string(stack_bytes) +
                " bytes: " + std::strerror(rc));
  }
  pthread_join(thread, nullptr);
  return !job.threw;
}

}  // namespace tidemark::core
