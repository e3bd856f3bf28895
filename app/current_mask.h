// The program-wide file mask that both sides' directory pickers share.
#pragma once

#include <cstddef>
#include <string>

namespace dirtwin::app {

// The longest mask the buffer holds, in UTF-8 characters.
inline constexpr size_t kMaxMaskChars = 259;

// Set to "*.*" when the main window is first shown.
inline std::string CurrentMask = "*.*";

}  // namespace dirtwin::app
