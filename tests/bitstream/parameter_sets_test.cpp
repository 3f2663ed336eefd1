/*
 * Runs the H.264 and H.265 parameter set parsers over sample units and over units built bit by bit
 * with BitWriter, then compares the stored fields. CSPS and CPPS parse in their constructors and
 * report through Complete(), while CVPS, SPS_265 and PPS_265 are filled by Parse(), which returns
 * 1 or 0. Many expectations rest on start values, mostly -1, which mark an element the parser did
 * not reach or found absent. Order matters for PPS_265: with tiles on, it needs an SPS_265 that
 * has already been parsed. The last tests feed truncated units and check both the fields and the
 * results.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "bitstream/CPPS.h"
#include "bitstream/CSPS.h"
#include "bitstream/CVPS.h"
#include "bitstream/PPS_265.h"
#include "bitstream/SPS_265.h"
#include "tests/bitstream/BitWriter.h"
#include "tests/bitstream/ParameterSetSamples.h"

namespace qv {
namespace {

using test::BitWriter;

TEST(CSPS, HighProfileFromX264) {
  CSPS s(test::kSpsHigh320.data(), test::kSpsHigh320.size());
  EXPECT_TRUE(s.Complete());
  EXPECT_EQ(s.profile_idc, 100);
  EXPECT_EQ(s.level_idc, 13);
  EXPECT_EQ(s.seq_parameter_set_id, 0);
  EXPECT_EQ(s.chroma_format_idc, 1);
  // The start value doubles as "not in the stream", so -1 here proves the parser took no bit for
  // this flag. Had it read one, the values after it would be shifted too.
  EXPECT_EQ(s.separate_colour_plane_flag, -1);  // only present for 4:4:4
  EXPECT_EQ(s.bit_depth_luma_minus8, 0);
  EXPECT_EQ(s.seq_scaling_matrix_present_flag, 0);
  EXPECT_EQ(s.log2_max_frame_num_minus4, 0);
  EXPECT_EQ(s.pic_order_cnt_type, 0);
  EXPECT_EQ(s.log2_max_pic_order_cnt_lsb_minus4, 2);
  EXPECT_EQ(s.max_num_ref_frames, 4);
  // Sizes are stored as coded, in macroblocks minus one: (19 + 1) * 16 = 320 wide and (14 + 1) *
  // 16 = 240 high.
  EXPECT_EQ(s.pic_width_in_mbs_minus1, 19);
  EXPECT_EQ(s.pic_height_in_map_units_minus1, 14);
  EXPECT_EQ(s.frame_mbs_only_flag, 1);
  // Coded only when frame_mbs_only_flag is 0, so a progressive stream leaves it at the start
  // value.
  EXPECT_EQ(s.mb_adaptive_frame_field_flag, -1);
  EXPECT_EQ(s.direct_8x8_inference_flag, 1);
  EXPECT_EQ(s.frame_cropping_flag, 0);
  EXPECT_EQ(s.vui_parameters_present_flag, 1);
}

// With chroma_format_idc 3 one more bit follows it. A parser that missed this bit would shift each
// later element, which is why fields far behind the flag are checked as well.
TEST(CSPS, High444ReadsSeparateColourPlaneFlag) {
  CSPS s(test::kSpsHigh444.data(), test::kSpsHigh444.size());
  EXPECT_EQ(s.profile_idc, 244);
  EXPECT_EQ(s.chroma_format_idc, 3);
  EXPECT_EQ(s.separate_colour_plane_flag, 0);
  EXPECT_EQ(s.log2_max_pic_order_cnt_lsb_minus4, 2);
  EXPECT_EQ(s.max_num_ref_frames, 4);
  EXPECT_EQ(s.pic_width_in_mbs_minus1, 19);
  EXPECT_EQ(s.vui_parameters_present_flag, 1);
}

TEST(CSPS, MainProfileWithPocType2AndCropping) {
  // Main profile: no chroma elements, so log2_max_frame_num_minus4 is the second
  // exp-Golomb value; pic_order_cnt_type 2 goes straight to max_num_ref_frames.
  CSPS s(test::kSpsMain1080.data(), test::kSpsMain1080.size());
  EXPECT_TRUE(s.Complete());
  EXPECT_EQ(s.profile_idc, 77);
  EXPECT_EQ(s.level_idc, 40);
  // Profile 77 has no chroma_format_idc or bit depths in its SPS. They stay at -1 and are not
  // replaced by the 4:2:0, 8-bit defaults, so a caller has to apply those itself.
  EXPECT_EQ(s.chroma_format_idc, -1);
  EXPECT_EQ(s.bit_depth_luma_minus8, -1);
  EXPECT_EQ(s.log2_max_frame_num_minus4, 0);
  EXPECT_EQ(s.pic_order_cnt_type, 2);
  EXPECT_EQ(s.log2_max_pic_order_cnt_lsb_minus4, -1);
  EXPECT_EQ(s.max_num_ref_frames, 3);
  EXPECT_EQ(s.pic_width_in_mbs_minus1, 119);
  EXPECT_EQ(s.pic_height_in_map_units_minus1, 67);
  EXPECT_EQ(s.frame_cropping_flag, 1);
  EXPECT_EQ(s.frame_crop_left_offset, 0);
  // Cropping is kept in coded units, which are two luma rows for 4:2:0 frame coding: (67 + 1) * 16
  // = 1088 rows, less 4 * 2 = 8, gives 1080.
  EXPECT_EQ(s.frame_crop_bottom_offset, 4);
  EXPECT_EQ(s.vui_parameters_present_flag, 1);
}

TEST(CSPS, ScalingListsArePassedOverToTheFrameNumBits) {
  // seq_scaling_matrix_present_flag 1, then eight list flags: list 0 (4x4)
  // with deltas that end in a zero scale, list 6 (8x8) with 64 deltas.
  BitWriter w({0x67, 100, 0, 40});
  // In order: id 3, chroma format 1, both bit depths 0, transform bypass 0, scaling matrix
  // present. Chroma format 1 means eight list flags follow; 4:4:4 would have twelve.
  w.Ue(3).Ue(1).Ue(0).Ue(0).U(1, 0).U(1, 1);
  w.U(1, 1).Se(5).Se(-13);  // 8 -> 13 -> 0: the rest of the list repeats 13
  // Lists 1 to 5 are absent, one flag bit each with no deltas behind it.
  for (int i = 1; i < 6; ++i) w.U(1, 0);
  w.U(1, 1);
  // The scale starts at 8 and swings 9, 8, 9, 8, never reaching zero, so the parser has to consume
  // all 64 deltas. Stopping at 16, as for a 4x4 list, would leave it in the middle of the list.
  for (int j = 0; j < 64; ++j) w.Se(j % 2 ? -1 : 1);
  w.U(1, 0);
  // Values the test can recognise after the lists: log2_max_frame_num_minus4 5, pic_order_cnt_type
  // 2, max_num_ref_frames 2. They come out right only if the lists were passed over to the exact
  // bit.
  w.Ue(5).Ue(2).Ue(2);
  const auto b = w.Finish();
  CSPS s(b.data(), b.size());
  EXPECT_EQ(s.seq_parameter_set_id, 3);
  EXPECT_EQ(s.seq_scaling_matrix_present_flag, 1);
  EXPECT_EQ(s.log2_max_frame_num_minus4, 5);
  EXPECT_EQ(s.pic_order_cnt_type, 2);
  EXPECT_EQ(s.max_num_ref_frames, 2);
}

TEST(CSPS, EmulationPreventionBytesAreDropped) {
  // pic_width_in_mbs_minus1 coded as 32767: its exp-Golomb prefix of 15
  // zeros and its suffix of zeros make zero bytes in a row; an escape byte
  // follows every two (a reader drops each 03 after two zero bytes).
  BitWriter w({0x67, 66, 0, 30});
  // Ue(0xFFFF) codes 65536 = 2^16, that is 16 zeros, a one and 16 zeros. Nine bits come before it
  // in this run, so the prefix fills the last seven bits of one byte and the whole next byte: two
  // zero bytes in a row.
  w.Ue(0).Ue(0).Ue(2).Ue(1).U(1, 0).Ue(0xFFFF).Ue(0).U(1, 1).U(1, 1).U(1, 0).U(1, 1);
  std::vector<uint8_t> raw = w.Finish();
  std::vector<uint8_t> escaped;
  int zeros = 0;
  for (uint8_t byte : raw) {
    if (zeros >= 2) {
      escaped.push_back(3);
      // The inserted 03 breaks the run, so counting starts afresh; the byte pushed next may itself
      // be the first zero of a new run.
      zeros = 0;
    }
    escaped.push_back(byte);
    zeros = byte == 0 ? zeros + 1 : 0;
  }
  // Guards the test itself: if the unit held no pair of zero bytes, nothing would be escaped and
  // the checks below would prove nothing about dropping escapes.
  ASSERT_GT(escaped.size(), raw.size());
  CSPS s(escaped.data(), escaped.size());
  EXPECT_TRUE(s.Complete());
  EXPECT_EQ(s.pic_width_in_mbs_minus1, 0xFFFF);
  EXPECT_EQ(s.pic_height_in_map_units_minus1, 0);
  EXPECT_EQ(s.vui_parameters_present_flag, 1);
}

// A high-profile SPS with pic_order_cnt_type 1 and the given cycle, coded
// 352x576 with interlaced (field or frame) coding.
std::vector<uint8_t> MakeSpsPocType1(uint32_t cycleLength, const std::vector<int32_t>& offsets) {
  BitWriter w({0x67, 100, 0, 30});
  w.Ue(0).Ue(1).Ue(0).Ue(0).U(1, 0).U(1, 0);  // id, 4:2:0, 8 bit, no scaling lists
  w.Ue(2).Ue(1);                              // log2_max_frame_num_minus4, pic_order_cnt_type
  w.U(1, 0).Se(-4).Se(1).Ue(cycleLength);     // always_zero, non-ref, top-to-bottom, cycle
  for (int32_t o : offsets) w.Se(o);
  // 22 * 16 = 352 samples wide. With frame_mbs_only_flag 0 a map unit row covers two macroblock
  // rows of the frame, so the height is 18 * 2 * 16 = 576.
  w.Ue(4).U(1, 0).Ue(21).Ue(17);              // max_num_ref_frames, gaps, 22 x 18 map units
  w.U(1, 0).U(1, 1).U(1, 1).U(1, 0).U(1, 0);  // frame_mbs_only 0, mbaff 1, direct 8x8, no crop, no VUI
  return w.Finish();
}

TEST(CSPS, PocType1ElementsComeBeforeMaxNumRefFrames) {
  // The cases cover a full cycle, an empty one, a single entry, and 256, one past the accepted
  // maximum. For 256 no offsets are written because the parser stops at the count, so the list is
  // expected empty there too.
  struct Case {
    uint32_t cycleLength;
    std::vector<int32_t> offsets;
    bool complete;
  } cases[] = {{3, {6, -2, 12}, true}, {0, {}, true}, {1, {2}, true}, {256, {}, false}};
  for (const Case& c : cases) {
    auto b = MakeSpsPocType1(c.cycleLength, c.offsets);
    CSPS s(b.data(), b.size());
    EXPECT_EQ(s.Complete(), c.complete) << c.cycleLength;
    EXPECT_EQ(s.pic_order_cnt_type, 1);
    EXPECT_EQ(s.log2_max_pic_order_cnt_lsb_minus4, -1);
    EXPECT_EQ(s.delta_pic_order_always_zero_flag, 0);
    EXPECT_EQ(s.offset_for_non_ref_pic, -4);
    EXPECT_EQ(s.offset_for_top_to_bottom_field, 1);
    // The count is stored before its range is judged: the refused 256 is still visible in the
    // field although Complete() is false. Callers must check Complete() before using the fields.
    EXPECT_EQ(s.num_ref_frames_in_pic_order_cnt_cycle, int32_t(c.cycleLength));
    EXPECT_EQ(s.offset_for_ref_frame, c.offsets);
    if (c.complete) {
      EXPECT_EQ(s.max_num_ref_frames, 4);
      EXPECT_EQ(s.pic_width_in_mbs_minus1, 21);
      EXPECT_EQ(s.pic_height_in_map_units_minus1, 17);
      EXPECT_EQ(s.frame_mbs_only_flag, 0);
      EXPECT_EQ(s.mb_adaptive_frame_field_flag, 1);
      EXPECT_EQ(s.vui_parameters_present_flag, 0);
    } else {
      // A cycle longer than 255 frames is malformed: nothing after it is taken.
      EXPECT_EQ(s.max_num_ref_frames, -1);
      EXPECT_EQ(s.frame_mbs_only_flag, -1);
    }
  }
}

TEST(CPPS, FromX264) {
  CPPS p(test::kPpsHigh320.data(), test::kPpsHigh320.size());
  EXPECT_TRUE(p.Complete());
  EXPECT_EQ(p.pic_parameter_set_id, 0);
  EXPECT_EQ(p.seq_parameter_set_id, 0);
  EXPECT_EQ(p.entropy_coding_mode_flag, 1);
  EXPECT_EQ(p.bottom_field_pic_order_in_frame_present_flag, 0);
  EXPECT_EQ(p.num_slice_groups_minus1, 0);
  EXPECT_EQ(p.num_ref_idx_l0_default_active_minus1, 2);
  EXPECT_EQ(p.num_ref_idx_l1_default_active_minus1, 0);
  EXPECT_EQ(p.weighted_pred_flag, 1);
  EXPECT_EQ(p.weighted_bipred_idc, 2);
  // Stored as the coded difference: an initial QP of 26 - 3 = 23.
  EXPECT_EQ(p.pic_init_qp_minus26, -3);
  EXPECT_EQ(p.pic_init_qs_minus26, 0);
  EXPECT_EQ(p.chroma_qp_index_offset, -2);
  EXPECT_EQ(p.deblocking_filter_control_present_flag, 1);
  EXPECT_EQ(p.constrained_intra_pred_flag, 0);
  EXPECT_EQ(p.redundant_pic_cnt_present_flag, 0);

  CPPS q(test::kPpsHigh444.data(), test::kPpsHigh444.size());
  EXPECT_EQ(q.chroma_qp_index_offset, 4);
}

// num_slice_groups_minus1 is 1, yet the unit carries no map elements: the next value written,
// Ue(6), is num_ref_idx_l0_default_active_minus1. The expectations pin down that the parser goes
// straight from one to the other whatever the group count.
TEST(CPPS, SliceGroupMapIsNotRead) {
  auto b = BitWriter({0x68}).Ue(1).Ue(0).U(1, 0).U(1, 1).Ue(1).Ue(6).Ue(2).U(1, 0).U(2, 1).Se(-5).Se(3).Se(-1)
               .U(1, 1).U(1, 0).U(1, 1).Finish();
  CPPS p(b.data(), b.size());
  EXPECT_EQ(p.pic_parameter_set_id, 1);
  EXPECT_EQ(p.bottom_field_pic_order_in_frame_present_flag, 1);
  EXPECT_EQ(p.num_slice_groups_minus1, 1);
  EXPECT_EQ(p.num_ref_idx_l0_default_active_minus1, 6);
  EXPECT_EQ(p.num_ref_idx_l1_default_active_minus1, 2);
  EXPECT_EQ(p.weighted_bipred_idc, 1);
  EXPECT_EQ(p.pic_init_qp_minus26, -5);
  EXPECT_EQ(p.pic_init_qs_minus26, 3);
  EXPECT_EQ(p.chroma_qp_index_offset, -1);
  EXPECT_EQ(p.redundant_pic_cnt_present_flag, 1);
}

TEST(CVPS, FromX265) {
  CVPS v;
  ASSERT_EQ(v.Parse(test::kVps1080.data(), test::kVps1080.size()), 1);
  EXPECT_EQ(v.forbidden_zero_bit, 0);
  EXPECT_EQ(v.nal_unit_type, 32);
  EXPECT_EQ(v.nuh_layer_id, 0);
  EXPECT_EQ(v.nuh_temporal_id_plus1, 1);
  EXPECT_EQ(v.vps_video_parameter_set_id, 0);
  EXPECT_EQ(v.vps_base_layer_internal_flag, 1);
  EXPECT_EQ(v.vps_base_layer_available_flag, 1);
  EXPECT_EQ(v.vps_max_layers_minus1, 0);
  EXPECT_EQ(v.vps_max_sub_layers_minus1, 0);
  EXPECT_EQ(v.vps_temporal_id_nesting_flag, 1);
  EXPECT_EQ(v.vps_reserved_0xffff_16bits, 0xFFFF);
  // Here the last 00 03 00 ends the profile bytes, so the values after the skip
  // are those ffmpeg reads.
  EXPECT_EQ(v.vps_sub_layer_ordering_info_present_flag, 1);
  // One entry per sub-layer, and vps_max_sub_layers_minus1 is 0, so each of the three lists holds
  // exactly one value.
  EXPECT_EQ(v.vps_max_dec_pic_buffering_minus1, std::vector<uint8_t>{4});
  EXPECT_EQ(v.vps_max_num_reorder_pics, std::vector<uint8_t>{2});
  EXPECT_EQ(v.vps_max_latency_increase_plus1, std::vector<uint8_t>{5});
  EXPECT_EQ(v.vps_max_layer_id, 0);
  EXPECT_EQ(v.vps_num_layer_sets_minus1, 0);
}

TEST(CVPS, ResumesThreeBytesAfterTheLastEscapePattern) {
  // In this VPS the last 00 03 00 sits one byte before the end of the profile
  // bytes, so reading resumes at the level byte (0x3c), not where ffmpeg does.
  CVPS v;
  ASSERT_EQ(v.Parse(test::kVps444.data(), test::kVps444.size()), 1);
  // The level byte 0x3c is 0 011 1 1 00 in bits: flag 0, then the exp-Golomb values 2, 0 and 0.
  // Its last two bits and the next four, 00 1001, make the 6-bit vps_max_layer_id 9.
  EXPECT_EQ(v.vps_sub_layer_ordering_info_present_flag, 0);
  EXPECT_EQ(v.vps_max_dec_pic_buffering_minus1, std::vector<uint8_t>{2});
  EXPECT_EQ(v.vps_max_num_reorder_pics, std::vector<uint8_t>{0});
  EXPECT_EQ(v.vps_max_latency_increase_plus1, std::vector<uint8_t>{0});
  EXPECT_EQ(v.vps_max_layer_id, 9);
  EXPECT_EQ(v.vps_num_layer_sets_minus1, 1);
}

TEST(CVPS, WithoutEscapePatternReadingRestartsAtByteZero) {
  // vps_base_layer_internal_flag 0 (byte 2 = 0x04): no ordering info. From
  // byte 0: vps_max_layer_id = 0x40 >> 2 = 16; then 9 zero bits, the 1, and the
  // 9-bit suffix 0000 0100 0: 2^9 - 1 + 8 = 519.
  std::vector<uint8_t> b = {0x40, 0x01, 0x04, 0x01, 0xff, 0xff, 0x11, 0x22, 0x33};
  CVPS v;
  EXPECT_EQ(v.Parse(b.data(), b.size()), 1);
  EXPECT_EQ(v.vps_sub_layer_ordering_info_present_flag, -1);
  EXPECT_TRUE(v.vps_max_dec_pic_buffering_minus1.empty());
  EXPECT_EQ(v.vps_max_layer_id, 16);
  EXPECT_EQ(v.vps_num_layer_sets_minus1, 519);
}

TEST(CVPS, LayerSetCountOf1024Fails) {
  // The pattern 00 03 00 lies at bytes 6 to 8 and one more byte is passed over after it, so
  // reading resumes at byte 10, where the written bits begin. Moving the pattern or the filler
  // byte would shift the fields below.
  auto b = BitWriter({0x40, 0x01, 0x0c, 0x01, 0xff, 0xff, 0x00, 0x03, 0x00, 0x00}).U(1, 1).Ue(0).Ue(0).Ue(0)
               .U(6, 0).Ue(1024).Finish();
  CVPS v;
  EXPECT_EQ(v.Parse(b.data(), b.size()), 0);
  // The count is kept even when it makes Parse() return 0; 1023 is the largest value accepted.
  EXPECT_EQ(v.vps_num_layer_sets_minus1, 1024);
  auto ok = BitWriter({0x40, 0x01, 0x0c, 0x01, 0xff, 0xff, 0x00, 0x03, 0x00, 0x00}).U(1, 1).Ue(0).Ue(0).Ue(0)
                .U(6, 0).Ue(1023).Finish();
  CVPS w;
  EXPECT_EQ(w.Parse(ok.data(), ok.size()), 1);
}

TEST(SPS_265, CodedSize1920x1088MatchesReference1920x1080) {
  SPS_265 s;
  ASSERT_EQ(s.Parse(test::kSps1080.data(), test::kSps1080.size(), 1920, 1080), 1);
  EXPECT_EQ(s.nal_unit_type, 33);
  EXPECT_EQ(s.nuh_layer_id, 0);
  EXPECT_EQ(s.nuh_temporal_id_plus1, 1);
  EXPECT_EQ(s.sps_video_parameter_set_id, 0);
  EXPECT_EQ(s.sps_max_sub_layers_minus1, 0);
  EXPECT_EQ(s.sps_temporal_id_nesting_flag, 1);
  EXPECT_EQ(s.sps_seq_parameter_set_id, 0);
  EXPECT_EQ(s.chroma_format_idc, 1);
  EXPECT_EQ(s.separate_colour_plane_flag, 0);
  EXPECT_EQ(s.ChromaArrayType, 1);
  EXPECT_EQ(s.pic_width_in_luma_samples, 1920);
  EXPECT_EQ(s.pic_height_in_luma_samples, 1088);
  EXPECT_EQ(s.conformance_window_flag, 1);
  // For 4:2:0 one unit is two luma rows, so 1088 - 4 * 2 = 1080 rows are shown. The stored height
  // stays the coded 1088.
  EXPECT_EQ(s.conf_win_bottom_offset, 4);
  EXPECT_EQ(s.log2_max_pic_order_cnt_lsb_minus4, 4);
  EXPECT_EQ(s.sps_sub_layer_ordering_info_present_flag, 1);
  EXPECT_EQ(s.log2_min_luma_coding_block_size_minus3, 1);
  EXPECT_EQ(s.log2_diff_max_min_luma_coding_block_size, 2);
  EXPECT_EQ(s.log2_diff_max_min_luma_transform_block_size, 3);
  EXPECT_EQ(s.scaling_list_enabled_flag, 0);
  EXPECT_EQ(s.sample_adaptive_offset_enabled_flag, 1);
  EXPECT_EQ(s.pcm_enabled_flag, 0);
  EXPECT_EQ(s.num_short_term_ref_pic_sets, 0);
  EXPECT_EQ(s.long_term_ref_pics_present_flag, 0);
  EXPECT_EQ(s.sps_temporal_mvp_enabled_flag, 1);
  EXPECT_EQ(s.strong_intra_smoothing_enabled_flag, 1);
  EXPECT_EQ(s.vui_parameters_present_flag, 1);
  // Derived, not coded: 1 + 3 + 2 = 6, so a CTB is 64 samples wide. Partial CTBs count as whole:
  // 1920 / 64 = 30, 1088 / 64 = 17, and 30 * 17 = 510.
  EXPECT_EQ(s.CtbLog2SizeY, 6);
  EXPECT_EQ(s.CtbSizeY, 64);
  EXPECT_EQ(s.PicWidthInCtbsY, 30);
  EXPECT_EQ(s.PicHeightInCtbsY, 17);
  EXPECT_EQ(s.PicSizeInCtbsY, 510);
}

// The reference size need not equal the coded 1920x1088. The results fit a whole-number quotient
// of 1 in both directions: 1920 / 961 and 1088 / 545 give 1, 1920 / 960 gives 2, and 1088 / 2160
// gives 0. Zero and negative references are refused.
TEST(SPS_265, DimensionSearchRejectsOtherSizes) {
  struct Case { int32_t w, h; int expected; };
  // 1920/960 = 2 stands for a stream coded at twice the reference size.
  for (Case c : {Case{1920, 1080, 1}, Case{1920, 1088, 1}, Case{961, 545, 1}, Case{960, 540, 0},
                 Case{1920, 2160, 0}, Case{3840, 2160, 0}, Case{0, 1080, 0}, Case{1920, 0, 0}, Case{-1, -1, 0}}) {
    SPS_265 s;
    EXPECT_EQ(s.Parse(test::kSps1080.data(), test::kSps1080.size(), c.w, c.h), c.expected) << c.w << "x" << c.h;
    if (!c.expected) {
      // A refused size is not stored, so the width keeps its start value, which is 0 here and not
      // -1.
      EXPECT_EQ(s.pic_width_in_luma_samples, 0);
    }
  }
}

TEST(SPS_265, FourFourFourFromX265) {
  SPS_265 s;
  ASSERT_EQ(s.Parse(test::kSps444.data(), test::kSps444.size(), 320, 240), 1);
  EXPECT_EQ(s.chroma_format_idc, 3);
  EXPECT_EQ(s.separate_colour_plane_flag, 0);
  EXPECT_EQ(s.ChromaArrayType, 3);
  EXPECT_EQ(s.pic_width_in_luma_samples, 320);
  EXPECT_EQ(s.pic_height_in_luma_samples, 240);
  EXPECT_EQ(s.conformance_window_flag, 0);
  EXPECT_EQ(s.log2_max_pic_order_cnt_lsb_minus4, 4);
  EXPECT_EQ(s.log2_diff_max_min_luma_coding_block_size, 3);
  EXPECT_EQ(s.sps_temporal_mvp_enabled_flag, 1);
  // The VUI is not decoded, so the bits after vui_parameters_present_flag (here
  // the VUI's own) are taken as the extension flags.
  EXPECT_EQ(s.vui_parameters_present_flag, 1);
  // 320 / 64 = 5 columns, and 240 / 64 = 3.75 is rounded up to 4 rows.
  EXPECT_EQ(s.PicSizeInCtbsY, 5 * 4);
}

// An SPS with chosen values after a 12-byte profile block of zero-free bytes.
std::vector<uint8_t> MakeSps265(uint32_t ltCount, bool extensions) {
  BitWriter w({0x42, 0x01, 0x01, 0x01, 0x60, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x5d});
  w.Ue(2).Ue(1).Ue(640).Ue(480).U(1, 0);           // id, chroma, size, no conformance window
  w.Ue(0).Ue(0).Ue(4).U(1, 1).Ue(3).Ue(0).Ue(0);   // bit depths, poc lsb, one sub-layer ordering entry
  w.Ue(0).Ue(2).Ue(0).Ue(3).Ue(1).Ue(1);           // block sizes: CTB 32
  w.U(1, 0).U(1, 1).U(1, 1).U(1, 0);               // scaling, amp, sao, pcm
  // The parser goes from the short-term set count directly to the long-term flag, so nothing is
  // written for the two sets themselves.
  w.Ue(2).U(1, 1).Ue(ltCount);                     // short-term sets, long-term
  // Each entry is an order count of log2_max_pic_order_cnt_lsb_minus4 + 4 = 8 bits plus a one-bit
  // flag. Changing the Ue(4) above means changing this width too. The limit of 40 only bounds the
  // output, and still lets the refused count of 32 be written in full.
  for (uint32_t i = 0; i < ltCount && i < 40; ++i) w.U(8, 0x55).U(1, 1);
  w.U(1, 1).U(1, 0).U(1, 0).U(1, extensions);
  if (extensions) {
    w.U(1, 1).U(1, 0).U(1, 0).U(1, 1).U(4, 0);  // range and screen-content extensions
    w.U(9, 0);
    w.U(1, 0).U(1, 1).Ue(63).Ue(2).U(1, 1).Ue(1);
    w.U(6, 0x3F);                                   // 2 initializers x 3 components
    w.U(2, 2).U(1, 1);
  }
  return w.Finish();
}

TEST(SPS_265, LongTermCountAbove31Fails) {
  for (uint32_t n : {0u, 31u, 32u}) {
    auto b = MakeSps265(n, false);
    SPS_265 s;
    EXPECT_EQ(s.Parse(b.data(), b.size(), 640, 480), n <= 31 ? 1 : 0) << n;
    EXPECT_EQ(s.sps_seq_parameter_set_id, 2);
    // Stored before the range check, so the refused 32 can be read back.
    EXPECT_EQ(s.num_long_term_ref_pics_sps, int32_t(n));
  }
}

TEST(SPS_265, ExtensionsAreWalked) {
  auto b = MakeSps265(1, true);
  SPS_265 s;
  ASSERT_EQ(s.Parse(b.data(), b.size(), 640, 480), 1);
  EXPECT_EQ(s.sps_range_extension_flag, 1);
  EXPECT_EQ(s.sps_scc_extension_flag, 1);
  EXPECT_EQ(s.palette_mode_enabled_flag, 1);
  EXPECT_EQ(s.palette_max_size, 63);
  EXPECT_EQ(s.sps_num_palette_predictor_initializers_minus1, 1);
  EXPECT_EQ(s.motion_vector_resolution_control_idc, 2);
  EXPECT_EQ(s.intra_boundary_filtering_disabled_flag, 1);
  // The CTB is 2^(0 + 3 + 2) = 32 samples: 640 / 32 = 20 columns and 480 / 32 = 15 rows.
  EXPECT_EQ(s.PicWidthInCtbsY, 20);
  EXPECT_EQ(s.PicHeightInCtbsY, 15);
}

TEST(PPS_265, FromX265) {
  PPS_265 p;
  SPS_265 s;
  ASSERT_EQ(s.Parse(test::kSps1080.data(), test::kSps1080.size(), 1920, 1080), 1);
  ASSERT_EQ(p.Parse(test::kPps1080.data(), test::kPps1080.size(), &s), 1);
  EXPECT_EQ(p.nal_unit_type, 34);
  EXPECT_EQ(p.pps_pic_parameter_set_id, 0);
  EXPECT_EQ(p.pps_seq_parameter_set_id, 0);
  EXPECT_EQ(p.dependent_slice_segments_enabled_flag, 0);
  EXPECT_EQ(p.num_extra_slice_header_bits, 0);
  EXPECT_EQ(p.sign_data_hiding_enabled_flag, 1);
  EXPECT_EQ(p.init_qp_minus26, 0);
  EXPECT_EQ(p.cu_qp_delta_enabled_flag, 1);
  EXPECT_EQ(p.diff_cu_qp_delta_depth, 1);
  EXPECT_EQ(p.pps_cb_qp_offset, 0);
  EXPECT_EQ(p.weighted_pred_flag, 1);
  EXPECT_EQ(p.tiles_enabled_flag, 0);
  EXPECT_EQ(p.entropy_coding_sync_enabled_flag, 1);
  EXPECT_EQ(p.pps_loop_filter_across_slices_enabled_flag, 1);
  EXPECT_EQ(p.deblocking_filter_control_present_flag, 0);
  EXPECT_EQ(p.log2_parallel_merge_level_minus2, 0);
  EXPECT_EQ(p.slice_segment_header_extension_present_flag, 0);
  EXPECT_EQ(p.pps_extension_present_flag, 0);
  // The extension elements are absent because pps_extension_present_flag is 0, so the start value
  // remains.
  EXPECT_EQ(p.pps_slice_act_qp_offsets_present_flag, -1);

  PPS_265 q;
  // A null SPS is accepted for this unit, unlike the PPS with tiles in the next test.
  ASSERT_EQ(q.Parse(test::kPps444.data(), test::kPps444.size(), nullptr), 1);
  EXPECT_EQ(q.pps_cb_qp_offset, 6);
  EXPECT_EQ(q.pps_cr_qp_offset, 6);
}

std::vector<uint8_t> MakePps265WithTiles(uint32_t columnsMinus1) {
  BitWriter w({0x44, 0x01});
  w.Ue(0).Ue(0).U(1, 1).U(1, 0).U(3, 2).U(1, 0).U(1, 0).Ue(0).Ue(0).Se(0).U(1, 0).U(1, 1).U(1, 0);
  w.Se(-2).Se(2).U(1, 1).U(1, 0).U(1, 0).U(1, 0).U(1, 1).U(1, 0);  // tiles on
  w.Ue(columnsMinus1).Ue(1).U(1, 0);                                 // explicit spacing
  // Only the first columnsMinus1 widths are coded, each minus one; the last column takes what
  // remains. The same holds for rows, hence a single height for two rows.
  for (uint32_t i = 0; i < columnsMinus1; ++i) w.Ue(3);
  w.Ue(4);  // one row height
  w.U(1, 1).U(1, 1).U(1, 1).U(1, 1).U(1, 0).Se(-1).Se(1);
  w.U(1, 0).U(1, 0).Ue(2).U(1, 1).U(1, 1).U(1, 1).U(1, 0).U(1, 0).U(1, 0).U(4, 0);  // range extension
  // The leading 1 bit is the exp-Golomb code for 0, the transform skip block size, present only
  // because transform skip was switched on above. The list length minus one is 1, so two pairs of
  // offsets follow, (1, -1) and (2, -2), before the two SAO scales.
  w.U(1, 1).U(1, 0).U(1, 1).Ue(1).Ue(1).Se(1).Se(-1).Se(2).Se(-2).Ue(1).Ue(2);
  return w.Finish();
}

TEST(PPS_265, TileColumnsMustFitThePicture) {
  SPS_265 s;
  ASSERT_EQ(s.Parse(test::kSps1080.data(), test::kSps1080.size(), 1920, 1080), 1);  // 30 CTBs wide
  // The value is columns minus one: 29 means 30 columns, one per CTB of the 30-CTB width, and is
  // the last to fit. 30 would need 31 columns and is refused, with the count already stored.
  for (uint32_t cols : {1u, 29u, 30u}) {
    auto b = MakePps265WithTiles(cols);
    PPS_265 p;
    EXPECT_EQ(p.Parse(b.data(), b.size(), &s), cols < 30 ? 1 : 0) << cols;
    EXPECT_EQ(p.num_tile_columns_minus1, int32_t(cols));
    if (cols < 30) {
      EXPECT_EQ(p.num_extra_slice_header_bits, 2);
      EXPECT_EQ(p.pps_cb_qp_offset, -2);
      EXPECT_EQ(p.loop_filter_across_tiles_enabled_flag, 1);
      EXPECT_EQ(p.pps_tc_offset_div2, 1);
      EXPECT_EQ(p.slice_segment_header_extension_present_flag, 1);
      EXPECT_EQ(p.chroma_qp_offset_list_len_minus1, 1);
      EXPECT_EQ(p.log2_sao_offset_scale_chroma, 2);
    }
  }
  auto b = MakePps265WithTiles(1);
  PPS_265 p;
  // With tiles on, the column count has to be compared with the picture width in CTBs, which comes
  // from the SPS; without one the parse fails even for two columns.
  EXPECT_EQ(p.Parse(b.data(), b.size(), nullptr), 0);
}

// Every prefix of a parameter set, handed over as a heap block of exactly that
// size: no read past it (the address sanitizer build checks), and each field is
// either its start value or the value of the whole unit's parse.
template <typename T>
void CheckPrefixes(const std::vector<uint8_t>& unit, std::function<int(T&, const uint8_t*, size_t)> parse,
                   std::function<std::vector<int32_t>(const T&)> fields, std::vector<int32_t> start) {
  T whole;
  parse(whole, unit.data(), unit.size());
  std::vector<int32_t> full = fields(whole);
  // Runs from the empty prefix to the whole unit, with a new object each time so that no field
  // survives from a longer or shorter parse.
  for (size_t n = 0; n <= unit.size(); ++n) {
    std::vector<uint8_t> prefix(unit.begin(), unit.begin() + n);
    T t;
    // An empty vector may or may not return a null pointer, so null is passed explicitly: the
    // parsers have to accept null with size 0. The result is ignored here, since only the fields
    // matter.
    parse(t, prefix.empty() ? nullptr : prefix.data(), prefix.size());
    std::vector<int32_t> got = fields(t);
    // start needs at least as many entries as fields returns, in the same order, or start[i] reads
    // out of bounds.
    for (size_t i = 0; i < got.size(); ++i)
      EXPECT_TRUE(got[i] == start[i] || got[i] == full[i]) << "prefix " << n << " field " << i << " = " << got[i];
  }
}

// CheckPrefixes default-constructs its T and fills it afterwards, but CSPS parses in its
// constructor. The box is empty until the parse callback creates the object, so the fields
// callback may run only after it.
struct SpsBox {
  std::unique_ptr<CSPS> s;
};
struct PpsBox {
  std::unique_ptr<CPPS> p;
};

TEST(ParameterSets, TruncatedUnitsKeepStartValues) {
  const std::vector<uint8_t> spsPocType1 = MakeSpsPocType1(3, {6, -2, 12});
  for (const auto* unit : {&test::kSpsHigh320, &test::kSpsMain1080, &test::kSpsHigh444, &spsPocType1}) {
    CheckPrefixes<SpsBox>(
        *unit, [](SpsBox& b, const uint8_t* d, size_t n) { b.s = std::make_unique<CSPS>(d, n); return 1; },
        [](const SpsBox& b) {
          const CSPS& s = *b.s;
          // The first two fields start at 255 and the others at -1; a field added here needs its
          // start value at the same position in the list below.
          return std::vector<int32_t>{s.profile_idc, s.level_idc, s.seq_parameter_set_id, s.chroma_format_idc,
                                      s.log2_max_frame_num_minus4, s.pic_order_cnt_type, s.max_num_ref_frames,
                                      s.pic_width_in_mbs_minus1, s.pic_height_in_map_units_minus1,
                                      s.frame_mbs_only_flag, s.frame_crop_bottom_offset,
                                      s.vui_parameters_present_flag, s.offset_for_top_to_bottom_field,
                                      s.num_ref_frames_in_pic_order_cnt_cycle};
        },
        {255, 255, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1});
  }
  CheckPrefixes<PpsBox>(
      test::kPpsHigh320, [](PpsBox& b, const uint8_t* d, size_t n) { b.p = std::make_unique<CPPS>(d, n); return 1; },
      [](const PpsBox& b) {
        // These two signed offsets can legally be -1, the same as the start value. The sample
        // codes -3 and -2, so read and unread remain distinguishable.
        return std::vector<int32_t>{b.p->pic_parameter_set_id, b.p->pic_init_qp_minus26, b.p->chroma_qp_index_offset,
                                    b.p->redundant_pic_cnt_present_flag};
      },
      {-1, -1, -1, -1});
  CheckPrefixes<CVPS>(
      test::kVps1080, [](CVPS& v, const uint8_t* d, size_t n) { return v.Parse(d, n); },
      [](const CVPS& v) {
        // Where reading resumes after the profile bytes depends on how many
        // bytes there are, so only the fields before it are compared.
        return std::vector<int32_t>{v.nal_unit_type, v.vps_max_sub_layers_minus1, v.vps_reserved_0xffff_16bits};
      },
      {-1, -1, -1});
  CheckPrefixes<SPS_265>(
      test::kSps1080, [](SPS_265& s, const uint8_t* d, size_t n) { return s.Parse(d, n, 1920, 1080); },
      [](const SPS_265& s) {
        // Width and height start at 0, unlike the other fields in this list.
        return std::vector<int32_t>{s.sps_seq_parameter_set_id, s.pic_width_in_luma_samples,
                                    s.pic_height_in_luma_samples, s.log2_diff_max_min_luma_coding_block_size,
                                    s.strong_intra_smoothing_enabled_flag, s.sps_extension_present_flag};
      },
      {-1, 0, 0, -1, -1, -1});
  CheckPrefixes<PPS_265>(
      test::kPps1080, [](PPS_265& p, const uint8_t* d, size_t n) { return p.Parse(d, n, nullptr); },
      [](const PPS_265& p) {
        return std::vector<int32_t>{p.pps_pic_parameter_set_id, p.init_qp_minus26, p.entropy_coding_sync_enabled_flag,
                                    p.pps_extension_present_flag};
      },
      {-1, -1, -1, -1});
}

TEST(ParameterSets, TruncatedH265UnitsFail) {
  // Covers no data, part of the header, the header alone, a cut early in the unit and one near its
  // end. The tail of this unit is VUI data, which the parser does not decode, so a cut shorter
  // than twelve bytes need not fail.
  for (size_t n : {size_t(0), size_t(1), size_t(2), size_t(20), test::kSps1080.size() - 12}) {
    std::vector<uint8_t> cut(test::kSps1080.begin(), test::kSps1080.begin() + n);
    SPS_265 s;
    EXPECT_EQ(s.Parse(cut.data(), cut.size(), 1920, 1080), 0) << n;
  }
  std::vector<uint8_t> cut(test::kPps1080.begin(), test::kPps1080.end() - 2);
  PPS_265 p;
  EXPECT_EQ(p.Parse(cut.data(), cut.size(), nullptr), 0);
}

}  // namespace
}  // namespace qv
