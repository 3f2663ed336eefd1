// Bounded big-endian reads on an atom's bytes and the child-fit rule shared by
// every atom parser. A read that would pass the end of the bytes yields 0, so
// no parser can read beyond what it was handed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/ByteOrder.h"

namespace qv::atom {

inline uint8_t U8(const uint8_t* d, size_t n, size_t off) { return off < n ? d[off] : 0; }
inline uint16_t U16(const uint8_t* d, size_t n, size_t off) {
  return (off <= n && n - off >= 2) ? ReadBE16(d + off) : 0;
}
inline uint32_t U32(const uint8_t* d, size_t n, size_t off) {
  return (off <= n && n - off >= 4) ? ReadBE32(d + off) : 0;
}
inline uint64_t U64(const uint8_t* d, size_t n, size_t off) {
  return (off <= n && n - off >= 8) ? ReadBE64(d + off) : 0;
}
// Type bytes of a candidate child whose header starts at `off`.
inline uint32_t TypeAt(const uint8_t* d, size_t n, size_t off) { return U32(d, n, off + 4); }
inline uint32_t SizeAt(const uint8_t* d, size_t n, size_t off) { return U32(d, n, off); }

// A child of declared size `size` at `off` fits in a parent of `len` bytes.
// Sizes below one header never fit: a size of 0 is not read as "to the end".
inline bool ChildFits(size_t off, uint64_t size, size_t len) { return size >= 8 && off <= len && size <= len - off; }

// Walks the children of an atom of `n` bytes from `off` while off < end.
// `take(type, bytes, size)` returns true when it read the child, and the walk
// goes on after it; a child that does not fit, or one not taken, moves the
// walk on by one byte.
template <typename Take>
void WalkChildren(const uint8_t* d, size_t n, size_t off, size_t end, Take take) {
  while (off < end) {
    const uint32_t sz = SizeAt(d, n, off);
    if (ChildFits(off, sz, n) && take(TypeAt(d, n, off), d + off, sz))
      off += sz;
    else
      ++off;
  }
}

// Appends a complete atom header.
inline void AppendHeader(std::vector<uint8_t>& out, uint32_t size, uint32_t type) {
  AppendBE32(out, size);
  AppendBE32(out, type);
}

// Frees the bytes of a child once its parent holds them. A repaired
// movie's tables run to tens of megabytes for a long recording: the
// builder keeps them once, in the atom being built, not again at every
// level of the tree below it.
inline void ReleaseWritten(std::vector<uint8_t>& childBytes) { std::vector<uint8_t>().swap(childBytes); }

}  // namespace qv::atom
