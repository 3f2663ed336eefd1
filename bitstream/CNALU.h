// One length-prefixed NAL unit as it stands in QuickTime/MP4 media data:
// framing, header decoding and the acceptance rules that decide whether a
// plausible H.264 or H.265 NAL unit starts at a given byte.
//
// Parse works on a window of bytes the caller has already read (the scan reads
// the damaged file through a large buffer and hands over the bytes at the
// candidate position, normally 50, fewer near the end of the file). Nothing
// outside the window is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace qv {

class CSPS;
class CPPS;
class CVPS;
class SPS_265;
class PPS_265;
class CSliceHeader;
class SliceHeader_265;

class CNALU {
 public:
  CNALU();
  ~CNALU();
  CNALU(const CNALU&) = delete;
  CNALU& operator=(const CNALU&) = delete;

  // H.264 rules. window/windowLength: the bytes at the candidate position;
  // lengthSize: the NAL length-field size of the reference (1..4; anything else
  // rejects); sps/pps: the reference's parameter sets (slice headers are decoded
  // with them; an in-stream SPS must carry the reference's id).
  // Returns true when a NAL unit is accepted. Every call starts from a fresh
  // record, so one object can be reused for rejected candidates; after a
  // rejection no payload is kept.
  bool Parse(const uint8_t* window, size_t windowLength, int lengthSize, const CSPS* sps, const CPPS* pps);

  // H.265 rules, used when the reference has a VPS. A null vps (or sps/pps)
  // rejects every candidate.
  bool Parse(const uint8_t* window, size_t windowLength, int lengthSize, const SPS_265* sps, const PPS_265* pps,
             const CVPS* vps);

  int32_t forbidden_zero_bit = -1;
  int32_t nal_ref_idc = -1;             // H.264 only
  int32_t nal_unit_type = -1;
  int32_t nuh_layer_id = -1;            // H.265 only
  int32_t nuh_temporal_id_plus1 = -1;   // H.265 only
  // Length prefix value plus the prefix size (32-bit arithmetic): the number of
  // file bytes the unit occupies.
  uint32_t totalSize = 0;
  // H.265 only: "Slice", "SPS", "PPS", "VPS", "SEI", "AUD", "Unspecified", or
  // empty for the other accepted types.
  std::string kindName;
  // Slices only, -1 otherwise: H.264 frame_num and slice_type; firstUnit is
  // first_mb_in_slice (H.264) or first_slice_segment_in_pic_flag (H.265).
  int32_t frame_num = -1;
  int32_t slice_type = -1;
  int32_t firstUnit = -1;

  // Payload: at most one of these is set, by the unit's type.
  std::unique_ptr<CSliceHeader> sliceHeader;
  std::unique_ptr<SliceHeader_265> sliceHeader265;
  std::unique_ptr<CSPS> sps;
  std::unique_ptr<CPPS> pps;
  std::unique_ptr<SPS_265> sps265;
  std::unique_ptr<PPS_265> pps265;
  std::unique_ptr<CVPS> vps;

 private:
  void Reset();
  bool Frame(const uint8_t* window, size_t windowLength, int lengthSize, size_t headerBytes);
  bool Parse264(const uint8_t* window, size_t windowLength, int lengthSize, const CSPS* sps, const CPPS* pps);
  bool Parse265(const uint8_t* window, size_t windowLength, int lengthSize, const SPS_265* sps, const PPS_265* pps,
                const CVPS* vps);
};

// The shortest H.265 unit the parse accepts, length field included.
inline constexpr uint32_t kMinTotalSize265 = 7;

// Header bytes of the H.264 units a repair looks for: slices, SEI, parameter
// sets and delimiters, with the reference marks their kinds allow.
inline bool AcceptedHeader264(uint8_t b) {
  if (b >> 7) return false;
  const int ref = (b >> 5) & 3, type = b & 0x1F;
  switch (type) {
    case 1: return true;
    case 5: case 7: case 8: return ref != 0;
    case 6: case 9: return ref == 0;
    default: return false;
  }
}

// H.265 unit types a repair looks for: slices, parameter sets, delimiters,
// end of sequence, SEI and the unspecified types.
inline bool AcceptedType265(int t) {
  return t <= 9 || (t >= 16 && t <= 21) || (t >= 32 && t <= 36) || t == 39 || t == 40 || t >= 48;
}

// The tests of Parse on a unit's length and header bytes alone (`unit`
// holds the length prefix and the one or two header bytes after it): false
// when no unit of the kinds Parse accepts, short SEI or long, can begin
// there. A scan passes most positions with this test.
inline bool MayBeginUnit(const uint8_t* unit, int lengthSize, bool hevc) {
  uint32_t length = 0;
  for (int i = 0; i < lengthSize; ++i) length = (length << 8) | unit[i];
  const uint8_t* h = unit + lengthSize;
  if (!hevc) return length != 0 && AcceptedHeader264(h[0]);
  return uint64_t(length) + uint64_t(lengthSize) >= kMinTotalSize265 && (h[0] >> 7) == 0 &&
         AcceptedType265((h[0] >> 1) & 0x3F) && (h[1] & 7) != 0;
}

// SEI units beyond the size limit. The limit guards against false units
// among raw bytes, but encoders write longer SEI (x265 its version and
// settings, over 2 KB, before the first picture), and rejecting one breaks
// the chain of every picture up to the next key picture. Such a unit is taken
// only when its messages parse to its end, which the caller checks on the
// whole unit (the window holds only its head).
//
// The total size of the SEI unit whose header `window` holds, when the size
// limit is the only acceptance rule it fails; 0 otherwise. `layer` is the
// reference SPS's nuh_layer_id (H.265).
uint32_t LongSeiSize(const uint8_t* window, size_t windowLength, int lengthSize, bool hevc, int layer);
// Whether `rbsp` (the SEI unit's bytes after its NAL header, as stored) is
// one or more sei_message()s followed by the RBSP trailing bits, and
// nothing else.
bool SeiMessagesFill(const uint8_t* rbsp, size_t bytes);

}  // namespace qv
