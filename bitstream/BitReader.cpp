#include "bitstream/BitReader.h"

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

uint32_t BitReader::ReadBits(int n) {
  if (n < 0 || n > 32) {
    overrun_ = true;
    return 0;
  }
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 1) | ReadBit();
  return v;
}

uint32_t BitReader::ReadUe() {
  if (bounded_) return ReadUeBounded();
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
  int k = 0;
  while (byte_ < egBound_) {
    if (ReadBit()) break;
    if (++k > 31) {
      overrun_ = true;
      return 0;
    }
  }
  uint64_t suffix = 0;
  for (int j = 0; j < k && byte_ < egBound_; ++j) suffix |= uint64_t(ReadBit()) << (k - 1 - j);
  uint64_t v = (uint64_t(1) << k) - 1 + suffix;
  return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(v);
}

int32_t BitReader::ReadSe() {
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
