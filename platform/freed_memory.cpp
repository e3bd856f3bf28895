/*
 * Gives freed heap memory back through glibc's malloc_trim, keeping no padding.
 */
#include "platform/freed_memory.h"

#include <malloc.h>

namespace dirtwin::platform {

void ReturnFreedMemory() { malloc_trim(0); }

}  // namespace dirtwin::platform
