// Where the readers of a damaged file take their bytes from: a file
// (InputFile implements this) or bytes in memory. The top-level atom scan,
// the AAC range scan, the MOV media windows and the AVI input all read
// through it, so each can be run, tested and fuzzed on a byte array.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qv {

class ScanSource {
 public:
  virtual ~ScanSource() = default;
  virtual uint64_t Size() const = 0;
  // Up to len bytes at offset; the count read (short at the end, 0 past it),
  // or -1 on an I/O error.
  virtual int64_t ReadAt(uint64_t offset, void* buf, size_t len) const = 0;
  // The descriptor of the open file the bytes come from, for copies in the
  // kernel and read-ahead hints; -1 for bytes in memory.
  virtual int Fd() const { return -1; }
};

// Bytes the caller keeps alive for as long as the source is read.
class MemorySource final : public ScanSource {
 public:
  MemorySource(const uint8_t* data, size_t size) : data_(data), size_(data ? size : 0) {}
  uint64_t Size() const override { return size_; }
  int64_t ReadAt(uint64_t offset, void* buf, size_t len) const override;
  const uint8_t* Data() const { return data_; }

 private:
  const uint8_t* data_;
  size_t size_;
};

}  // namespace qv
