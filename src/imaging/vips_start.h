// libvips, started once for the whole process.
#pragma once

namespace tidemark::imaging {

// Starts libvips on the first call; every later or concurrent call waits for that one start and
// answers its outcome (false when libvips could not start). Call before any other libvips use.
bool vips_ready();

}  // namespace tidemark::imaging
