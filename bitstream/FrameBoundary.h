// Frame boundaries: which consecutive NAL units of a run make up one picture
// (one access unit, one sample of the repaired video track), and the picture
// order count of each picture, from which its composition offset follows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qv {

// What the boundary rules and the picture order need to know of one accepted
// NAL unit. Slice fields come from the emulation-prevention-free reading of
// the slice header; values a header did not carry are inferred as the
// standards infer them (0), and `orderRead` says whether the picture order
// fields were reached at all.
struct NalUnitFacts {
  bool hevc = false;
  int type = -1;
  int refIdc = 0;       // H.264 nal_ref_idc
  int temporalId = 0;   // H.265 nuh_temporal_id_plus1 - 1
  bool orderRead = false;
  // H.264 slices
  int firstMb = -1;
  int ppsId = -1;
  int frameNum = -1;
  int fieldPic = 0;
  int bottomField = 0;
  int idrPicId = -1;
  int pocLsb = 0;
  int deltaPocBottom = 0;
  int deltaPicOrderCnt[2] = {0, 0};  // pic_order_cnt_type 1: delta_pic_order_cnt[0], [1]
  // H.265 slices
  int firstSliceInPic = -1;
};

// True for the NAL unit types that carry a slice of a picture.
bool IsPictureUnit(bool hevc, int type);
// True for the types of a key frame: H.264 IDR (5), H.265 IRAP (16..23).
bool IsKeyPictureUnit(bool hevc, int type);
// True for H.265 units that belong to the picture before them (suffix SEI,
// end of sequence/bitstream, filler data, reserved and unspecified suffixes).
bool IsSuffixUnit(bool hevc, int type);

// Groups the units of one chain into access units. Feed the units in order;
// each call says whether the unit starts a new sample. Units that precede a
// picture's first slice (delimiter, parameter sets, prefix SEI) start the
// picture's sample; suffix units and further slices of the picture join it.
class CFrameBoundary {
 public:
  // `avcPocType`: the H.264 pic_order_cnt_type of the reference SPS (a change
  // of pic_order_cnt_lsb marks a new picture only under type 0, one of
  // delta_pic_order_cnt only under type 1).
  explicit CFrameBoundary(bool hevc, int avcPocType = 0) : hevc_(hevc), pocType_(avcPocType) {}
  // Begins a new chain.
  void Reset();
  // True when `u` starts a new sample; false when it joins the current one.
  bool StartsNewSample(const NalUnitFacts& u);
  // Whether the current sample holds a picture yet.
  bool CurrentHasPicture() const { return currentHasPicture_; }

 private:
  bool NewPicture(const NalUnitFacts& prev, const NalUnitFacts& u) const;

  bool hevc_;
  int pocType_;
  bool hasCurrent_ = false;
  bool currentHasPicture_ = false;
  NalUnitFacts lastSlice_{};
};

// Picture order counts in decoding order. A reset (IDR, H.265 IRAP that
// starts a coded video sequence) opens a new period; every picture of a
// period is shown after every picture of the periods before it.
struct PictureOrderEntry {
  uint32_t period = 0;
  int64_t poc = 0;
};

// The H.264 SPS values the picture order count needs.
struct AvcOrderParams {
  int pocType = 0;                 // pic_order_cnt_type
  int log2MaxPocLsb = 4;           // log2_max_pic_order_cnt_lsb_minus4 + 4
  int log2MaxFrameNum = 4;         // log2_max_frame_num_minus4 + 4
  bool frameMbsOnly = true;
  // pic_order_cnt_type 1: the expected counts of the reference frames of one
  // cycle (offset_for_ref_frame, one entry per frame of the cycle) and the
  // offsets of non-reference pictures and of the bottom field.
  int offsetForNonRefPic = 0;
  int offsetForTopToBottomField = 0;
  std::vector<int32_t> offsetForRefFrame;
};

class CPictureOrder {
 public:
  // H.265: log2 of MaxPicOrderCntLsb.
  static CPictureOrder ForHevc(int log2MaxPocLsb);
  static CPictureOrder ForAvc(const AvcOrderParams& params);

  // The count of the picture whose first slice is `u` (decoding order).
  PictureOrderEntry Next(const NalUnitFacts& u);
  // Called when a stretch of the stream is known to be missing: the next
  // H.265 CRA then starts a new period, as after an end of sequence.
  void MarkDiscontinuity() { discontinuity_ = true; }

 private:
  bool hevc_ = false;
  AvcOrderParams avc_{};
  int log2MaxPocLsb_ = 4;
  bool first_ = true;
  bool discontinuity_ = false;
  uint32_t period_ = 0;
  // H.264 type 0 / H.265
  int64_t prevPocMsb_ = 0;
  int64_t prevPocLsb_ = 0;
  // H.264 types 1 and 2
  int64_t prevFrameNumOffset_ = 0;
  int64_t prevFrameNum_ = 0;
  // H.264 type 1: running sums of offset_for_ref_frame, the last being the
  // expected count change over one whole cycle.
  std::vector<int64_t> refFrameSums_;
  // Any other type: decoding order.
  int64_t decodeIndex_ = 0;
};

// Composition offsets (in units of one sample duration) that show the
// pictures in order of (period, poc), starting at the earliest possible
// presentation time that keeps every offset >= 0. `delay` receives that
// shift, which is the composition offset of the first picture shown. Returns
// an empty list when every picture is shown in decoding order.
std::vector<int64_t> CompositionOffsets(const std::vector<PictureOrderEntry>& order, int64_t& delay);

}  // namespace qv

namespace qv {

// Copies at most `outCapacity` bytes of the NAL unit payload [in, in + n) to
// `out`, dropping each emulation-prevention byte (the 03 of 00 00 03).
// Returns the number of bytes written.
size_t UnescapeRbsp(const uint8_t* in, size_t n, uint8_t* out, size_t outCapacity);

}  // namespace qv
