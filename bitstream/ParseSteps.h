// How every parser in this folder reads its elements: one step per element.
// A step reads into a field and returns false once the reader has run out of
// bits (or met a malformed exp-Golomb code), leaving the field at its start
// value. A parser stops at the first false step and says, through its return
// value, what running out means at that point: a rejection, or a header read
// as far as it goes. Nothing here throws.
#pragma once

#include <cstdint>

#include "bitstream/BitReader.h"

namespace qv::bits {

// u(n). The value is stored as the bits give it.
inline bool U(BitReader& br, int n, int32_t& field) {
  uint32_t v = br.ReadBits(n);
  if (br.overrun()) return false;
  field = int32_t(v);
  return true;
}

// ue(v), stored as the bits give it (codes above INT32_MAX come out negative).
inline bool Ue(BitReader& br, int32_t& field) {
  uint32_t v = br.ReadUe();
  if (br.overrun()) return false;
  field = int32_t(v);
  return true;
}

// ue(v) with codes above INT32_MAX kept as INT32_MAX, for counts and ranges
// that must never look negative.
inline bool UeCapped(BitReader& br, int32_t& field) {
  uint32_t v = br.ReadUe();
  if (br.overrun()) return false;
  field = v > uint32_t(INT32_MAX) ? INT32_MAX : int32_t(v);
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

// How the reading of a slice header ended. Running out of bytes is a
// rejection in a header's leading elements and an acceptance as far as it
// was read after them; a value out of its range rejects anywhere.
enum class Reading { kComplete, kRanOut, kImplausible };

}  // namespace qv::bits
