/*
 * Steps through UTF-8 with one function that judges a character's length and others built on it. A
 * length above 1 is given only for a fully checked sequence, so callers decode or skip it without
 * further tests. The position passed in must lie inside the text.
 */
#include "base/utf8.h"

namespace dirtwin::base {

size_t Utf8CharLength(std::string_view text, size_t pos) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char b = byte(pos);
  if (b < 0x80) return 1;
  size_t length;
  uint32_t min;
  if ((b & 0xE0) == 0xC0) {
    length = 2;
    min = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    length = 3;
    min = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    length = 4;
    min = 0x10000;
  } else {
    return 1;
  }
  // Must come before the loop, which would otherwise read past the end.
  if (pos + length > text.size()) return 1;
  // Keeps the lead byte's payload bits: for length 3 the mask is 0x0F, so 0xE2 gives 2.
  uint32_t cp = b & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    if ((byte(pos + i) & 0xC0) != 0x80) return 1;
    cp = (cp << 6) | (byte(pos + i) & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are invalid bytes, one by one.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 1;
  return length;
}

uint32_t Utf8Next(std::string_view text, size_t& pos) {
  size_t length = Utf8CharLength(text, pos);
  unsigned char b = static_cast<unsigned char>(text[pos]);
  // Length 1 means ASCII or an invalid byte; the byte's value tells which.
  if (length == 1) {
    ++pos;
    return b < 0x80 ? b : 0x110000u + b;
  }
  uint32_t cp = b & (0x7F >> length);
  for (size_t i = 1; i < length; ++i)
    cp = (cp << 6) | (static_cast<unsigned char>(text[pos + i]) & 0x3F);
  pos += length;
  return cp;
}

size_t Utf8CharCount(std::string_view text) {
  size_t count = 0;
  for (size_t pos = 0; pos < text.size(); ++count) {
    pos += static_cast<unsigned char>(text[pos]) < 0x80 ? 1 : Utf8CharLength(text, pos);
  }
  return count;
}

size_t Utf8Offset(std::string_view text, size_t n) {
  size_t pos = 0;
  for (size_t i = 0; i < n && pos < text.size(); ++i) pos += Utf8CharLength(text, pos);
  return pos;
}

std::string_view Utf8PrefixBytes(std::string_view text, size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  size_t pos = 0;
  while (pos < max_bytes) {
    const size_t length = Utf8CharLength(text, pos);
    // With "a" and two three-byte characters, a limit of 6 stops at 4.
    if (pos + length > max_bytes) break;
    pos += length;
  }
  return text.substr(0, pos);
}

}  // namespace dirtwin::base
