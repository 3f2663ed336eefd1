/*
 * Has the C library's allocator release its unused pages, keeping no extra padding.
 */
#include "platform/Memory.h"

#include <malloc.h>

namespace qv {

void ReturnFreedMemory() { ::malloc_trim(0); }

}  // namespace qv
