/*
 * Reads a picture parameter set in bitstream order, one step per element, and gives up with 0 at
 * the first step that runs out of bits. Flags already read decide which later elements are
 * present, so the order of the steps cannot change. Tile sizes and chroma offset lists are read
 * and discarded, since the elements after them can be reached no other way. The sequence parameter
 * set serves solely to bound the number of tile columns.
 */
#include "bitstream/PPS_265.h"

#include "bitstream/CVPS.h"
#include "bitstream/ParseSteps.h"
#include "bitstream/SPS_265.h"

namespace qv {

using namespace bits;

int PPS_265::Parse(const uint8_t* data, size_t length, const SPS_265* sps) {
  if (!ReadNalHeader265(data, length, forbidden_zero_bit, nal_unit_type, nuh_layer_id, nuh_temporal_id_plus1))
    return 0;
  BitReader br(data, length);
  // Starts after the two header bytes that ReadNalHeader265 has already decoded.
  br.SetPosition(2, 0);
  if (!Ue(br, pps_pic_parameter_set_id) || !Ue(br, pps_seq_parameter_set_id) ||
      !U(br, 1, dependent_slice_segments_enabled_flag) || !U(br, 1, output_flag_present_flag) ||
      !U(br, 3, num_extra_slice_header_bits) || !U(br, 1, sign_data_hiding_enabled_flag) ||
      !U(br, 1, cabac_init_present_flag) || !Ue(br, num_ref_idx_l0_default_active_minus1) ||
      !Ue(br, num_ref_idx_l1_default_active_minus1) || !Se(br, init_qp_minus26) ||
      !U(br, 1, constrained_intra_pred_flag) || !U(br, 1, transform_skip_enabled_flag) ||
      !U(br, 1, cu_qp_delta_enabled_flag))
    return 0;
  // An absent element is not given an inferred value: in a fresh object its field stays -1, which
  // code using it must allow for.
  if (cu_qp_delta_enabled_flag == 1 && !Ue(br, diff_cu_qp_delta_depth)) return 0;
  if (!Se(br, pps_cb_qp_offset) || !Se(br, pps_cr_qp_offset) ||
      !U(br, 1, pps_slice_chroma_qp_offsets_present_flag) || !U(br, 1, weighted_pred_flag) ||
      !U(br, 1, weighted_bipred_flag) || !U(br, 1, transquant_bypass_enabled_flag) ||
      !U(br, 1, tiles_enabled_flag) || !U(br, 1, entropy_coding_sync_enabled_flag))
    return 0;

  if (tiles_enabled_flag == 1) {
    if (!Ue(br, num_tile_columns_minus1) || !Ue(br, num_tile_rows_minus1) || !U(br, 1, uniform_spacing_flag))
      return 0;
    if (uniform_spacing_flag == 0) {
      // Counts are unsigned exp-Golomb values; each width or height read takes
      // at least one bit, so running out of bytes ends these loops.
      uint32_t columns = uint32_t(num_tile_columns_minus1);
      // Ue can store a large code as a negative number; the cast back to unsigned restores the
      // count.
      uint32_t rows = uint32_t(num_tile_rows_minus1);
      if (columns > 0) {
        // Explicit column widths need the picture width: at 30 coding tree blocks,
        // num_tile_columns_minus1 may be at most 29. A single column skips this check and needs no
        // sps. Rows are not compared with the picture height.
        if (!sps || sps->PicWidthInCtbsY < 0 || columns >= uint32_t(sps->PicWidthInCtbsY)) return 0;
        for (uint32_t i = 0; i < columns; ++i)
          if (!SkipUe(br)) return 0;
      }
      for (uint32_t i = 0; i < rows; ++i)
        if (!SkipUe(br)) return 0;
    }
    if (!U(br, 1, loop_filter_across_tiles_enabled_flag)) return 0;
  }

  if (!U(br, 1, pps_loop_filter_across_slices_enabled_flag) || !U(br, 1, deblocking_filter_control_present_flag))
    return 0;
  if (deblocking_filter_control_present_flag == 1) {
    if (!U(br, 1, deblocking_filter_override_enabled_flag) || !U(br, 1, pps_deblocking_filter_disabled_flag))
      return 0;
    // The two offsets are present only when the filter stays enabled.
    if (pps_deblocking_filter_disabled_flag == 0 && (!Se(br, pps_beta_offset_div2) || !Se(br, pps_tc_offset_div2)))
      return 0;
  }
  if (!U(br, 1, pps_scaling_list_data_present_flag) || !U(br, 1, lists_modification_present_flag) ||
      !Ue(br, log2_parallel_merge_level_minus2) || !U(br, 1, slice_segment_header_extension_present_flag) ||
      !U(br, 1, pps_extension_present_flag))
    return 0;
  if (pps_extension_present_flag == 1 &&
      (!U(br, 1, pps_range_extension_flag) || !U(br, 1, pps_multilayer_extension_flag) ||
       !U(br, 1, pps_3d_extension_flag) || !U(br, 1, pps_scc_extension_flag) || !U(br, 4, pps_extension_4bits)))
    return 0;

  // Of the extension flags just read, this is the one acted on; the others are merely stored. If
  // the flags were absent, the field of a fresh object is -1 and the block is skipped.
  if (pps_range_extension_flag == 1) {
    if (transform_skip_enabled_flag == 1 && !Ue(br, log2_max_transform_skip_block_size_minus2)) return 0;
    if (!U(br, 1, cross_component_prediction_enabled_flag) || !U(br, 1, chroma_qp_offset_list_enabled_flag))
      return 0;
    if (chroma_qp_offset_list_enabled_flag == 1) {
      if (!Ue(br, diff_cu_chroma_qp_offset_depth) || !Ue(br, chroma_qp_offset_list_len_minus1)) return 0;
      // Widened to 64 bits before adding 1, because a 32-bit sum would wrap to 0 for a code of
      // 0xFFFFFFFF.
      uint64_t pairs = uint64_t(uint32_t(chroma_qp_offset_list_len_minus1)) + 1;
      for (uint64_t i = 0; i < pairs; ++i)
        if (!SkipSe(br) || !SkipSe(br)) return 0;
    }
    if (!Ue(br, log2_sao_offset_scale_luma) || !Ue(br, log2_sao_offset_scale_chroma)) return 0;
  }
  // Bits left over after the last element are not examined.
  return 1;
}

}  // namespace qv
