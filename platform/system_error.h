// System error texts for the error boxes.
#pragma once

#include <string>

namespace dirtwin::platform {

// strerror's text for the error number, thread-safe.
std::string SystemErrorText(int error_number);

}  // namespace dirtwin::platform
