#include "bitstream/FrameBoundary.h"

#include <algorithm>
#include <numeric>

namespace qv {

bool IsPictureUnit(bool hevc, int type) {
  if (hevc) return type >= 0 && type <= 31;
  return type >= 1 && type <= 5;
}

bool IsKeyPictureUnit(bool hevc, int type) {
  if (hevc) return type >= 16 && type <= 23;
  return type == 5;
}

bool IsSuffixUnit(bool hevc, int type) {
  if (!hevc) return type == 10 || type == 11 || type == 12;
  return type == 36 || type == 37 || type == 38 || type == 40 || (type >= 45 && type <= 47) ||
         (type >= 56 && type <= 63);
}

void CFrameBoundary::Reset() {
  hasCurrent_ = false;
  currentHasPicture_ = false;
  lastSlice_ = NalUnitFacts{};
}

bool CFrameBoundary::NewPicture(const NalUnitFacts& prev, const NalUnitFacts& u) const {
  if (hevc_) return u.firstSliceInPic == 1;
  // The first slice of a new primary picture: a slice never goes back to an
  // earlier macroblock within its picture, and the values that must be equal
  // in all slices of one picture differ.
  if (u.firstMb <= prev.firstMb) return true;
  if (!u.orderRead || !prev.orderRead) return false;
  if (u.frameNum != prev.frameNum || u.ppsId != prev.ppsId) return true;
  if (u.fieldPic != prev.fieldPic || u.bottomField != prev.bottomField) return true;
  if ((u.refIdc == 0) != (prev.refIdc == 0)) return true;
  if ((u.type == 5) != (prev.type == 5)) return true;
  if (u.type == 5 && u.idrPicId != prev.idrPicId) return true;
  if (pocType_ == 0 && (u.pocLsb != prev.pocLsb || u.deltaPocBottom != prev.deltaPocBottom)) return true;
  if (pocType_ == 1 &&
      (u.deltaPicOrderCnt[0] != prev.deltaPicOrderCnt[0] || u.deltaPicOrderCnt[1] != prev.deltaPicOrderCnt[1]))
    return true;
  return false;
}

bool CFrameBoundary::StartsNewSample(const NalUnitFacts& u) {
  const bool picture = IsPictureUnit(hevc_, u.type);
  if (!hasCurrent_) {
    hasCurrent_ = true;
    currentHasPicture_ = picture;
    if (picture) lastSlice_ = u;
    return true;
  }
  if (!picture) {
    if (IsSuffixUnit(hevc_, u.type)) return false;
    // A prefix unit: opens the next picture's sample unless that sample has
    // not reached its picture yet.
    if (currentHasPicture_) {
      currentHasPicture_ = false;
      return true;
    }
    return false;
  }
  if (!currentHasPicture_) {
    currentHasPicture_ = true;
    lastSlice_ = u;
    return false;
  }
  const bool starts = NewPicture(lastSlice_, u);
  lastSlice_ = u;
  return starts;
}

CPictureOrder CPictureOrder::ForHevc(int log2MaxPocLsb) {
  CPictureOrder o;
  o.hevc_ = true;
  o.log2MaxPocLsb_ = std::clamp(log2MaxPocLsb, 4, 16);
  return o;
}

CPictureOrder CPictureOrder::ForAvc(const AvcOrderParams& params) {
  CPictureOrder o;
  o.hevc_ = false;
  o.avc_ = params;
  o.avc_.log2MaxPocLsb = std::clamp(params.log2MaxPocLsb, 4, 16);
  o.avc_.log2MaxFrameNum = std::clamp(params.log2MaxFrameNum, 4, 16);
  o.log2MaxPocLsb_ = o.avc_.log2MaxPocLsb;
  int64_t sum = 0;
  for (int32_t v : o.avc_.offsetForRefFrame) o.refFrameSums_.push_back(sum += v);
  return o;
}

PictureOrderEntry CPictureOrder::Next(const NalUnitFacts& u) {
  PictureOrderEntry e;
  if (hevc_) {
    const int64_t maxLsb = int64_t(1) << log2MaxPocLsb_;
    const bool irap = u.type >= 16 && u.type <= 23;
    const bool idr = u.type == 19 || u.type == 20;
    const bool bla = u.type >= 16 && u.type <= 18;
    const bool noRaslOutput = irap && (idr || bla || first_ || discontinuity_);
    const int64_t lsb = idr ? 0 : (u.orderRead ? (u.pocLsb & (maxLsb - 1)) : 0);
    int64_t msb;
    if (noRaslOutput) {
      if (!first_) ++period_;
      msb = 0;
    } else if (lsb < prevPocLsb_ && prevPocLsb_ - lsb >= maxLsb / 2) {
      msb = prevPocMsb_ + maxLsb;
    } else if (lsb > prevPocLsb_ && lsb - prevPocLsb_ > maxLsb / 2) {
      msb = prevPocMsb_ - maxLsb;
    } else {
      msb = prevPocMsb_;
    }
    if (irap) discontinuity_ = false;
    first_ = false;
    e.period = period_;
    e.poc = msb + lsb;
    // prevTid0Pic: temporal layer 0, not RADL/RASL, not a sub-layer
    // non-reference picture.
    const bool radlRasl = u.type >= 6 && u.type <= 9;
    const bool subLayerNonRef = u.type <= 14 && (u.type % 2) == 0;
    if (u.temporalId == 0 && !radlRasl && !subLayerNonRef) {
      prevPocLsb_ = e.poc & (maxLsb - 1);
      prevPocMsb_ = e.poc - prevPocLsb_;
    }
    return e;
  }

  const bool idr = u.type == 5;
  if (idr && !first_) ++period_;
  first_ = false;
  e.period = period_;
  if (avc_.pocType == 0) {
    const int64_t maxLsb = int64_t(1) << avc_.log2MaxPocLsb;
    if (idr) {
      prevPocMsb_ = 0;
      prevPocLsb_ = 0;
    }
    const int64_t lsb = u.orderRead ? (u.pocLsb & (maxLsb - 1)) : 0;
    int64_t msb;
    if (lsb < prevPocLsb_ && prevPocLsb_ - lsb >= maxLsb / 2)
      msb = prevPocMsb_ + maxLsb;
    else if (lsb > prevPocLsb_ && lsb - prevPocLsb_ > maxLsb / 2)
      msb = prevPocMsb_ - maxLsb;
    else
      msb = prevPocMsb_;
    const int64_t top = msb + lsb;
    const int64_t bottom = top + (u.fieldPic == 0 ? u.deltaPocBottom : 0);
    // A field picture carries its own field's count in pic_order_cnt_lsb.
    e.poc = u.fieldPic == 1 ? top : std::min(top, bottom);
    if (u.refIdc != 0) {
      prevPocMsb_ = msb;
      prevPocLsb_ = lsb;
    }
    return e;
  }
  // Types 1 and 2 count frame_num on across its wraps since the last IDR
  // picture (FrameNumOffset).
  const int64_t maxFrameNum = int64_t(1) << avc_.log2MaxFrameNum;
  const int64_t frameNum = u.orderRead ? (u.frameNum & (maxFrameNum - 1)) : 0;
  const int64_t offset =
      idr ? 0 : (prevFrameNum_ > frameNum ? prevFrameNumOffset_ + maxFrameNum : prevFrameNumOffset_);
  prevFrameNumOffset_ = offset;
  prevFrameNum_ = frameNum;
  if (avc_.pocType == 2) {
    const int64_t abs = offset + frameNum;
    e.poc = u.refIdc == 0 ? 2 * abs - 1 : 2 * abs;
    return e;
  }
  if (avc_.pocType == 1) {
    // The frame's place among the reference frames since the last reset,
    // counted from 1; a non-reference picture takes the place of the
    // reference frame before it.
    const int64_t cycle = int64_t(refFrameSums_.size());
    int64_t abs = cycle != 0 ? offset + frameNum : 0;
    if (u.refIdc == 0 && abs > 0) --abs;
    int64_t expected = 0;
    if (abs > 0) {
      // Whole cycles times the change per cycle, plus the offsets of the
      // frames into the current cycle. Kept within +-2^62 so that what an
      // absurd stream adds below cannot overflow.
      const __int128 whole = __int128((abs - 1) / cycle) * refFrameSums_.back();
      const __int128 sum = whole + refFrameSums_[size_t((abs - 1) % cycle)];
      const __int128 limit = __int128(1) << 62;
      expected = int64_t(std::clamp(sum, -limit, limit));
    }
    if (u.refIdc == 0) expected += avc_.offsetForNonRefPic;
    const int64_t d0 = u.orderRead ? u.deltaPicOrderCnt[0] : 0;
    const int64_t d1 = u.orderRead ? u.deltaPicOrderCnt[1] : 0;
    if (u.fieldPic == 0) {
      const int64_t top = expected + d0;
      const int64_t bottom = top + avc_.offsetForTopToBottomField + d1;
      e.poc = std::min(top, bottom);
    } else if (u.bottomField == 0) {
      e.poc = expected + d0;
    } else {
      e.poc = expected + avc_.offsetForTopToBottomField + d0;
    }
    return e;
  }
  // Other values are not valid types: pictures are taken to be shown in
  // decoding order.
  if (idr) decodeIndex_ = 0;
  e.poc = 2 * decodeIndex_++;
  return e;
}

std::vector<int64_t> CompositionOffsets(const std::vector<PictureOrderEntry>& order, int64_t& delay) {
  delay = 0;
  const size_t n = order.size();
  std::vector<uint32_t> byShow(n);
  std::iota(byShow.begin(), byShow.end(), 0u);
  std::stable_sort(byShow.begin(), byShow.end(), [&](uint32_t a, uint32_t b) {
    if (order[a].period != order[b].period) return order[a].period < order[b].period;
    return order[a].poc < order[b].poc;
  });
  std::vector<int64_t> rank(n);
  bool reordered = false;
  for (size_t k = 0; k < n; ++k) {
    rank[byShow[k]] = int64_t(k);
    if (byShow[k] != k) reordered = true;
  }
  if (!reordered) return {};
  for (size_t i = 0; i < n; ++i) delay = std::max(delay, int64_t(i) - rank[i]);
  std::vector<int64_t> offsets(n);
  for (size_t i = 0; i < n; ++i) offsets[i] = rank[i] + delay - int64_t(i);
  return offsets;
}

}  // namespace qv

namespace qv {

size_t UnescapeRbsp(const uint8_t* in, size_t n, uint8_t* out, size_t outCapacity) {
  size_t w = 0;
  int zeros = 0;
  for (size_t i = 0; i < n && w < outCapacity; ++i) {
    const uint8_t b = in[i];
    if (zeros >= 2 && b == 3) {
      zeros = 0;
      continue;
    }
    zeros = b == 0 ? zeros + 1 : 0;
    out[w++] = b;
  }
  return w;
}

}  // namespace qv
