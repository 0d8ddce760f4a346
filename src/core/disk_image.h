// Moving out of an installer disk image.
#pragma once

namespace tidemark::core {

// True when the executable runs from a mounted disk image or a translocation folder.
bool running_from_disk_image();

// Offers to copy the program to the Applications folder. Answers true when the copy was made
// and opened, so the caller ends the process with status 0.
bool offer_move_to_applications();

}  // namespace tidemark::core
