#include "bitstream/CNALU.h"

#include <algorithm>
#include <new>
#include <vector>

#include "bitstream/CPPS.h"
#include "bitstream/CSPS.h"
#include "bitstream/CSliceHeader.h"
#include "bitstream/CVPS.h"
#include "bitstream/PPS_265.h"
#include "bitstream/SPS_265.h"
#include "bitstream/SliceHeader_265.h"

namespace qv {

namespace {

// Largest total size of a non-slice H.264 unit and of H.265 parameter sets,
// delimiters and SEI; H.265 unspecified types may be a little larger.
constexpr uint32_t kMaxNonSliceSize = 800;
constexpr uint32_t kMaxUnspecifiedSize265 = 1000;

}  // namespace

CNALU::CNALU() = default;
CNALU::~CNALU() = default;

void CNALU::Reset() {
  forbidden_zero_bit = nal_ref_idc = nal_unit_type = nuh_layer_id = nuh_temporal_id_plus1 = -1;
  totalSize = 0;
  kindName.clear();
  frame_num = slice_type = firstUnit = -1;
  sliceHeader.reset();
  sliceHeader265.reset();
  sps.reset();
  pps.reset();
  sps265.reset();
  pps265.reset();
  vps.reset();
}

// Length prefix and total size; the header bytes must lie inside the window.
bool CNALU::Frame(const uint8_t* window, size_t windowLength, int lengthSize, size_t headerBytes) {
  if (!window || lengthSize < 1 || lengthSize > 4 || windowLength < size_t(lengthSize) + headerBytes) return false;
  uint32_t length = 0;
  for (int i = 0; i < lengthSize; ++i) length = (length << 8) | window[i];
  totalSize = length + uint32_t(lengthSize);
  return true;
}

bool CNALU::Parse(const uint8_t* window, size_t windowLength, int lengthSize, const CSPS* refSps,
                  const CPPS* refPps) {
  Reset();
  bool accepted = false;
  try {
    accepted = Parse264(window, windowLength, lengthSize, refSps, refPps);
  } catch (...) {
    accepted = false;
  }
  if (!accepted) Reset();
  return accepted;
}

bool CNALU::Parse(const uint8_t* window, size_t windowLength, int lengthSize, const SPS_265* refSps,
                  const PPS_265* refPps, const CVPS* refVps) {
  Reset();
  bool accepted = false;
  try {
    accepted = Parse265(window, windowLength, lengthSize, refSps, refPps, refVps);
  } catch (...) {
    accepted = false;
  }
  if (!accepted) Reset();
  return accepted;
}

bool CNALU::Parse264(const uint8_t* window, size_t windowLength, int lengthSize, const CSPS* refSps,
                     const CPPS* refPps) {
  if (!Frame(window, windowLength, lengthSize, 1)) return false;
  const uint8_t b = window[lengthSize];
  forbidden_zero_bit = b >> 7;
  nal_ref_idc = (b >> 5) & 3;
  nal_unit_type = b & 0x1F;
  if (!AcceptedHeader264(b)) return false;
  if (nal_unit_type >= 6 && totalSize > kMaxNonSliceSize) return false;
  if (totalSize == 0) return false;
  // A length of 0 leaves no room for the header byte: what was read as one is
  // the first byte of whatever follows (four zero bytes in PCM audio, then a
  // small sample value, look like a slice that way).
  const uint32_t length = totalSize - uint32_t(lengthSize);
  if (length == 0) return false;

  const uint8_t* unit = window + lengthSize;
  const size_t unitBytes = windowLength - size_t(lengthSize);
  switch (nal_unit_type) {
    case 1:
    case 5: {
      if (!refSps || !refPps) return false;
      // The slice header lies inside the unit: bytes past its end belong to
      // the next unit and cannot complete it.
      const size_t headerBytes = std::min<size_t>(unitBytes, length) - 1;
      sliceHeader = CSliceHeader::Parse(unit + 1, headerBytes, nal_unit_type, nal_ref_idc, *refSps, *refPps);
      if (!sliceHeader) return false;
      slice_type = sliceHeader->slice_type;
      firstUnit = sliceHeader->first_mb_in_slice;
      frame_num = sliceHeader->frame_num;
      return true;
    }
    case 7: {
      if (!refSps) return false;
      sps = std::make_unique<CSPS>(unit, unitBytes);
      return sps->seq_parameter_set_id == refSps->seq_parameter_set_id;
    }
    case 8:
      pps = std::make_unique<CPPS>(unit, unitBytes);
      return true;
    default:  // 6 SEI, 9 access unit delimiter
      return true;
  }
}

bool CNALU::Parse265(const uint8_t* window, size_t windowLength, int lengthSize, const SPS_265* refSps,
                     const PPS_265* refPps, const CVPS* refVps) {
  if (!refVps || !refSps || !refPps) return false;
  if (!Frame(window, windowLength, lengthSize, 2)) return false;
  const uint8_t* unit = window + lengthSize;
  ReadNalHeader265(unit, 2, forbidden_zero_bit, nal_unit_type, nuh_layer_id, nuh_temporal_id_plus1);
  if (forbidden_zero_bit == 1 || nuh_temporal_id_plus1 == 0 || nuh_layer_id != refSps->nuh_layer_id) return false;
  const int t = nal_unit_type;
  if (!AcceptedType265(t)) return false;
  if (((t >= 32 && t <= 36) || t == 39 || t == 40) && totalSize > kMaxNonSliceSize) return false;
  if (t >= 48 && totalSize > kMaxUnspecifiedSize265) return false;
  if (totalSize < kMinTotalSize265) return false;

  const size_t unitBytes = windowLength - size_t(lengthSize);
  if (t <= 21) {
    sliceHeader265 =
        SliceHeader_265::Parse(unit + 2, unitBytes - 2, nal_unit_type, nuh_temporal_id_plus1 - 1, *refSps, *refPps);
    if (!sliceHeader265) return false;
    firstUnit = sliceHeader265->first_slice_segment_in_pic_flag;
    kindName = "Slice";
    return true;
  }
  switch (t) {
    case 33:
      // The SPS is handed two bytes fewer than the window holds after the
      // prefix; the size search stops there.
      sps265 = std::make_unique<SPS_265>();
      if (!sps265->Parse(unit, unitBytes - 2, refSps->pic_width_in_luma_samples, refSps->pic_height_in_luma_samples))
        return false;
      if (sps265->sps_seq_parameter_set_id != refSps->sps_seq_parameter_set_id) return false;
      kindName = "SPS";
      return true;
    case 34:
      pps265 = std::make_unique<PPS_265>();
      pps265->Parse(unit, unitBytes, refSps);
      kindName = "PPS";
      return true;
    case 32:
      vps = std::make_unique<CVPS>();
      vps->Parse(unit, unitBytes);
      kindName = "VPS";
      return true;
    case 35:
      kindName = "AUD";
      return true;
    case 39:
    case 40:
      kindName = "SEI";
      return true;
    default:
      if (t >= 48 && t <= 62) kindName = "Unspecified";
      return true;  // 36 end of sequence and 63: no kind name
  }
}

uint32_t LongSeiSize(const uint8_t* window, size_t windowLength, int lengthSize, bool hevc, int layer) {
  const size_t headerBytes = hevc ? 2 : 1;
  if (!window || lengthSize < 1 || lengthSize > 4 || windowLength < size_t(lengthSize) + headerBytes) return 0;
  uint32_t length = 0;
  for (int i = 0; i < lengthSize; ++i) length = (length << 8) | window[i];
  const uint64_t total = uint64_t(length) + uint64_t(lengthSize);
  if (total <= kMaxNonSliceSize || total > UINT32_MAX) return 0;
  const uint8_t* h = window + lengthSize;
  if (hevc) {
    int forbidden = -1, type = -1, unitLayer = -1, temporalIdPlus1 = -1;
    ReadNalHeader265(h, 2, forbidden, type, unitLayer, temporalIdPlus1);
    if (forbidden != 0 || temporalIdPlus1 == 0 || unitLayer != layer || (type != 39 && type != 40)) return 0;
  } else if (h[0] != 6) {  // forbidden bit 0, nal_ref_idc 0, type 6
    return 0;
  }
  return uint32_t(total);
}

bool SeiMessagesFill(const uint8_t* rbsp, size_t bytes) {
  // The stored bytes carry emulation-prevention bytes (00 00 03); payload
  // sizes count the bytes without them.
  std::vector<uint8_t> b;
  b.reserve(bytes);
  int zeros = 0;
  for (size_t i = 0; i < bytes; ++i) {
    if (zeros >= 2 && rbsp[i] == 3) {
      zeros = 0;
      continue;
    }
    zeros = rbsp[i] == 0 ? zeros + 1 : 0;
    b.push_back(rbsp[i]);
  }
  size_t p = 0, messages = 0;
  auto value = [&](uint64_t& v) {  // payloadType or payloadSize: ff bytes, then the last one
    v = 0;
    while (p < b.size() && b[p] == 0xFF) v += b[p++];
    if (p == b.size()) return false;
    v += b[p++];
    return true;
  };
  // The last byte holds the stop bit, as the only bit set.
  while (p + 1 < b.size()) {
    uint64_t type = 0, size = 0;
    if (!value(type) || !value(size) || size > b.size() - p) return false;
    p += size_t(size);
    ++messages;
  }
  return messages > 0 && p + 1 == b.size() && b[p] == 0x80;
}

}  // namespace qv
