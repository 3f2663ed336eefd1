// Most-significant-bit-first reader over the bytes of one NAL unit.
//
// The reader never looks at a byte outside the span it was given. A read that
// would pass the end yields 0 bits, leaves the position at the end and raises
// the overrun flag, which stays raised. Malformed exp-Golomb codes (more than
// 31 leading zero bits) raise the same flag. Parsers read through the steps of
// bitstream/ParseSteps.h, which turn the flag into a return value.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qv {

class BitReader {
 public:
  BitReader(const uint8_t* data, size_t size) : data_(data), size_(data ? size : 0) {}

  // Next bit, 0 or 1.
  uint32_t ReadBit();
  // Next n bits as an unsigned value, first bit most significant. n must be
  // 0..32; any other width reads nothing, returns 0 and raises the overrun flag.
  uint32_t ReadBits(int n);
  // Unsigned exp-Golomb code: 2^k - 1 + the k suffix bits.
  uint32_t ReadUe();
  // Signed exp-Golomb code: 0, 1, -1, 2, -2, ...
  int32_t ReadSe();

  // Bounded mode for exp-Golomb codes: zero-bit counting and suffix reading stop
  // once the byte index reaches the bound; the code then keeps the bits read so
  // far (2^k - 1 + partial suffix). This is the defined behaviour of a short
  // window, not an overrun. Fixed-width reads ignore this bound.
  void SetExpGolombBound(size_t bound) { egBound_ = bound < size_ ? bound : size_; bounded_ = true; }

  size_t byteIndex() const { return byte_; }
  int bitIndex() const { return bit_; }
  size_t size() const { return size_; }
  const uint8_t* data() const { return data_; }
  // Moves to a byte and bit; a position past the end is clamped to the end.
  void SetPosition(size_t byteIndex, int bitIndex = 0);
  // True once the current position is at or past the last bit.
  bool AtEnd() const { return byte_ >= size_; }

  bool overrun() const { return overrun_; }

 private:
  uint32_t ReadUeBounded();
  // The next 64 bits from the position, first bit most significant; the
  // bits past the last 8 bytes' end are zero. Needs 8 bytes from byte_.
  uint64_t Peek64() const;
  void Skip(int bits);
  bool ReadUeAtOnce(size_t bound, uint32_t& value);

  const uint8_t* data_;
  size_t size_;
  size_t byte_ = 0;
  int bit_ = 0;
  size_t egBound_ = 0;
  bool bounded_ = false;
  bool overrun_ = false;
};

}  // namespace qv
