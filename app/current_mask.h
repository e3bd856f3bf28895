// The program-wide file mask that both sides' directory pickers share.
#pragma once

#include <string>

namespace dirtwin::app {

// Set to "*.*" when the main window is first shown.
inline std::string CurrentMask = "*.*";

}  // namespace dirtwin::app
