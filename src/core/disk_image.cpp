#include "core/disk_image.h"

namespace tidemark::core {

bool running_from_disk_image() { return false; }
bool offer_move_to_applications() { return false; }

}  // namespace tidemark::core
