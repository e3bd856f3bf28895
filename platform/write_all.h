// Writing a whole buffer to a descriptor, through short writes and interruptions.
#pragma once

#include <cstddef>

namespace dirtwin::platform {

// Writes all size bytes; false with errno set when a write fails (ENOSPC when one takes
// nothing, which only a full device does). What was written before stays written.
bool WriteAll(int fd, const void* data, size_t size);

}  // namespace dirtwin::platform
