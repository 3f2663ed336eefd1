// Hands memory the program freed back to the system.
#pragma once

namespace qv {

// After a large structure built of many small blocks was freed, the
// allocator keeps its pages; this returns the unused ones, so that the next
// large allocation does not add to the process's footprint.
void ReturnFreedMemory();

}  // namespace qv
