// Big- and little-endian integer reads and writes on byte buffers.
// QuickTime/MP4 integers are big-endian, AVI integers little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qv {

// The bytes are promoted to int before the shift, so no bits are lost: 0x12 0x34 gives 0x1234. The
// caller must guarantee two readable bytes; p needs no alignment.
inline uint16_t ReadBE16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
inline uint32_t ReadBE24(const uint8_t* p) { return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2]; }
// Each byte is widened to unsigned first, because a top byte of 0x80 or more shifted by 24 as a
// plain int would run into the sign bit.
inline uint32_t ReadBE32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
// The high half comes first in the buffer and is widened before the shift; shifting a 32-bit value
// by 32 is undefined.
inline uint64_t ReadBE64(const uint8_t* p) { return (uint64_t(ReadBE32(p)) << 32) | ReadBE32(p + 4); }

inline uint16_t ReadLE16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t ReadLE32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint64_t ReadLE64(const uint8_t* p) { return uint64_t(ReadLE32(p)) | (uint64_t(ReadLE32(p + 4)) << 32); }

// The narrowing casts keep just the low eight bits, so no masking is needed.
inline void WriteBE16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v >> 8); p[1] = uint8_t(v); }
inline void WriteBE32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24); p[1] = uint8_t(v >> 16); p[2] = uint8_t(v >> 8); p[3] = uint8_t(v);
}
inline void WriteBE64(uint8_t* p, uint64_t v) { WriteBE32(p, uint32_t(v >> 32)); WriteBE32(p + 4, uint32_t(v)); }
inline void WriteLE16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
inline void WriteLE32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); p[3] = uint8_t(v >> 24);
}

// Appending forms, for building serialised atoms and chunks.
inline void AppendBE16(std::vector<uint8_t>& out, uint16_t v) { uint8_t b[2]; WriteBE16(b, v); out.insert(out.end(), b, b + 2); }
// Encodes into a local array and inserts it in one go. The insert may reallocate, so pointers into
// out do not survive the call.
inline void AppendBE32(std::vector<uint8_t>& out, uint32_t v) { uint8_t b[4]; WriteBE32(b, v); out.insert(out.end(), b, b + 4); }
inline void AppendBE64(std::vector<uint8_t>& out, uint64_t v) { uint8_t b[8]; WriteBE64(b, v); out.insert(out.end(), b, b + 8); }
inline void AppendLE16(std::vector<uint8_t>& out, uint16_t v) { uint8_t b[2]; WriteLE16(b, v); out.insert(out.end(), b, b + 2); }
inline void AppendLE32(std::vector<uint8_t>& out, uint32_t v) { uint8_t b[4]; WriteLE32(b, v); out.insert(out.end(), b, b + 4); }

// Four-character code as a big-endian 32-bit value: FourCC("moov").
constexpr uint32_t FourCC(const char (&s)[5]) {
  // The uint8_t cast comes first because char may be signed, and a character above 0x7F would
  // otherwise smear ones over the higher bytes. FourCC("moov") is 0x6D6F6F76, the value ReadBE32
  // gives for those four bytes in a file.
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
         uint32_t(uint8_t(s[3]));
}

}  // namespace qv
