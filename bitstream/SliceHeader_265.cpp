#include "bitstream/SliceHeader_265.h"

#include "bitstream/BitReader.h"
#include "bitstream/CNALU.h"
#include "bitstream/PPS_265.h"
#include "bitstream/ParseSteps.h"
#include "bitstream/SPS_265.h"

namespace qv {

using namespace bits;

namespace {

// Smallest b with 2^b >= x (0 for x <= 1).
int CeilLog2(int64_t x) {
  int b = 0;
  while (b < 62 && (int64_t(1) << b) < x) ++b;
  return b;
}

constexpr int32_t kSliceB = 0;
constexpr int32_t kSliceP = 1;

}  // namespace

int SliceHeader_265::Parse(const uint8_t* data, size_t length, const CNALU& nalu, const SPS_265* sps,
                           const PPS_265* pps, const CVPS* /*vps*/) {
  if (!data || !sps || !pps) return 0;
  BitReader br(data, length);
  const int32_t type = nalu.nal_unit_type;

  if (!U(br, 1, first_slice_segment_in_pic_flag)) return 0;
  if (type >= 16 && type <= 23 && !U(br, 1, no_output_of_prior_pics_flag)) return 0;
  if (!Ue(br, slice_pic_parameter_set_id)) return 0;
  if (slice_pic_parameter_set_id < 0 || slice_pic_parameter_set_id > 63) return 0;

  if (first_slice_segment_in_pic_flag == 0) {
    if (pps->dependent_slice_segments_enabled_flag != 0 && !U(br, 1, dependent_slice_segment_flag)) return 0;
    if (!U(br, CeilLog2(sps->PicSizeInCtbsY), slice_segment_address)) return 0;
  }
  if (dependent_slice_segment_flag == 0 && !ParseIndependent(br, nalu, *sps, *pps)) return 0;

  if (pps->tiles_enabled_flag == 1 || pps->entropy_coding_sync_enabled_flag == 1) {
    if (!Ue(br, num_entry_point_offsets)) return 0;
    const int64_t columns = int64_t(pps->num_tile_columns_minus1) + 1;
    const int64_t rows = int64_t(pps->num_tile_rows_minus1) + 1;
    const int64_t heightInCtbs = sps->PicHeightInCtbsY;
    int64_t max;
    if (pps->tiles_enabled_flag != 1)
      max = heightInCtbs - 1;
    else if (pps->entropy_coding_sync_enabled_flag != 1)
      max = columns * rows - 1;
    else
      max = columns * heightInCtbs - 1;
    if (num_entry_point_offsets < 0 || num_entry_point_offsets > max) return 0;
    if (num_entry_point_offsets > 0 && !Ue(br, offset_len_minus1)) return 0;
  }

  if (pps->slice_segment_header_extension_present_flag == 1) {
    if (!Ue(br, slice_segment_header_extension_length)) return 0;
    if (slice_segment_header_extension_length > 0) {
      if (slice_segment_header_extension_length > 256) return 0;
      for (int32_t i = 0; i < slice_segment_header_extension_length; ++i)
        if (!SkipU(br, 8)) return 0;
    }
  }
  return 1;
}

// The elements of an independent slice segment, from slice_reserved_flag to
// slice_loop_filter_across_slices_enabled_flag. st_ref_pic_set(),
// ref_pic_lists_modification() and pred_weight_table() are not read.
bool SliceHeader_265::ParseIndependent(BitReader& br, const CNALU& nalu, const SPS_265& sps, const PPS_265& pps) {
  const int32_t type = nalu.nal_unit_type;
  for (int32_t i = 0; i < pps.num_extra_slice_header_bits; ++i)
    if (!SkipU(br, 1)) return false;
  if (!Ue(br, slice_type)) return false;
  if (pps.output_flag_present_flag == 1 && !U(br, 1, pic_output_flag)) return false;
  if (sps.separate_colour_plane_flag == 1 && !U(br, 2, colour_plane_id)) return false;

  if (type != 19 && type != 20) {  // not IDR
    if (!U(br, Width(sps.log2_max_pic_order_cnt_lsb_minus4, 4), slice_pic_order_cnt_lsb) ||
        !U(br, 1, short_term_ref_pic_set_sps_flag))
      return false;
    if (sps.num_short_term_ref_pic_sets > 1 &&
        !U(br, CeilLog2(sps.num_short_term_ref_pic_sets), short_term_ref_pic_set_idx))
      return false;
    if (sps.long_term_ref_pics_present_flag == 1) {
      if (sps.num_long_term_ref_pics_sps > 0 && !Ue(br, num_long_term_sps)) return false;
      if (!Ue(br, num_long_term_pics)) return false;
      const int64_t entries = int64_t(num_long_term_sps) + num_long_term_pics;
      if (entries > 0) {
        if (num_long_term_sps < 0 || num_long_term_sps > sps.num_long_term_ref_pics_sps) return false;
        // Each entry takes at least one bit, so running out of bytes ends the loop.
        for (int64_t i = 0; i < entries; ++i) {
          if (i < num_long_term_sps) {
            if (sps.num_long_term_ref_pics_sps > 1 && !SkipU(br, CeilLog2(sps.num_long_term_ref_pics_sps)))
              return false;
          } else if (!SkipU(br, Width(sps.log2_max_pic_order_cnt_lsb_minus4, 4)) || !SkipU(br, 1)) {
            return false;
          }
          int32_t msbPresent = -1;
          if (!U(br, 1, msbPresent)) return false;
          if (msbPresent == 1 && !SkipUe(br)) return false;
        }
      }
    }
    if (sps.sps_temporal_mvp_enabled_flag == 1 && !U(br, 1, slice_temporal_mvp_enabled_flag)) return false;
  }

  if (sps.sample_adaptive_offset_enabled_flag == 1) {
    if (!U(br, 1, slice_sao_luma_flag)) return false;
    if (sps.ChromaArrayType != 0 && !U(br, 1, slice_sao_chroma_flag)) return false;
  }

  if (slice_type == kSliceP || slice_type == kSliceB) {
    const bool b = slice_type == kSliceB;
    if (!U(br, 1, num_ref_idx_active_override_flag)) return false;
    if (num_ref_idx_active_override_flag == 1) {
      if (!Ue(br, num_ref_idx_l0_active_minus1)) return false;
      if (b && !Ue(br, num_ref_idx_l1_active_minus1)) return false;
    }
    if (b && !U(br, 1, mvd_l1_zero_flag)) return false;
    if (pps.cabac_init_present_flag == 1 && !U(br, 1, cabac_init_flag)) return false;
    if (slice_temporal_mvp_enabled_flag == 1) {
      if (b && !U(br, 1, collocated_from_l0_flag)) return false;
      if (((collocated_from_l0_flag == 1 && num_ref_idx_l0_active_minus1 > 0) ||
           (collocated_from_l0_flag == 0 && num_ref_idx_l1_active_minus1 > 0)) &&
          !Ue(br, collocated_ref_idx))
        return false;
    }
    if (!Ue(br, five_minus_max_num_merge_cand)) return false;
    if (sps.motion_vector_resolution_control_idc == 2 && !U(br, 1, use_integer_mv_flag)) return false;
  }

  if (!Se(br, slice_qp_delta)) return false;
  if (pps.pps_slice_chroma_qp_offsets_present_flag == 1 &&
      (!Se(br, slice_cb_qp_offset) || !Se(br, slice_cr_qp_offset)))
    return false;
  if (pps.pps_slice_act_qp_offsets_present_flag > 0 &&
      (!Se(br, slice_act_y_qp_offset) || !Se(br, slice_act_cb_qp_offset) || !Se(br, slice_act_cr_qp_offset)))
    return false;
  if (pps.chroma_qp_offset_list_enabled_flag == 1 && !U(br, 1, cu_chroma_qp_offset_enabled_flag)) return false;
  if (pps.deblocking_filter_override_enabled_flag == 1 && !U(br, 1, deblocking_filter_override_flag)) return false;
  if (deblocking_filter_override_flag == 1) {
    if (!U(br, 1, slice_deblocking_filter_disabled_flag)) return false;
    if (slice_deblocking_filter_disabled_flag == 0 &&
        (!Se(br, slice_beta_offset_div2) || !Se(br, slice_tc_offset_div2)))
      return false;
  }
  if (pps.pps_loop_filter_across_slices_enabled_flag == 1 &&
      (slice_sao_luma_flag == 1 || slice_sao_chroma_flag == 1 || slice_deblocking_filter_disabled_flag == 0) &&
      !U(br, 1, slice_loop_filter_across_slices_enabled_flag))
    return false;
  return true;
}

}  // namespace qv
