#include "platform/mask.h"

#include <unicode/uchar.h>

#include <vector>

#include "base/ascii.h"
#include "base/utf8.h"

namespace dirtwin::platform {
namespace {

std::vector<uint32_t> Folded(std::string_view text) {
  std::vector<uint32_t> out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    uint32_t cp = base::Utf8Next(text, pos);
    if (cp < 0x80) {
      cp = static_cast<uint32_t>(base::AsciiLower(static_cast<char>(cp)));
    } else if (cp <= 0x10FFFF) {
      cp = static_cast<uint32_t>(u_foldCase(static_cast<UChar32>(cp), U_FOLD_CASE_DEFAULT));
    }
    out.push_back(cp);
  }
  return out;
}

// Wildcard match with one backtrack point per '*': linear in practice, never exponential.
bool Wildcard(const std::vector<uint32_t>& mask, const std::vector<uint32_t>& name) {
  size_t m = 0, n = 0, star = SIZE_MAX, resume = 0;
  while (n < name.size()) {
    if (m < mask.size() && (mask[m] == '?' || mask[m] == name[n])) {
      ++m;
      ++n;
    } else if (m < mask.size() && mask[m] == '*') {
      star = m++;
      resume = n;
    } else if (star != SIZE_MAX) {
      m = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

}  // namespace

bool MaskMatches(std::string_view mask, std::string_view name) {
  if (mask == "*" || mask == "*.*") return true;
  if (mask.empty()) return false;
  std::vector<uint32_t> folded_mask = Folded(mask);
  std::vector<uint32_t> folded_name = Folded(name);
  if (Wildcard(folded_mask, folded_name)) return true;
  // A mask ending in ".*" also matches the names without an extension, as "*.*" does.
  if (mask.size() >= 2 && mask.substr(mask.size() - 2) == ".*") {
    folded_mask.resize(folded_mask.size() - 2);
    return Wildcard(folded_mask, folded_name);
  }
  // A mask ending in a bare "." asks for the names without one: "*." lists the files that have
  // no extension, "report." the file "report".
  if (mask.back() == '.' && name.find('.') == std::string_view::npos) {
    folded_mask.pop_back();
    return Wildcard(folded_mask, folded_name);
  }
  return false;
}

}  // namespace dirtwin::platform
