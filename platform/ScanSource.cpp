/*
 * Reads from memory; the check of offset against size_ comes first, so the subtraction cannot
 * wrap.
 */
#include "platform/ScanSource.h"

#include <algorithm>
#include <cstring>

namespace qv {

int64_t MemorySource::ReadAt(uint64_t offset, void* buf, size_t len) const {
  if (offset >= size_ || len == 0) return 0;
  const size_t n = size_t(std::min<uint64_t>(len, size_ - offset));
  std::memcpy(buf, data_ + offset, n);
  return int64_t(n);
}

}  // namespace qv
