// File-mask matching: '*' any run, '?' one UTF-8 character, case ignored, "*.*" matches all; a
// mask ending in ".*" also takes the names without an extension, one ending in "." only those.
#pragma once

#include <string_view>

namespace dirtwin::platform {

bool MaskMatches(std::string_view mask, std::string_view name);

}  // namespace dirtwin::platform
