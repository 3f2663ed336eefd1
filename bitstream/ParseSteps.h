// Small helpers shared by the parameter-set parsers: each reads one element
// into a field and reports false once the reader has run out of bytes, leaving
// the field at its start value.
#pragma once

#include <cstdint>

#include "bitstream/BitReader.h"

namespace qv::bits {

inline bool U(BitReader& br, int n, int32_t& field) {
  uint32_t v = br.ReadBits(n);
  if (br.overrun()) return false;
  field = int32_t(v);
  return true;
}

inline bool Ue(BitReader& br, int32_t& field) {
  uint32_t v = br.ReadUe();
  if (br.overrun()) return false;
  field = int32_t(v);
  return true;
}

inline bool Se(BitReader& br, int32_t& field) {
  int32_t v = br.ReadSe();
  if (br.overrun()) return false;
  field = v;
  return true;
}

// Width of a u(n) element given as a field plus a constant, safe for any field
// value: out-of-range widths come out as 33, which the reader refuses.
inline int Width(int32_t field, int add) {
  int64_t n = int64_t(field) + add;
  return n < 0 || n > 32 ? 33 : int(n);
}

// Reads and discards.
inline bool SkipU(BitReader& br, int n) {
  br.ReadBits(n);
  return !br.overrun();
}
inline bool SkipUe(BitReader& br) {
  br.ReadUe();
  return !br.overrun();
}
inline bool SkipSe(BitReader& br) {
  br.ReadSe();
  return !br.overrun();
}

}  // namespace qv::bits
