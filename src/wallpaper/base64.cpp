/*
 * Decodes Base64 four symbols at a time into three bytes, stopping at the first fault with its
 * offset. The whole length is checked first, so each round can read four symbols without a bounds
 * check; empty text gives an empty result.
 */
#include "wallpaper/base64.h"

#include <array>
#include <cstdint>

namespace tidemark::wallpaper {

namespace {

// Maps each byte value to its six bits, with -1 for bytes outside the alphabet.
constexpr std::array<int8_t, 256> kValues = [] {
  std::array<int8_t, 256> v{};
  v.fill(-1);
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < 64; ++i) v[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
  return v;
}();

std::string at(size_t offset) {
  return " at offset " + std::to_string(offset);
}

}  // namespace

Result<std::string> decode_base64_strict(std::string_view text) {
  if (text.size() % 4 != 0) {
    return fail("Invalid Base64 length " + std::to_string(text.size()) + " (not a multiple of 4)");
  }
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    bool last = i + 4 == text.size();
    size_t pad = 0;
    if (last) {
      // Padding is recognized only at the end of the last group; any other "=" reaches the table
      // and is reported, as in "A=BC" at offset 1.
      if (text[i + 3] == '=') pad = text[i + 2] == '=' ? 2 : 1;
    }
    uint32_t group = 0;
    for (size_t j = 0; j < 4; ++j) {
      unsigned char c = static_cast<unsigned char>(text[i + j]);
      if (j >= 4 - pad) continue;  // the padding checked above
      int8_t v = kValues[c];
      if (v < 0) {
        if (c == '=') return fail("Invalid Base64 padding" + at(i + j));
        return fail("Invalid Base64 symbol " + std::to_string(c) + at(i + j));
      }
      group |= static_cast<uint32_t>(v) << (18 - 6 * j);
    }
    // The bits of the last symbol that no byte uses must be zero.
    if ((pad == 1 && (group & 0xFF) != 0) || (pad == 2 && (group & 0xFFFF) != 0)) {
      return fail("Invalid Base64: stray bits in the last symbol" + at(i + 3 - pad));
    }
    // "TWE=" gives 19, 22 and 4, packed as 0x4D6100; with one pad symbol, the bytes 0x4D and 0x61
    // ("Ma") are kept.
    out.push_back(static_cast<char>(group >> 16));
    if (pad < 2) out.push_back(static_cast<char>((group >> 8) & 0xFF));
    if (pad < 1) out.push_back(static_cast<char>(group & 0xFF));
  }
  return out;
}

}  // namespace tidemark::wallpaper
