// H.265 slice segment header, decoded against the reference file's SPS and PPS.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "bitstream/FrameBoundary.h"
#include "bitstream/ParseSteps.h"

namespace qv {

class SPS_265;
class PPS_265;

class SliceHeader_265 {
 public:
  SliceHeader_265() = default;
  virtual ~SliceHeader_265() = default;

  // Decodes the header in [bytes, bytes + length), the bytes after the two-byte
  // NAL header. Returns the header, or null when it is not plausible for the
  // reference parameter sets. Nothing outside the span is read; a header
  // whose bytes end after slice_pic_parameter_set_id counts as read as far as
  // it goes.
  static std::unique_ptr<SliceHeader_265> Parse(const uint8_t* bytes, size_t length, int nalUnitType,
                                                int temporalId, const SPS_265& sps, const PPS_265& pps);

  int32_t first_slice_segment_in_pic_flag = -1;
  int32_t no_output_of_prior_pics_flag = -1;
  int32_t slice_pic_parameter_set_id = -1;
  int32_t dependent_slice_segment_flag = -1;
  int32_t slice_segment_address = -1;
  int32_t slice_type = -1;
  int32_t pic_output_flag = -1;
  int32_t colour_plane_id = -1;
  int32_t slice_pic_order_cnt_lsb = -1;
  int32_t short_term_ref_pic_set_sps_flag = -1;
  int32_t short_term_ref_pic_set_idx = -1;
  int32_t num_long_term_sps = -1;
  int32_t num_long_term_pics = -1;
  int32_t slice_temporal_mvp_enabled_flag = -1;
  int32_t slice_sao_luma_flag = -1;
  int32_t slice_sao_chroma_flag = -1;
  int32_t num_ref_idx_active_override_flag = -1;
  int32_t num_ref_idx_l0_active_minus1 = -1;
  int32_t num_ref_idx_l1_active_minus1 = -1;
  int32_t mvd_l1_zero_flag = -1;
  int32_t cabac_init_flag = -1;
  int32_t collocated_from_l0_flag = -1;
  int32_t collocated_ref_idx = -1;
  int32_t five_minus_max_num_merge_cand = -1;
  int32_t use_integer_mv_flag = -1;
  int32_t slice_qp_delta = -1;
  int32_t slice_cb_qp_offset = -1;
  int32_t slice_cr_qp_offset = -1;
  int32_t slice_act_y_qp_offset = -1;
  int32_t slice_act_cb_qp_offset = -1;
  int32_t slice_act_cr_qp_offset = -1;
  int32_t cu_chroma_qp_offset_enabled_flag = -1;
  int32_t deblocking_filter_override_flag = -1;
  int32_t slice_deblocking_filter_disabled_flag = -1;
  int32_t slice_beta_offset_div2 = -1;
  int32_t slice_tc_offset_div2 = -1;
  int32_t slice_loop_filter_across_slices_enabled_flag = -1;
  int32_t num_entry_point_offsets = -1;
  int32_t offset_len_minus1 = -1;
  int32_t slice_segment_header_extension_length = -1;

  // The values that tell pictures apart and order them, read as the standard
  // reads them (emulation prevention removed, absent elements inferred).
  NalUnitFacts order{};

 private:
  // Up to slice_pic_parameter_set_id: running out of bytes rejects the header.
  bits::Reading ReadHead(BitReader& br, int nalUnitType);
  // The rest: running out of bytes ends the header where it stands.
  bits::Reading ReadTail(BitReader& br, int nalUnitType, const SPS_265& sps, const PPS_265& pps);
  bits::Reading ReadIndependentElements(BitReader& br, int nalUnitType, const SPS_265& sps, const PPS_265& pps);
  void ReadOrder(const uint8_t* bytes, size_t length, int nalUnitType, int temporalId, const SPS_265& sps,
                 const PPS_265& pps);
};

// Smallest b with 2^b >= x (0 for x <= 1).
int CeilLog2(int64_t x);

}  // namespace qv
