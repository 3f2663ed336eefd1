// Frame boundaries (one picture per sample) and picture order counts.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "bitstream/FrameBoundary.h"

namespace qv {
namespace {

NalUnitFacts Avc(int type, int firstMb = -1, int frameNum = 0, int pocLsb = 0, int refIdc = 1) {
  NalUnitFacts f;
  f.type = type;
  f.refIdc = refIdc;
  if (type == 1 || type == 5) {
    f.firstMb = firstMb;
    f.frameNum = frameNum;
    f.pocLsb = pocLsb;
    f.ppsId = 0;
    f.idrPicId = type == 5 ? 0 : -1;
    f.orderRead = true;
  }
  return f;
}

// An H.264 slice of a pic_order_cnt_type 1 stream.
NalUnitFacts Avc1(int type, int frameNum, int refIdc, int d0 = 0, int d1 = 0, int firstMb = 0, int field = 0,
                  int bottom = 0) {
  NalUnitFacts f = Avc(type, firstMb, frameNum, 0, refIdc);
  f.deltaPicOrderCnt[0] = d0;
  f.deltaPicOrderCnt[1] = d1;
  f.fieldPic = field;
  f.bottomField = bottom;
  return f;
}

NalUnitFacts Hevc(int type, int firstSlice = -1, int pocLsb = 0, int tid = 0) {
  NalUnitFacts f;
  f.hevc = true;
  f.type = type;
  f.temporalId = tid;
  f.firstSliceInPic = firstSlice;
  f.pocLsb = pocLsb;
  f.orderRead = firstSlice >= 0;
  return f;
}

// Which units start a sample, as a string of 'N' (new) and 'j' (joins).
std::string Group(bool hevc, const std::vector<NalUnitFacts>& units, int avcPocType = 0) {
  CFrameBoundary b(hevc, avcPocType);
  std::string out;
  for (const auto& u : units) out += b.StartsNewSample(u) ? 'N' : 'j';
  return out;
}

TEST(FrameBoundary, AvcParameterSetsAndSeiBelongToTheirPicture) {
  // SPS PPS SEI IDR P P: three pictures, the parameter sets in the first.
  EXPECT_EQ(Group(false, {Avc(7), Avc(8), Avc(6), Avc(5, 0, 0, 0), Avc(1, 0, 1, 2), Avc(1, 0, 2, 4)}), "NjjjNN");
  // Access unit delimiters open each picture.
  EXPECT_EQ(Group(false, {Avc(9, -1, 0, 0, 0), Avc(7), Avc(8), Avc(5, 0, 0, 0), Avc(9, -1, 0, 0, 0),
                          Avc(1, 0, 1, 2)}),
            "NjjjNj");
  // A lone SPS before a key frame is part of it, not a sample of its own.
  EXPECT_EQ(Group(false, {Avc(1, 0, 3, 6), Avc(7), Avc(8), Avc(5, 0, 0, 0)}), "NNjj");
}

TEST(FrameBoundary, AvcSlicesOfOnePicture) {
  // first_mb_in_slice 0 then 120 is one picture; 60 after 120 starts another.
  EXPECT_EQ(Group(false, {Avc(1, 0, 1, 2), Avc(1, 120, 1, 2), Avc(1, 60, 1, 2)}), "NjN");
  // Two non-reference B pictures with the same frame_num differ in their count.
  EXPECT_EQ(Group(false, {Avc(1, 0, 2, 2, 0), Avc(1, 0, 2, 4, 0)}), "NN");
  // With pic_order_cnt_type 1 it is delta_pic_order_cnt that tells them apart.
  EXPECT_EQ(Group(false, {Avc1(1, 2, 0, 0, 0, 0), Avc1(1, 2, 0, 0, 0, 60)}, 1), "Nj");
  EXPECT_EQ(Group(false, {Avc1(1, 2, 0, 0, 0, 0), Avc1(1, 2, 0, 2, 0, 60)}, 1), "NN");
  EXPECT_EQ(Group(false, {Avc1(1, 2, 0, 0, 0, 0), Avc1(1, 2, 0, 0, 1, 60)}, 1), "NN");
  EXPECT_EQ(Group(false, {Avc1(1, 2, 0, 0, 0, 0), Avc1(1, 2, 0, 2, 0, 60)}, 0), "Nj");
}

TEST(FrameBoundary, HevcPrefixAndSuffixUnits) {
  // VPS SPS PPS IDR | TRAIL suffix-SEI | TRAIL: the key picture and the one
  // after it are two samples; the suffix SEI stays with the picture before it.
  EXPECT_EQ(Group(true, {Hevc(32), Hevc(33), Hevc(34), Hevc(19, 1), Hevc(1, 1, 1), Hevc(40), Hevc(1, 1, 2)}),
            "NjjjNjN");
  // A second slice segment joins; a prefix SEI and AUD open the next picture.
  EXPECT_EQ(Group(true, {Hevc(35), Hevc(39), Hevc(1, 1, 3), Hevc(1, 0, 3), Hevc(35), Hevc(1, 1, 4)}), "NjjjNj");
}

std::vector<int64_t> Pocs(CPictureOrder order, const std::vector<NalUnitFacts>& pics, std::vector<uint32_t>* periods = nullptr) {
  std::vector<int64_t> out;
  for (const auto& p : pics) {
    PictureOrderEntry e = order.Next(p);
    out.push_back(e.poc);
    if (periods) periods->push_back(e.period);
  }
  return out;
}

TEST(PictureOrder, AvcType0WrapsAndResetsAtIdr) {
  AvcOrderParams params;
  params.pocType = 0;
  params.log2MaxPocLsb = 4;  // lsb 0..15
  // I0 P4 B2(non-ref) P8 P12 P0(wrapped: 16) P4(20), IDR resets.
  std::vector<uint32_t> periods;
  auto pocs = Pocs(CPictureOrder::ForAvc(params),
                   {Avc(5, 0, 0, 0), Avc(1, 0, 1, 4), Avc(1, 0, 2, 2, 0), Avc(1, 0, 2, 8), Avc(1, 0, 3, 12),
                    Avc(1, 0, 4, 0), Avc(1, 0, 5, 4), Avc(5, 0, 0, 0)},
                   &periods);
  EXPECT_EQ(pocs, (std::vector<int64_t>{0, 4, 2, 8, 12, 16, 20, 0}));
  EXPECT_EQ(periods, (std::vector<uint32_t>{0, 0, 0, 0, 0, 0, 0, 1}));
}

TEST(PictureOrder, AvcType2FollowsFrameNum) {
  AvcOrderParams params;
  params.pocType = 2;
  params.log2MaxFrameNum = 4;
  auto pocs = Pocs(CPictureOrder::ForAvc(params),
                   {Avc(5, 0, 0), Avc(1, 0, 1), Avc(1, 0, 15), Avc(1, 0, 0), Avc(1, 0, 1, 0, 0)});
  EXPECT_EQ(pocs, (std::vector<int64_t>{0, 2, 30, 32, 33}));
}

TEST(PictureOrder, AvcType1FromTheCycleOfReferenceFrames) {
  // MaxFrameNum 16; offset_for_ref_frame {6, 2} (expected change per cycle
  // 8), offset_for_non_ref_pic -4, offset_for_top_to_bottom_field 1. The
  // chain starts inside a sequence, at frame_num 14.
  AvcOrderParams params;
  params.pocType = 1;
  params.log2MaxFrameNum = 4;
  params.frameMbsOnly = false;
  params.offsetForNonRefPic = -4;
  params.offsetForTopToBottomField = 1;
  params.offsetForRefFrame = {6, 2};
  // abs = FrameNumOffset + frame_num (minus 1 for a non-reference picture);
  // expected = ((abs-1) / 2) * 8 + sum of offset_for_ref_frame[0 .. (abs-1) % 2]
  // (+ -4 non-reference); top = expected + d0; bottom = top + 1 + d1 for a
  // frame (count = min), expected + 1 + d0 for a bottom field.
  //  #  picture            FrameNumOffset abs  expected     top bottom count
  //  0  P  fn 14            0             14   6*8+8 = 56   56  57     56
  //  1  P  fn 15            0             15   7*8+6 = 62   62  63     62
  //  2  b  fn 0  (wrap)    16             15   62-4  = 58   58  59     58
  //  3  b  fn 0  d0 2      16             15   58           60  61     60
  //  4  P  fn 0  d1 -2     16             16   7*8+8 = 64   64  63     63
  //  5  P  fn 1            16             17   8*8+6 = 70   70  71     70
  //  6  b  fn 2            16             17   70-4  = 66   66  67     66
  //  7  b  fn 2  d0 2      16             17   66           68  69     68
  //  8  IDR fn 0            0              0   0             0   1      0  (new period)
  //  9  P  fn 1 top field   0              1   6             6          6
  // 10  P  fn 1 bottom fld  0              1   6                 7      7
  std::vector<uint32_t> periods;
  std::vector<PictureOrderEntry> order;
  CPictureOrder o = CPictureOrder::ForAvc(params);
  for (const NalUnitFacts& u :
       {Avc1(1, 14, 1), Avc1(1, 15, 1), Avc1(1, 0, 0), Avc1(1, 0, 0, 2), Avc1(1, 0, 1, 0, -2), Avc1(1, 1, 1),
        Avc1(1, 2, 0), Avc1(1, 2, 0, 2), Avc1(5, 0, 1), Avc1(1, 1, 1, 0, 0, 0, 1, 0), Avc1(1, 1, 1, 0, 0, 0, 1, 1)})
    order.push_back(o.Next(u));
  std::vector<int64_t> pocs;
  for (const auto& e : order) {
    pocs.push_back(e.poc);
    periods.push_back(e.period);
  }
  EXPECT_EQ(pocs, (std::vector<int64_t>{56, 62, 58, 60, 63, 70, 66, 68, 0, 6, 7}));
  EXPECT_EQ(periods, (std::vector<uint32_t>{0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1}));

  // Shown as 56 58 60 62 63 66 68 70 | 0 6 7: each P waits for the two b
  // pictures decoded after it, one sample of delay.
  int64_t delay = -1;
  auto offs = CompositionOffsets(order, delay);
  ASSERT_EQ(offs.size(), order.size());
  EXPECT_EQ(delay, 1);
  std::vector<int64_t> slots;
  for (size_t i = 0; i < offs.size(); ++i) slots.push_back(int64_t(i) + offs[i]);
  EXPECT_EQ(slots, (std::vector<int64_t>{1, 4, 2, 3, 5, 8, 6, 7, 9, 10, 11}));
}

TEST(PictureOrder, AvcType1WithoutCycleAndExtremeOffsets) {
  // No reference frames in the cycle: every expected count is 0 (plus the
  // non-reference offset); the deltas alone order the pictures.
  AvcOrderParams params;
  params.pocType = 1;
  params.offsetForNonRefPic = -1;
  auto pocs = Pocs(CPictureOrder::ForAvc(params), {Avc1(5, 0, 1), Avc1(1, 1, 1, 4), Avc1(1, 2, 0, 3)});
  EXPECT_EQ(pocs, (std::vector<int64_t>{0, 4, 2}));
  // Offsets at the top of their range: frame_num swinging between 65535 and 0
  // adds 65536 to FrameNumOffset every second picture, and after 200000
  // pictures whole cycles times the change per cycle passes 2^63. The count
  // is held at 2^62 instead (the sanitizer build would catch an overflow).
  params.offsetForRefFrame.assign(255, INT32_MAX);
  params.log2MaxFrameNum = 16;
  CPictureOrder o = CPictureOrder::ForAvc(params);
  int64_t last = 0;
  for (int i = 0; i < 200000; ++i) last = o.Next(Avc1(1, i % 2 ? 0 : 65535, 1, INT32_MAX, INT32_MAX)).poc;
  EXPECT_EQ(last, (int64_t(1) << 62) + INT32_MAX);
}

TEST(PictureOrder, HevcMsbAndIrapResets) {
  // log2 max lsb 4: 0..15. Temporal-layer-1 pictures do not move prevTid0Pic.
  std::vector<uint32_t> periods;
  auto pocs = Pocs(CPictureOrder::ForHevc(4),
                   {Hevc(19, 1), Hevc(1, 1, 8), Hevc(1, 1, 14), Hevc(1, 1, 4), Hevc(0, 1, 2, 1), Hevc(21, 1, 6),
                    Hevc(20, 1)},
                   &periods);
  EXPECT_EQ(pocs, (std::vector<int64_t>{0, 8, 14, 20, 18, 22, 0}));
  // A CRA inside the stream continues the count; an IDR starts a new period.
  EXPECT_EQ(periods, (std::vector<uint32_t>{0, 0, 0, 0, 0, 0, 1}));
}

TEST(PictureOrder, CompositionOffsetsShowPicturesInOrder) {
  int64_t delay = -1;
  // No reordering: no offsets, no delay.
  EXPECT_TRUE(CompositionOffsets({{0, 0}, {0, 2}, {0, 4}}, delay).empty());
  EXPECT_EQ(delay, 0);
  // Decode order I0 P6 B2 B4 P12 B8 B10, then a new period I0.
  std::vector<PictureOrderEntry> order{{0, 0}, {0, 6}, {0, 2}, {0, 4}, {0, 12}, {0, 8}, {0, 10}, {1, 0}};
  auto offs = CompositionOffsets(order, delay);
  ASSERT_EQ(offs.size(), order.size());
  EXPECT_EQ(delay, 1);
  // Presentation slot = decode index + offset: 1, 4, 2, 3, 7, 5, 6, 8.
  std::vector<int64_t> slots;
  for (size_t i = 0; i < offs.size(); ++i) slots.push_back(int64_t(i) + offs[i]);
  EXPECT_EQ(slots, (std::vector<int64_t>{1, 4, 2, 3, 7, 5, 6, 8}));
  for (int64_t o : offs) EXPECT_GE(o, 0);
}

TEST(Rbsp, EmulationPreventionBytesAreDropped) {
  const uint8_t in[] = {0x00, 0x00, 0x03, 0x01, 0x00, 0x00, 0x03, 0x00, 0x03};
  uint8_t out[16];
  size_t n = UnescapeRbsp(in, sizeof in, out, sizeof out);
  EXPECT_EQ(std::vector<uint8_t>(out, out + n), (std::vector<uint8_t>{0, 0, 1, 0, 0, 0, 3}));
}

}  // namespace
}  // namespace qv
