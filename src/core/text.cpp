/*
 * Hand-written UTF-8 handling. decode_one does the strict decoding for both lossy_utf8, which
 * repairs bad input, and trim_space, which stops at it. utf8_length and utf8_prefix only tell lead
 * bytes from continuation bytes, so their results are meaningful on valid text alone. trim_space
 * returns a view into the caller's bytes, which must outlive it, while trim_text returns a copy.
 */
#include "core/text.h"

#include <cstdint>

namespace tidemark::core {
namespace {

// Decodes one code point at `i`; answers its length, or 0 for an invalid sequence together with
// the length of its maximal valid prefix in `bad` (at least 1).
size_t decode_one(std::string_view s, size_t i, uint32_t& cp, size_t& bad) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b0 = byte(i);
  bad = 1;
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  size_t len = 0;
  // These bounds apply to the second byte only. They shut out overlong forms (E0, F0), surrogates
  // (ED) and values above U+10FFFF (F4).
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    // Stray continuation bytes, C0, C1 and F5 upwards can't start a character.
    return 0;
  }
  for (size_t k = 1; k < len; ++k) {
    if (i + k >= s.size()) {
      bad = k;
      return 0;
    }
    unsigned char b = byte(i + k);
    unsigned char min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
    if (b < min || b > max) {
      // The offending byte is not consumed: E2 41 becomes U+FFFD followed by "A".
      bad = k;
      return 0;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  return len;
}

bool is_space(uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

}  // namespace

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    uint32_t cp = 0;
    size_t bad = 1;
    size_t n = decode_one(bytes, i, cp, bad);
    if (n > 0) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      out.append("\xEF\xBF\xBD");
      i += bad;
    }
  }
  return out;
}

std::string_view trim_space(std::string_view text) {
  size_t begin = 0, end = text.size();
  // Leading: decode forward.
  while (begin < end) {
    uint32_t cp = 0;
    size_t bad = 1;
    size_t n = decode_one(text, begin, cp, bad);
    if (n == 0 || !is_space(cp)) break;
    begin += n;
  }
  // Trailing: find the start of the last code point each time.
  while (end > begin) {
    size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 &&
           end - start < 4) {
      --start;
    }
    uint32_t cp = 0;
    size_t bad = 1;
    size_t n = decode_one(text, start, cp, bad);
    // The character must end exactly at `end`. With the bytes 20 80 the step back lands on the
    // space, whose length 1 falls short of `end`, so the stray 80 stays.
    if (n == 0 || start + n != end || !is_space(cp)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string trim_text(std::string_view text) {
  return std::string(trim_space(text));
}

size_t utf8_length(std::string_view text) {
  size_t count = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) ++count;
  }
  return count;
}

std::string utf8_prefix(std::string_view text, size_t count) {
  size_t seen = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      // Cuts at the lead byte of the first character left out, so no character is split.
      if (seen == count) return std::string(text.substr(0, i));
      ++seen;
    }
  }
  return std::string(text);
}

}  // namespace tidemark::core
