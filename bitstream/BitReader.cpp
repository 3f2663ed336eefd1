/*
 * Keeps the position as a byte index and a bit offset of 0 to 7. With eight bytes at hand, a value
 * comes out of one 64-bit load; nearer the end or the bound, ReadBit goes bit by bit. ReadUe and
 * ReadUeBounded try ReadUeAtOnce first and loop only when it returns false with the position
 * unmoved. Nothing here lowers the overrun flag, not even SetPosition.
 */
#include "bitstream/BitReader.h"

#include <cstring>

namespace qv {

uint32_t BitReader::ReadBit() {
  if (byte_ >= size_) {
    overrun_ = true;
    return 0;
  }
  uint32_t b = (data_[byte_] >> (7 - bit_)) & 1u;
  if (++bit_ == 8) {
    bit_ = 0;
    ++byte_;
  }
  return b;
}

uint64_t BitReader::Peek64() const {
  uint64_t v;
  std::memcpy(&v, data_ + byte_, 8);
  // The shift drops the bits already read, which leaves at least 57 real ones, enough for a 32-bit
  // read.
  return __builtin_bswap64(v) << bit_;
}

void BitReader::Skip(int bits) {
  bit_ += bits;
  byte_ += size_t(bit_ >> 3);
  bit_ &= 7;
}

uint32_t BitReader::ReadBits(int n) {
  if (n < 0 || n > 32) {
    overrun_ = true;
    return 0;
  }
  // Whole when 64 bits are at hand; bit by bit near the end.
  if (byte_ < size_ && size_ - byte_ >= 8) {
    // A shift by 64 would be undefined.
    if (n == 0) return 0;
    const uint32_t v = uint32_t(Peek64() >> (64 - n));
    Skip(n);
    return v;
  }
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 1) | ReadBit();
  return v;
}

// An exp-Golomb code within the next 57 bits: the leading zeros counted at
// once. False (nothing read) when it is not whole there.
bool BitReader::ReadUeAtOnce(size_t bound, uint32_t& value) {
  if (byte_ >= bound || bound - byte_ < 8) return false;
  const uint64_t v = Peek64();
  const int k = v == 0 ? 64 : __builtin_clzll(v);
  if (k > 31) {  // 32 zeros: no code
    Skip(32);
    overrun_ = true;
    value = 0;
    return true;
  }
  if (2 * k + 1 > 64 - bit_) return false;
  // The top 2k + 1 bits are the code itself: 00101 has k = 2, reads as 5 and gives 4.
  value = uint32_t((v >> (63 - 2 * k)) - 1);
  Skip(2 * k + 1);
  return true;
}

uint32_t BitReader::ReadUe() {
  if (bounded_) return ReadUeBounded();
  uint32_t value = 0;
  if (ReadUeAtOnce(size_, value)) return value;
  int k = 0;
  while (true) {
    uint32_t b = ReadBit();
    if (overrun_) return 0;
    if (b) break;
    if (++k > 31) {
      overrun_ = true;
      return 0;
    }
  }
  uint32_t suffix = ReadBits(k);
  if (overrun_) return 0;
  return uint32_t((uint64_t(1) << k) - 1 + suffix);
}

uint32_t BitReader::ReadUeBounded() {
  uint32_t value = 0;
  if (ReadUeAtOnce(egBound_, value)) return value;
  int k = 0;
  while (byte_ < egBound_) {
    if (ReadBit()) break;
    if (++k > 31) {
      overrun_ = true;
      return 0;
    }
  }
  uint64_t suffix = 0;
  // Suffix bits fill from the top, so those cut off count as zeros: k = 3 with only a 1 read gives
  // 7 + 4 = 11.
  for (int j = 0; j < k && byte_ < egBound_; ++j) suffix |= uint64_t(ReadBit()) << (k - 1 - j);
  uint64_t v = (uint64_t(1) << k) - 1 + suffix;
  return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(v);
}

int32_t BitReader::ReadSe() {
  // Held in 64 bits so that c + 1 cannot wrap; 3 gives 2 and 4 gives -2.
  uint64_t c = ReadUe();
  int64_t magnitude = int64_t((c + 1) / 2);
  int64_t v = (c & 1) ? magnitude : -magnitude;
  if (v > INT32_MAX) v = INT32_MAX;
  return int32_t(v);
}

void BitReader::SetPosition(size_t byteIndex, int bitIndex) {
  if (bitIndex < 0 || bitIndex > 7) bitIndex = 0;
  if (byteIndex >= size_) {
    byte_ = size_;
    bit_ = 0;
    return;
  }
  byte_ = byteIndex;
  bit_ = bitIndex;
}

}  // namespace qv
