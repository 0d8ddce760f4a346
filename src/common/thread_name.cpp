#include "common/thread_name.h"

#include <pthread.h>

#include <string>

namespace tidemark {

void name_this_thread(std::string_view name) {
  // The kernel keeps 15 bytes and the terminating zero; a longer name would be refused whole.
  std::string cut(name.substr(0, 15));
  (void)pthread_setname_np(pthread_self(), cut.c_str());
}

}  // namespace tidemark
