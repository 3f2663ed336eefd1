/*
 * Turns one H.264 or H.265 SPS unit into a SequenceInfo and derives the frame rate from it. Both
 * readers check the header byte, strip the emulation prevention bytes and walk the bits in coded
 * order; elements that are not kept are still parsed, because their lengths decide where the next
 * one starts. Picture size, chroma format and bit depths are stored before the VUI is reached, so
 * a failure inside the VUI still gives a usable result whose timing is 0.
 */
#include "bitstream/SequenceInfo.h"

#include <algorithm>
#include <numeric>

#include "bitstream/ParseSteps.h"

namespace qv {

using namespace bits;

namespace {

// Larger pictures than this are taken for a misread.
constexpr uint32_t kMaxPictureSide = 16384;

// Divides both sides by their greatest common divisor: 60000/2002 has 2 in common and becomes
// 30000/1001. A zero on either side gives {0, 0}, which FrameRate takes as "no timing".
void SetFraction(uint64_t num, uint64_t den, uint64_t& outNum, uint64_t& outDen) {
  if (num == 0 || den == 0) {
    outNum = outDen = 0;
    return;
  }
  const uint64_t g = std::gcd(num, den);
  outNum = num / g;
  outDen = den / g;
}

// The VUI elements before the timing that both codings share.
bool SkipVuiHead(BitReader& br) {
  int32_t flag = 0, idc = 0;
  if (!U(br, 1, flag)) return false;
  if (flag == 1) {
    if (!U(br, 8, idc)) return false;
    // aspect_ratio_idc 255 means the ratio is written out as two 16-bit numbers; the other values
    // stand for themselves.
    if (idc == 255 && !SkipU(br, 32)) return false;
  }
  if (!U(br, 1, flag)) return false;
  if (flag == 1 && !SkipU(br, 1)) return false;
  if (!U(br, 1, flag)) return false;
  if (flag == 1) {
    int32_t colour = 0;
    // Three bits of video format and the full-range flag, then the flag for three 8-bit colour
    // codes (24 bits).
    if (!SkipU(br, 4) || !U(br, 1, colour)) return false;
    if (colour == 1 && !SkipU(br, 24)) return false;
  }
  if (!U(br, 1, flag)) return false;
  if (flag == 1 && (!SkipUe(br) || !SkipUe(br))) return false;
  return true;
}

// timing_info_present_flag and, when set, the tick and the time scale.
void ReadTiming(BitReader& br, SequenceInfo& out) {
  // Both values are stored together or not at all, so numUnitsInTick and timeScale are either both
  // 0 or both usable. They are read as unsigned because a 32-bit element may have its top bit set.
  int32_t present = 0;
  if (!U(br, 1, present) || present != 1) return;
  const uint32_t units = br.ReadBits(32);
  const uint32_t scale = br.ReadBits(32);
  if (br.overrun() || units == 0 || scale == 0) return;
  out.numUnitsInTick = units;
  out.timeScale = scale;
}

// The deltas have to be decoded, not just counted: once next becomes 0 the list sends no more of
// them and the remaining entries repeat last. A first delta of -8 gives (8 - 8 + 256) % 256 = 0,
// so a list of 16 then takes up a single code. Adding 256 keeps the remainder from going negative.
bool SkipAvcScalingList(BitReader& br, int size) {
  int32_t last = 8, next = 8;
  for (int j = 0; j < size; ++j) {
    if (next != 0) {
      int32_t delta = 0;
      if (!Se(br, delta)) return false;
      if (delta < -128 || delta > 127) return false;
      next = (last + delta + 256) % 256;
    }
    last = next == 0 ? last : next;
  }
  return true;
}

bool SkipHevcScalingListData(BitReader& br) {
  for (int sizeId = 0; sizeId < 4; ++sizeId) {
    // The largest size has two matrices, ids 0 and 3; the other sizes have six.
    for (int matrixId = 0; matrixId < 6; matrixId += sizeId == 3 ? 3 : 1) {
      int32_t predMode = 0;
      if (!U(br, 1, predMode)) return false;
      // With predMode 0 the list is copied from another one, and a single ue saying which is all
      // that is sent.
      if (predMode == 0) {
        if (!SkipUe(br)) return false;
        continue;
      }
      // 16 coefficients for sizeId 0 and 64 for the rest. From sizeId 2 on, a separate DC value
      // comes before them.
      const int coefNum = std::min(64, 1 << (4 + (sizeId << 1)));
      if (sizeId > 1 && !SkipSe(br)) return false;
      for (int i = 0; i < coefNum; ++i)
        if (!SkipSe(br)) return false;
    }
  }
  return true;
}

// st_ref_pic_set(idx) of an SPS; `deltaPocs` holds NumDeltaPocs of the sets
// before it and receives this one's.
bool SkipShortTermRefPicSet(BitReader& br, int idx, std::vector<int>& deltaPocs) {
  // The first set has no earlier one to predict from, so its flag is not sent and stays 0.
  int32_t interPrediction = 0;
  if (idx != 0 && !U(br, 1, interPrediction)) return false;
  if (interPrediction == 1) {
    // In an SPS delta_idx_minus1 is not sent: the set before this one.
    if (!SkipU(br, 1) || !SkipUe(br)) return false;
    // Needs the counts of all sets before idx, so the caller must go through the sets in order
    // from 0. The loop below runs once more than the reference set has deltas: a reference with 3
    // sends 4 entries, and if one of them has both flags 0, this set ends up with 3.
    const int ref = deltaPocs[size_t(idx - 1)];
    int count = 0;
    for (int j = 0; j <= ref; ++j) {
      // useDelta starts at 1 because it is sent just for entries whose used flag is 0; when absent
      // it counts as 1.
      int32_t used = 0, useDelta = 1;
      if (!U(br, 1, used)) return false;
      if (used == 0 && !U(br, 1, useDelta)) return false;
      if (used == 1 || useDelta == 1) ++count;
    }
    deltaPocs.push_back(count);
    return true;
  }
  int32_t negative = 0, positive = 0;
  if (!UeCapped(br, negative) || !UeCapped(br, positive)) return false;
  // Checked before the sum, so the loop below runs at most 32 times.
  if (negative > 16 || positive > 16) return false;
  for (int32_t i = 0; i < negative + positive; ++i)
    if (!SkipUe(br) || !SkipU(br, 1)) return false;
  deltaPocs.push_back(int(negative + positive));
  return true;
}

// Takes signed 64-bit values so that cropping larger than the picture shows up as a negative size
// and is refused instead of wrapping. The upper limit also makes the later casts to uint32_t
// exact.
bool SizeIsPlausible(int64_t w, int64_t h) {
  return w > 0 && h > 0 && w <= kMaxPictureSide && h <= kMaxPictureSide;
}

}  // namespace

double SequenceInfo::FrameRate() const {
  uint64_t num = 0, den = 0;
  FrameRateFraction(num, den);
  return den == 0 ? 0.0 : double(num) / double(den);
}

void SequenceInfo::FrameRateFraction(uint64_t& num, uint64_t& den) const {
  // An H.264 tick is one field, hence the doubled denominator: time scale 50 with 1 unit gives
  // 50/2 = 25 pictures per second. Widening to 64 bits first keeps the doubling from overflowing.
  SetFraction(timeScale, uint64_t(numUnitsInTick) * (hevc ? 1 : 2), num, den);
}

std::vector<uint8_t> UnescapeRbsp(const uint8_t* nal, size_t length) {
  std::vector<uint8_t> out;
  if (!nal) return out;
  out.reserve(length);
  int zeros = 0;
  for (size_t i = 0; i < length; ++i) {
    const uint8_t b = nal[i];
    // The zero count restarts after a dropped byte, so 00 00 03 00 00 03 01 becomes 00 00 00 00
    // 01. The byte after the 03 is not examined.
    if (zeros >= 2 && b == 3) {
      zeros = 0;
      continue;
    }
    zeros = b == 0 ? zeros + 1 : 0;
    out.push_back(b);
  }
  return out;
}

bool ReadAvcSequenceInfo(const uint8_t* nal, size_t length, SequenceInfo& out) {
  // The result is reset first and filled after the last check that can fail, so a false return
  // leaves the defaults.
  out = SequenceInfo{};
  if (!nal || length < 5 || (nal[0] & 0x1F) != 7 || (nal[0] & 0x80) != 0) return false;
  const std::vector<uint8_t> rbsp = UnescapeRbsp(nal, length);
  BitReader br(rbsp.data(), rbsp.size());
  const int profile = rbsp[1];
  // Bytes 0 to 3 are the header, profile, constraint flags and level; the first variable-length
  // code starts at byte 4.
  br.SetPosition(4, 0);
  // These starting values are the ones that hold when the profile sends no such elements: 4:2:0
  // and 8 bits.
  int32_t id = 0, chroma = 1, separate = 0, depthLuma = 0, depthChroma = 0, scaling = 0;
  if (!UeCapped(br, id) || id > 31) return false;
  switch (profile) {
    // The profiles whose SPS carries chroma format, bit depths and scaling lists. A profile
    // missing here would have those bits read as the elements after the switch.
    case 100: case 110: case 122: case 244: case 44: case 83: case 86: case 118: case 128: case 138: case 139:
    case 134: case 135:
      if (!UeCapped(br, chroma) || chroma > 3) return false;
      if (chroma == 3 && !U(br, 1, separate)) return false;
      if (!UeCapped(br, depthLuma) || !UeCapped(br, depthChroma) || depthLuma > 6 || depthChroma > 6) return false;
      if (!SkipU(br, 1) || !U(br, 1, scaling)) return false;
      if (scaling == 1) {
        // Six 4x4 lists come first, then the 8x8 ones: two of them, or six for 4:4:4.
        for (int i = 0; i < (chroma != 3 ? 8 : 12); ++i) {
          int32_t present = 0;
          if (!U(br, 1, present)) return false;
          if (present == 1 && !SkipAvcScalingList(br, i < 6 ? 16 : 64)) return false;
        }
      }
      break;
    default:
      break;
  }
  int32_t log2MaxFrameNum = 0, pocType = 0;
  // The order count type decides what follows: one code for type 0, a flag, two offsets and a
  // counted list for type 1, nothing for type 2.
  if (!UeCapped(br, log2MaxFrameNum) || log2MaxFrameNum > 12 || !UeCapped(br, pocType) || pocType > 2) return false;
  if (pocType == 0 && !SkipUe(br)) return false;
  if (pocType == 1) {
    int32_t cycle = 0;
    if (!SkipU(br, 1) || !SkipSe(br) || !SkipSe(br) || !UeCapped(br, cycle) || cycle > 255) return false;
    for (int32_t i = 0; i < cycle; ++i)
      if (!SkipSe(br)) return false;
  }
  int32_t widthMbs = 0, heightUnits = 0, frameMbsOnly = 0, cropping = 0;
  if (!SkipUe(br) || !SkipU(br, 1) || !UeCapped(br, widthMbs) || !UeCapped(br, heightUnits) ||
      !U(br, 1, frameMbsOnly))
    return false;
  if (frameMbsOnly == 0 && !SkipU(br, 1)) return false;
  if (!SkipU(br, 1) || !U(br, 1, cropping)) return false;
  int32_t cropLeft = 0, cropRight = 0, cropTop = 0, cropBottom = 0;
  if (cropping == 1 && (!UeCapped(br, cropLeft) || !UeCapped(br, cropRight) || !UeCapped(br, cropTop) ||
                        !UeCapped(br, cropBottom)))
    return false;
  // Crop offsets count chroma units, doubled vertically when fields may be coded. For 4:2:0 frames
  // with heightUnits 67 and cropBottom 4, the height is 68 * 16 - 2 * 4 = 1080. With frameMbsOnly
  // 0, heightUnits 33 and cropBottom 2 it is 2 * 34 * 16 - 4 * 2 = 1080 as well.
  const int arrayType = separate == 1 ? 0 : chroma;
  const int64_t cropX = arrayType == 0 ? 1 : (arrayType == 3 ? 1 : 2);
  const int64_t cropY = (arrayType == 0 ? 1 : (arrayType == 1 ? 2 : 1)) * (2 - frameMbsOnly);
  const int64_t w = (int64_t(widthMbs) + 1) * 16 - cropX * (int64_t(cropLeft) + cropRight);
  const int64_t h = (2 - int64_t(frameMbsOnly)) * (int64_t(heightUnits) + 1) * 16 - cropY * (int64_t(cropTop) + cropBottom);
  if (!SizeIsPlausible(w, h)) return false;
  out.width = uint32_t(w);
  out.height = uint32_t(h);
  out.chromaFormat = chroma;
  out.bitDepthLuma = depthLuma + 8;
  out.bitDepthChroma = depthChroma + 8;
  int32_t vui = 0;
  // A VUI that is absent or cut short does not fail the call; the timing just stays 0.
  if (U(br, 1, vui) && vui == 1 && SkipVuiHead(br)) ReadTiming(br, out);
  return true;
}

bool ReadHevcSequenceInfo(const uint8_t* nal, size_t length, SequenceInfo& out) {
  out = SequenceInfo{};
  out.hevc = true;
  if (!nal || length < 16 || ((nal[0] >> 1) & 0x3F) != 33 || (nal[0] & 0x80) != 0) return false;
  const std::vector<uint8_t> rbsp = UnescapeRbsp(nal, length);
  // Checked again because removing bytes can leave fewer than the fixed offsets below need.
  if (rbsp.size() < 16) return false;
  BitReader br(rbsp.data(), rbsp.size());
  br.SetPosition(2, 0);
  int32_t maxSubLayersMinus1 = 0, nesting = 0;
  if (!SkipU(br, 4) || !U(br, 3, maxSubLayersMinus1) || !U(br, 1, nesting) || maxSubLayersMinus1 > 6) return false;
  std::copy(rbsp.begin() + 3, rbsp.begin() + 15, out.generalProfile);
  br.SetPosition(15, 0);
  // The flags of all sub-layers come before any sub-layer data, so they are kept until the second
  // loop.
  std::vector<int32_t> profilePresent(size_t(maxSubLayersMinus1), 0), levelPresent(size_t(maxSubLayersMinus1), 0);
  for (int32_t i = 0; i < maxSubLayersMinus1; ++i)
    if (!U(br, 1, profilePresent[size_t(i)]) || !U(br, 1, levelPresent[size_t(i)])) return false;
  // When there are sub-layers, the flag pairs are padded to eight: with maxSubLayersMinus1 2, two
  // pairs are read and six skipped.
  if (maxSubLayersMinus1 > 0)
    for (int32_t i = maxSubLayersMinus1; i < 8; ++i)
      if (!SkipU(br, 2)) return false;
  for (int32_t i = 0; i < maxSubLayersMinus1; ++i) {
    // A sub-layer profile takes 88 bits, skipped in three steps, and its level 8.
    if (profilePresent[size_t(i)] == 1 && (!SkipU(br, 32) || !SkipU(br, 32) || !SkipU(br, 24))) return false;
    if (levelPresent[size_t(i)] == 1 && !SkipU(br, 8)) return false;
  }
  int32_t id = 0, chroma = 0, width = 0, height = 0, window = 0;
  if (!UeCapped(br, id) || id > 15 || !UeCapped(br, chroma) || chroma > 3) return false;
  if (chroma == 3 && !SkipU(br, 1)) return false;
  if (!UeCapped(br, width) || !UeCapped(br, height) || !U(br, 1, window)) return false;
  int32_t left = 0, right = 0, top = 0, bottom = 0;
  if (window == 1 && (!UeCapped(br, left) || !UeCapped(br, right) || !UeCapped(br, top) || !UeCapped(br, bottom)))
    return false;
  // Window offsets count chroma samples: a 4:2:0 height of 1088 with bottom 4 gives 1088 - 2 * 4 =
  // 1080. 4:2:2 halves just the width.
  const int64_t subWidth = (chroma == 1 || chroma == 2) ? 2 : 1;
  const int64_t subHeight = chroma == 1 ? 2 : 1;
  const int64_t w = int64_t(width) - subWidth * (int64_t(left) + right);
  const int64_t h = int64_t(height) - subHeight * (int64_t(top) + bottom);
  if (!SizeIsPlausible(w, h)) return false;
  int32_t depthLuma = 0, depthChroma = 0, log2PocLsb = 0, orderingPresent = 0;
  // The last check that rejects the unit. It comes before the size is stored, so a false return
  // leaves width and height 0.
  if (!UeCapped(br, depthLuma) || !UeCapped(br, depthChroma) || depthLuma > 8 || depthChroma > 8) return false;
  out.width = uint32_t(w);
  out.height = uint32_t(h);
  out.chromaFormat = chroma;
  out.bitDepthLuma = depthLuma + 8;
  out.bitDepthChroma = depthChroma + 8;
  out.subLayers = maxSubLayersMinus1 + 1;
  out.temporalIdNesting = nesting == 1;

  // What follows only leads to the VUI timing: a unit that ends early, or
  // holds what cannot be, simply has none.
  if (!UeCapped(br, log2PocLsb) || log2PocLsb > 12 || !U(br, 1, orderingPresent)) return true;
  // Without per-layer ordering info one triple is sent, for the highest sub-layer; otherwise there
  // is one for each.
  for (int32_t i = orderingPresent == 1 ? 0 : maxSubLayersMinus1; i <= maxSubLayersMinus1; ++i)
    if (!SkipUe(br) || !SkipUe(br) || !SkipUe(br)) return true;
  // Four block size codes and two transform depths.
  for (int i = 0; i < 6; ++i)
    if (!SkipUe(br)) return true;
  int32_t flag = 0;
  if (!U(br, 1, flag)) return true;  // scaling_list_enabled_flag
  if (flag == 1) {
    int32_t data = 0;
    if (!U(br, 1, data) || (data == 1 && !SkipHevcScalingListData(br))) return true;
  }
  if (!SkipU(br, 2) || !U(br, 1, flag)) return true;  // amp, sao, pcm
  if (flag == 1 && (!SkipU(br, 8) || !SkipUe(br) || !SkipUe(br) || !SkipU(br, 1))) return true;
  int32_t sets = 0;
  if (!UeCapped(br, sets) || sets > 64) return true;
  std::vector<int> deltaPocs;
  for (int32_t i = 0; i < sets; ++i)
    if (!SkipShortTermRefPicSet(br, int(i), deltaPocs)) return true;
  if (!U(br, 1, flag)) return true;  // long_term_ref_pics_present_flag
  if (flag == 1) {
    int32_t count = 0;
    if (!UeCapped(br, count) || count > 32) return true;
    // These order counts have a fixed width set by log2PocLsb, which is why that value was kept
    // and checked above.
    for (int32_t i = 0; i < count; ++i)
      if (!SkipU(br, log2PocLsb + 4) || !SkipU(br, 1)) return true;
  }
  int32_t vui = 0;
  if (!SkipU(br, 2) || !U(br, 1, vui) || vui != 1) return true;
  if (!SkipVuiHead(br)) return true;
  int32_t display = 0;
  // Three flags that H.264 does not have here, then the default display window with its four
  // offsets, stand before the timing.
  if (!SkipU(br, 3) || !U(br, 1, display)) return true;
  if (display == 1 && (!SkipUe(br) || !SkipUe(br) || !SkipUe(br) || !SkipUe(br))) return true;
  ReadTiming(br, out);
  return true;
}

}  // namespace qv
