// Memory the program has freed, given back to the system.
#pragma once

namespace dirtwin::platform {

// Hands the free pages of every allocator arena back to the system. The threads that read a
// large listing leave megabytes free in their arenas (the names they read, their buffers),
// which would otherwise stay counted in the program's size while it runs.
void ReturnFreedMemory();

}  // namespace dirtwin::platform
