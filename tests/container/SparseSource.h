// A scan source of any 64-bit size that holds a few pieces of bytes at given
// offsets and zeros everywhere else, for scans of "files" no disk could hold.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "container/GFile.h"

namespace qv::test {

class SparseSource : public ScanSource {
 public:
  using Piece = std::pair<uint64_t, std::vector<uint8_t>>;
  SparseSource(uint64_t size, std::vector<Piece> pieces) : size_(size), pieces_(std::move(pieces)) {}
  uint64_t Size() const override { return size_; }
  int64_t ReadAt(uint64_t offset, void* buf, size_t len) const override {
    if (offset >= size_) return 0;
    const uint64_t n = std::min<uint64_t>(len, size_ - offset);
    auto* out = static_cast<uint8_t*>(buf);
    std::memset(out, 0, size_t(n));
    for (const auto& [at, bytes] : pieces_) {
      // The overlap of [offset, offset + n) with [at, at + bytes.size()).
      const uint64_t from = std::max(offset, at);
      const uint64_t to = std::min(offset + n, at + std::min<uint64_t>(bytes.size(), UINT64_MAX - at));
      if (from < to) std::memcpy(out + (from - offset), bytes.data() + (from - at), size_t(to - from));
    }
    return int64_t(n);
  }

 private:
  uint64_t size_;
  std::vector<Piece> pieces_;
};

// The most positions a scan of `size` bytes may examine.
inline uint64_t ScanStepBound(uint64_t size) {
  const uint64_t blocks = size / GFile::kBlockLength + (size % GFile::kBlockLength != 0);
  return std::max<uint64_t>(blocks, 1) * GFile::kExaminedLength;
}

}  // namespace qv::test
