// Strict Base64 (standard alphabet, "=" padding in its canonical form, no stray bits), for the
// pictures pages send as data addresses.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace tidemark::wallpaper {

// The decoded bytes, or a description of the first fault (its offset in `text`).
Result<std::string> decode_base64_strict(std::string_view text);

}  // namespace tidemark::wallpaper
