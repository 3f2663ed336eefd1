// H.264 picture parameter set, decoded from one PPS NAL unit (header byte
// included). Reading ends after redundant_pic_cnt_present_flag; slice-group
// map elements are never read.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qv {

class CPPS {
 public:
  // Parses bytes [data, data + length). Nothing outside that span is read;
  // elements the span does not reach keep their start values (-1).
  CPPS(const uint8_t* data, size_t length);
  virtual ~CPPS() = default;

  // True when the parse reached redundant_pic_cnt_present_flag.
  bool Complete() const { return complete_; }

  int32_t pic_parameter_set_id = -1;
  int32_t seq_parameter_set_id = -1;
  int32_t entropy_coding_mode_flag = -1;
  int32_t bottom_field_pic_order_in_frame_present_flag = -1;
  int32_t num_slice_groups_minus1 = -1;
  int32_t num_ref_idx_l0_default_active_minus1 = -1;
  int32_t num_ref_idx_l1_default_active_minus1 = -1;
  int32_t weighted_pred_flag = -1;
  int32_t weighted_bipred_idc = -1;
  int32_t pic_init_qp_minus26 = -1;
  int32_t pic_init_qs_minus26 = -1;
  int32_t chroma_qp_index_offset = -1;
  int32_t deblocking_filter_control_present_flag = -1;
  int32_t constrained_intra_pred_flag = -1;
  int32_t redundant_pic_cnt_present_flag = -1;

 private:
  bool Parse(const uint8_t* data, size_t length);
  bool complete_ = false;
};

}  // namespace qv
