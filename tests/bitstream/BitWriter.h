// Writes bit fields and exp-Golomb codes MSB first, for building NAL units
// with chosen element values in tests.
#pragma once

#include <cstdint>
#include <vector>

namespace qv::test {

class BitWriter {
 public:
  explicit BitWriter(std::vector<uint8_t> prefix = {}) : bytes_(std::move(prefix)) {}

  BitWriter& U(int n, uint64_t v) {
    for (int i = n - 1; i >= 0; --i) Bit(int((v >> i) & 1));
    return *this;
  }
  BitWriter& Ue(uint64_t v) {
    uint64_t x = v + 1;
    int len = 0;
    while ((x >> len) > 1) ++len;
    U(len, 0);
    return U(len + 1, x);
  }
  BitWriter& Se(int64_t v) { return Ue(v > 0 ? uint64_t(2 * v - 1) : uint64_t(-2 * v)); }
  BitWriter& Bytes(const std::vector<uint8_t>& b) {
    for (uint8_t x : b) U(8, x);
    return *this;
  }
  // Stop bit and zero bits up to the byte boundary.
  std::vector<uint8_t> Finish() {
    Bit(1);
    while (bits_ % 8) Bit(0);
    return bytes_;
  }
  // Zero bits up to the byte boundary, no stop bit.
  std::vector<uint8_t> Pad() {
    while (bits_ % 8) Bit(0);
    return bytes_;
  }

 private:
  void Bit(int b) {
    if (bits_ % 8 == 0) bytes_.push_back(0);
    if (b) bytes_.back() |= uint8_t(0x80 >> (bits_ % 8));
    ++bits_;
  }
  std::vector<uint8_t> bytes_;
  size_t bits_ = 0;
};

}  // namespace qv::test
