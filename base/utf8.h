// UTF-8 stepping that never cuts a character and counts each invalid byte as one character.
//
// Invalid means: a byte that starts no sequence (a stray continuation byte, 0xF8 and up), a
// sequence cut short, an overlong form, a surrogate or a value past U+10FFFF. Each such byte is
// a character of its own, so any byte string has one reading and every count is well defined.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace dirtwin::base {

// The length in bytes of the character starting at text[pos] (1 for an invalid byte).
size_t Utf8CharLength(std::string_view text, size_t pos);

// Decodes the character at text[pos]; an invalid byte b gives 0x110000 + b, which no valid
// character equals. Advances pos.
uint32_t Utf8Next(std::string_view text, size_t& pos);

// The number of characters.
size_t Utf8CharCount(std::string_view text);

// The byte offset of the start of character number n (text.size() if there are fewer).
size_t Utf8Offset(std::string_view text, size_t n);

// The longest start of text of at most max_bytes bytes that ends on a character boundary.
std::string_view Utf8PrefixBytes(std::string_view text, size_t max_bytes);

}  // namespace dirtwin::base
