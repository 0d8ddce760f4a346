#include "imaging/vips_start.h"

#include <vips/vips.h>

#include <mutex>

namespace tidemark::imaging {

namespace {

// libvips's start sets VIPSHOME in the environment when it is unset. Changing the environment
// while another thread reads it (getenv, posix_spawnp) is a race in the C library, and the start
// happens on whichever thread first needs a picture. So the variable is set here, before main
// runs, while the process still has one thread; the start then finds it and leaves the
// environment alone.
__attribute__((constructor)) void settle_vips_home() {
  (void)vips_guess_prefix("tidemark", "VIPSHOME");
}

}  // namespace

bool vips_ready() {
  // One start for every user: libvips answers a second, concurrent start at once, before the
  // first has finished.
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] { ok = VIPS_INIT("tidemark") == 0; });
  return ok;
}

}  // namespace tidemark::imaging
