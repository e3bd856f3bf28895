// The one wrapper every command handler runs through: an exception never crosses the event loop.
#pragma once

#include <functional>

namespace dirtwin::platform {

// Runs the command; a std::exception that leaves it is shown in the default error box
// (error icon, its message) and the program goes on. Returns false when one was caught.
bool RunCommand(const std::function<void()>& command);

}  // namespace dirtwin::platform
