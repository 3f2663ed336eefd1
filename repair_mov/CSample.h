// One sample found in the damaged file: a picture (with the parameter sets and
// SEI that precede it), an AAC frame or a stretch of PCM audio.
#pragma once

#include <cstdint>
#include <string>

namespace qv {

class CSample {
 public:
  enum class Kind : uint8_t { AVC1, HVC1, AAC, SOWT };

  CSample() = default;
  CSample(Kind k, uint64_t off, uint32_t sz) : offset(off), size(sz), kind(k) {}

  // "AVC1", "HVC1", "AAC" or "SOWT" (the last for sowt and twos PCM alike).
  const char* KindName() const;
  bool IsVideo() const { return kind == Kind::AVC1 || kind == Kind::HVC1; }

  // The offset of PCM silence the repair adds for sound that was destroyed:
  // the sample's bytes are zeros, not a copy.
  static constexpr uint64_t kSilence = UINT64_MAX;

  uint64_t offset = 0;  // of the sample's first byte in the damaged file
  uint32_t size = 0;    // bytes (a sample-size table entry has 32 bits)
  Kind kind = Kind::AVC1;
  // Video: nal_unit_type of the sample's first NAL unit, and whether the
  // sample's picture is a key frame (H.264 IDR, H.265 IRAP). The samples of a
  // long recording number in the millions, so a sample keeps these two values
  // rather than its parsed NAL unit (and the record fits in 16 bytes).
  int8_t firstNalType = -1;
  bool sync = false;
};
static_assert(sizeof(CSample) == 16);

inline const char* CSample::KindName() const {
  switch (kind) {
    case Kind::AVC1: return "AVC1";
    case Kind::HVC1: return "HVC1";
    case Kind::AAC: return "AAC";
    case Kind::SOWT: return "SOWT";
  }
  return "";
}

}  // namespace qv
