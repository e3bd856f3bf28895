#include "base/name_rules.h"

#include "base/utf8.h"

namespace dirtwin::base {
namespace {

// A C1 control is U+0080..U+009F: the bytes 0xC2 0x80..0x9F in UTF-8.
bool IsC1At(std::string_view text, size_t pos) {
  return static_cast<unsigned char>(text[pos]) == 0xC2 && pos + 1 < text.size() &&
         static_cast<unsigned char>(text[pos + 1]) >= 0x80 &&
         static_cast<unsigned char>(text[pos + 1]) <= 0x9F;
}

bool IsC0OrDel(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}

}  // namespace

bool HasControlCharacter(std::string_view name) {
  for (size_t pos = 0; pos < name.size(); ++pos) {
    if (IsC0OrDel(name[pos]) || IsC1At(name, pos)) return true;
  }
  return false;
}

std::string_view VisibleName(std::string_view name, std::string& scratch) {
  if (!HasControlCharacter(name)) return name;
  scratch.clear();
  for (size_t pos = 0; pos < name.size();) {
    if (IsC0OrDel(name[pos])) {
      scratch.push_back('?');
      ++pos;
    } else if (IsC1At(name, pos)) {
      scratch.push_back('?');
      pos += 2;
    } else {
      // A character whole, so an invalid byte stays the byte it was.
      const size_t length = Utf8CharLength(name, pos);
      scratch.append(name.substr(pos, length));
      pos += length;
    }
  }
  return scratch;
}

}  // namespace dirtwin::base
