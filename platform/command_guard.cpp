/*
 * Runs a command on the caller's thread and turns a std::exception into an error box and false.
 */
#include "platform/command_guard.h"

#include <exception>

#include "platform/message_box.h"

namespace dirtwin::platform {

bool RunCommand(const std::function<void()>& command) {
  try {
    command();
    return true;
  } catch (const std::exception& e) {
    ShowMessageBox(BoxKind::kError, e.what());
    return false;
  }
}

}  // namespace dirtwin::platform
