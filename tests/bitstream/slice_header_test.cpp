// Slice headers of both codecs, decoded against hand-set parameter sets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bitstream/CPPS.h"
#include "bitstream/CSPS.h"
#include "bitstream/CSliceHeader.h"
#include "bitstream/PPS_265.h"
#include "bitstream/SPS_265.h"
#include "bitstream/SliceHeader_265.h"
#include "tests/bitstream/BitWriter.h"
#include "tests/bitstream/ParameterSetSamples.h"

namespace qv {
namespace {

using test::BitWriter;

// The written bits followed by 0xFF bytes up to n, so a parse never meets the end first.
std::vector<uint8_t> Padded(BitWriter& w, size_t n = 40) {
  auto b = w.Pad();
  b.resize(std::max(n, b.size()), 0xFF);
  return b;
}

struct AvcSets {
  CSPS sps{nullptr, 0};
  CPPS pps{nullptr, 0};
  AvcSets() {
    sps.separate_colour_plane_flag = 0;
    sps.log2_max_frame_num_minus4 = 0;
    sps.pic_order_cnt_type = 0;
    sps.log2_max_pic_order_cnt_lsb_minus4 = 2;
    sps.frame_mbs_only_flag = 1;
    pps.bottom_field_pic_order_in_frame_present_flag = 0;
  }
};

TEST(CSliceHeader, IdrSliceTypeMustBeIntra) {
  AvcSets s;
  struct Case {
    int nalType, sliceType;
    bool accepted;
  } cases[] = {{5, 0, false}, {5, 7, true}, {5, 2, true}, {1, 0, true}, {1, 10, false}, {7, 2, false}};
  for (const Case& c : cases) {
    BitWriter b;
    b.Ue(0).Ue(uint32_t(c.sliceType)).Ue(0).U(4, 0).Ue(0).U(6, 0).U(2, 0).Se(0);
    auto bytes = Padded(b);
    auto h = CSliceHeader::Parse(bytes.data(), bytes.size(), c.nalType, 1, s.sps, s.pps);
    EXPECT_EQ(h != nullptr, c.accepted) << c.nalType << " " << c.sliceType;
  }
}

// A slice starts inside its picture: 20 x 15 macroblocks (320 x 240), or
// twice the map units' height when the stream may hold fields. Quiet sound
// read as a slice gives long runs of zero bits, a first macroblock far past it.
TEST(CSliceHeader, FirstMacroblockLiesInsideThePicture) {
  struct Case {
    int frameMbsOnly;
    uint32_t firstMb;
    bool accepted;
  } cases[] = {{1, 0, true}, {1, 299, true}, {1, 300, false}, {1, 40000, false}, {0, 599, true}, {0, 600, false}};
  for (const Case& c : cases) {
    AvcSets s;
    s.sps.pic_width_in_mbs_minus1 = 19;
    s.sps.pic_height_in_map_units_minus1 = 14;
    s.sps.frame_mbs_only_flag = c.frameMbsOnly;
    BitWriter b;
    b.Ue(c.firstMb).Ue(0).Ue(0).U(4, 0);
    auto bytes = Padded(b);
    auto h = CSliceHeader::Parse(bytes.data(), bytes.size(), 1, 1, s.sps, s.pps);
    EXPECT_EQ(h != nullptr, c.accepted) << c.frameMbsOnly << " " << c.firstMb;
  }
}

TEST(CSliceHeader, WindowEndingAfterFrameNumKeepsLaterFieldsUnset) {
  AvcSets s;
  s.sps.log2_max_frame_num_minus4 = 1;
  BitWriter b;
  b.Ue(0).Ue(0).Ue(0).U(5, 9);  // first_mb 0, P, pps 0, frame_num 9 (exactly one byte)
  auto bytes = b.Pad();
  ASSERT_EQ(bytes.size(), 1u);
  auto h = CSliceHeader::Parse(bytes.data(), bytes.size(), 1, 1, s.sps, s.pps);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->frame_num, 9);
  EXPECT_EQ(h->pic_order_cnt_lsb, -1);
  EXPECT_EQ(h->slice_qp_delta, -1);
  EXPECT_EQ(h->field_pic_flag, 0);
}

TEST(CSliceHeader, PictureOrderFieldsAreReadWithoutEmulationPrevention) {
  AvcSets s;
  s.sps.log2_max_frame_num_minus4 = 12;  // 16-bit frame_num 0 gives 00 00
  BitWriter b;
  // frame_num 0 and a long idr_pic_id code give the bytes .. 00 00 01, which
  // an encoder writes as 00 00 03 01.
  b.Ue(0).Ue(2).Ue(0).U(16, 0).Ue(1023).U(6, 5).U(2, 0).Se(0);
  std::vector<uint8_t> raw = Padded(b);
  ASSERT_EQ(raw[1], 0x00);
  ASSERT_EQ(raw[2], 0x00);
  ASSERT_EQ(raw[3], 0x01);
  raw.insert(raw.begin() + 3, 0x03);
  auto h = CSliceHeader::Parse(raw.data(), raw.size(), 5, 3, s.sps, s.pps);
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(h->order.orderRead);
  EXPECT_EQ(h->order.frameNum, 0);
  EXPECT_EQ(h->order.idrPicId, 1023);
  EXPECT_EQ(h->order.pocLsb, 5);
  EXPECT_EQ(h->order.firstMb, 0);
}

TEST(CSliceHeader, PocType1ReadsDeltaPicOrderCnt) {
  // delta_pic_order_cnt[0] follows where pic_order_cnt_lsb would stand;
  // delta_pic_order_cnt[1] only for a frame when the PPS asks for it; nothing
  // when the SPS says the deltas are always zero. slice_qp_delta -3 after them
  // shows the reading ends in the right place.
  struct Case {
    int alwaysZero, bottomPresent, frameMbsOnly, fieldPic, d0, d1;
  } cases[] = {{0, 0, 1, 0, -5, -1}, {0, 1, 1, 0, -5, 7}, {0, 1, 0, 0, 3, -2},
               {0, 1, 0, 1, 4, -1},  {1, 1, 1, 0, -1, -1}};
  for (const Case& c : cases) {
    AvcSets s;
    s.sps.pic_order_cnt_type = 1;
    s.sps.log2_max_pic_order_cnt_lsb_minus4 = -1;
    s.sps.delta_pic_order_always_zero_flag = c.alwaysZero;
    s.sps.frame_mbs_only_flag = c.frameMbsOnly;
    s.pps.bottom_field_pic_order_in_frame_present_flag = c.bottomPresent;
    BitWriter b;
    b.Ue(0).Ue(0).Ue(0).U(4, 3);  // first_mb 0, P, pps 0, frame_num 3
    if (!c.frameMbsOnly) {
      b.U(1, uint64_t(c.fieldPic));
      if (c.fieldPic) b.U(1, 1);  // bottom field
    }
    if (c.d0 != -1) b.Se(c.d0);
    if (c.d1 != -1) b.Se(c.d1);
    b.Se(-3);
    auto bytes = Padded(b);
    auto h = CSliceHeader::Parse(bytes.data(), bytes.size(), 1, 2, s.sps, s.pps);
    ASSERT_NE(h, nullptr);
    const std::string at = "case d0 " + std::to_string(c.d0) + " d1 " + std::to_string(c.d1);
    EXPECT_EQ(h->delta_pic_order_cnt[0], c.d0) << at;
    EXPECT_EQ(h->delta_pic_order_cnt[1], c.d1) << at;
    EXPECT_EQ(h->slice_qp_delta, -3) << at;
    EXPECT_EQ(h->pic_order_cnt_lsb, -1) << at;
    EXPECT_TRUE(h->order.orderRead) << at;
    EXPECT_EQ(h->order.frameNum, 3) << at;
    EXPECT_EQ(h->order.bottomField, c.fieldPic) << at;
    EXPECT_EQ(h->order.deltaPicOrderCnt[0], c.d0 == -1 ? 0 : c.d0) << at;  // absent means 0
    EXPECT_EQ(h->order.deltaPicOrderCnt[1], c.d1 == -1 ? 0 : c.d1) << at;
  }
}

// The rest of a P slice header against x264's High-profile sets (CABAC, three
// default references, weighted prediction, deblocking control): each element
// out of its range rejects the slice; running out of bytes does not.
TEST(CSliceHeader, ElementsUpToTheSliceDataStayInTheirRanges) {
  const CSPS sps(test::kSpsHigh320.data(), test::kSpsHigh320.size());
  const CPPS pps(test::kPpsHigh320.data(), test::kPpsHigh320.size());
  ASSERT_TRUE(sps.Complete() && pps.Complete());
  ASSERT_EQ(pps.entropy_coding_mode_flag, 1);
  ASSERT_EQ(pps.weighted_pred_flag, 1);
  ASSERT_EQ(pps.num_ref_idx_l0_default_active_minus1, 2);
  ASSERT_EQ(pps.pic_init_qp_minus26, -3);
  ASSERT_EQ(pps.deblocking_filter_control_present_flag, 1);
  struct Case {
    const char* name;
    int refs = -1;         // num_ref_idx_l0_active_minus1 when overridden
    int changeIdc = -1;    // one ref_pic_list_modification entry
    int lumaDenom = 0;
    int lumaWeight = 256;  // the first reference's luma weight, 256 for none
    int mmco = -1;         // one memory_management_control_operation
    int cabacInit = 0;
    int qpDelta = 0;
    int alignment = 1;     // the bit after slice_beta_offset_div2
    size_t cut = 0;        // bytes kept, 0 for all
    bool accepted = true;
  } cases[] = {
      {"plain"},
      {"15 references", 15},
      {"16 references", 16, -1, 0, 256, -1, 0, 0, 1, 0, false},
      {"list change", -1, 0},
      {"list change idc 4", -1, 4, 0, 256, -1, 0, 0, 1, 0, false},
      {"denominator 7", -1, -1, 7},
      {"denominator 8", -1, -1, 8, 256, -1, 0, 0, 1, 0, false},
      {"weight 127", -1, -1, 0, 127},
      {"weight 128", -1, -1, 0, 128, -1, 0, 0, 1, 0, false},
      {"mmco 1", -1, -1, 0, 256, 1},
      {"mmco 7", -1, -1, 0, 256, 7, 0, 0, 1, 0, false},
      {"cabac_init_idc 3", -1, -1, 0, 256, -1, 3, 0, 1, 0, false},
      {"qp 51", -1, -1, 0, 256, -1, 0, 28},
      {"qp 52", -1, -1, 0, 256, -1, 0, 29, 1, 0, false},
      {"alignment bit 0", -1, -1, 0, 256, -1, 0, 0, 0, 0, false},
      {"window ends in the weights", 15, -1, 0, 256, -1, 0, 0, 1, 4},
  };
  for (const Case& c : cases) {
    BitWriter b;
    b.Ue(0).Ue(0).Ue(0).U(4, 1).U(6, 2);  // first_mb 0, P, pps 0, frame_num, poc lsb
    if (c.refs >= 0) b.U(1, 1).Ue(uint32_t(c.refs)); else b.U(1, 0);
    if (c.changeIdc >= 0) b.U(1, 1).Ue(uint32_t(c.changeIdc)).Ue(0).Ue(3); else b.U(1, 0);
    b.Ue(uint32_t(c.lumaDenom)).Ue(0);  // luma and chroma denominators
    for (int i = 0; i <= (c.refs >= 0 ? c.refs : 2); ++i) {
      if (i == 0 && c.lumaWeight != 256) b.U(1, 1).Se(c.lumaWeight).Se(0); else b.U(1, 0);
      b.U(1, 0);  // no chroma weights
    }
    if (c.mmco >= 0) b.U(1, 1).Ue(uint32_t(c.mmco)).Ue(0).Ue(0); else b.U(1, 0);
    b.Ue(uint32_t(c.cabacInit)).Se(c.qpDelta).Ue(0).Se(0).Se(0);  // deblocking on, offsets 0
    b.U(1, uint64_t(c.alignment)).U(8, 0xFF);
    auto bytes = Padded(b);
    if (c.cut) bytes.resize(c.cut);
    auto h = CSliceHeader::Parse(bytes.data(), bytes.size(), 1, 2, sps, pps);
    EXPECT_EQ(h != nullptr, c.accepted) << c.name;
  }
}

struct HevcSets {
  SPS_265 sps;
  PPS_265 pps;
  HevcSets() {
    sps.separate_colour_plane_flag = 0;
    sps.log2_max_pic_order_cnt_lsb_minus4 = 4;
    sps.PicSizeInCtbsY = 40;
    sps.PicHeightInCtbsY = 5;
    sps.num_short_term_ref_pic_sets = 0;
    sps.long_term_ref_pics_present_flag = 0;
    sps.sps_temporal_mvp_enabled_flag = 0;
    sps.sample_adaptive_offset_enabled_flag = 0;
    sps.ChromaArrayType = 1;
    pps.dependent_slice_segments_enabled_flag = 0;
    pps.output_flag_present_flag = 0;
    pps.num_extra_slice_header_bits = 0;
    pps.tiles_enabled_flag = 0;
    pps.entropy_coding_sync_enabled_flag = 0;
    pps.slice_segment_header_extension_present_flag = 0;
  }
};

TEST(SliceHeader265, FirstSegmentReadsOnlyItsHeadAndTheIdRange) {
  HevcSets s;
  for (uint32_t id : {0u, 63u, 64u}) {
    BitWriter b;
    b.U(1, 1).U(1, 0).Ue(id).Ue(1).U(8, 0x2A);  // first, no_output (IRAP), pps id, P, poc lsb 42
    auto bytes = Padded(b);
    auto h = SliceHeader_265::Parse(bytes.data(), bytes.size(), 21, 0, s.sps, s.pps);
    EXPECT_EQ(h != nullptr, id < 64) << id;
    if (h) {
      EXPECT_EQ(h->slice_type, -1);               // the written reading stops at the id
      EXPECT_EQ(h->slice_pic_order_cnt_lsb, -1);
      EXPECT_TRUE(h->order.orderRead);           // the order reading goes on
      EXPECT_EQ(h->order.pocLsb, 0x2A);
    }
  }
}

TEST(SliceHeader265, ExtensionLengthLimit) {
  HevcSets s;
  s.pps.slice_segment_header_extension_present_flag = 1;
  for (uint32_t len : {256u, 257u}) {
    BitWriter b;
    b.U(1, 1).Ue(0).Ue(len);
    for (uint32_t i = 0; i < len; ++i) b.U(8, 0x55);
    auto bytes = Padded(b);
    EXPECT_EQ(SliceHeader_265::Parse(bytes.data(), bytes.size(), 1, 0, s.sps, s.pps) != nullptr, len == 256) << len;
  }
}

TEST(SliceHeader265, EntryPointsBoundedByThePictureHeight) {
  HevcSets s;
  s.pps.entropy_coding_sync_enabled_flag = 1;
  for (uint32_t n : {4u, 5u}) {
    BitWriter b;
    b.U(1, 1).Ue(0).Ue(n).Ue(3);
    auto bytes = Padded(b);
    EXPECT_EQ(SliceHeader_265::Parse(bytes.data(), bytes.size(), 1, 0, s.sps, s.pps) != nullptr, n <= 4) << n;
  }
}

}  // namespace
}  // namespace qv
