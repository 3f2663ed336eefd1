// H.264 sequence parameter set, decoded from one SPS NAL unit (header byte
// included). Only the elements up to vui_parameters_present_flag are read;
// scaling lists are passed over and the VUI is not read. The pic_order_cnt_type 1 elements are
// read, since every element after them depends on their length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qv {

class CSPS {
 public:
  // Parses bytes [data, data + length). Nothing outside that span is read;
  // elements the span does not reach keep their start values.
  CSPS(const uint8_t* data, size_t length);
  virtual ~CSPS() = default;

  // True when the parse reached vui_parameters_present_flag.
  bool Complete() const { return complete_; }

  int32_t profile_idc = 255;
  int32_t level_idc = 255;
  int32_t seq_parameter_set_id = -1;
  int32_t chroma_format_idc = -1;
  int32_t separate_colour_plane_flag = -1;
  int32_t bit_depth_luma_minus8 = -1;
  int32_t bit_depth_chroma_minus8 = -1;
  int32_t qpprime_y_zero_transform_bypass_flag = -1;
  int32_t seq_scaling_matrix_present_flag = -1;
  int32_t log2_max_frame_num_minus4 = -1;
  int32_t pic_order_cnt_type = -1;
  int32_t log2_max_pic_order_cnt_lsb_minus4 = -1;
  // pic_order_cnt_type 1 only. num_ref_frames_in_pic_order_cnt_cycle is 0..255;
  // a larger count fails the parse. offset_for_ref_frame holds the entries
  // read, fewer than the count when the bytes end first.
  int32_t delta_pic_order_always_zero_flag = -1;
  int32_t offset_for_non_ref_pic = -1;
  int32_t offset_for_top_to_bottom_field = -1;
  int32_t num_ref_frames_in_pic_order_cnt_cycle = -1;
  std::vector<int32_t> offset_for_ref_frame;
  int32_t max_num_ref_frames = -1;
  int32_t gaps_in_frame_num_value_allowed_flag = -1;
  int32_t pic_width_in_mbs_minus1 = -1;
  int32_t pic_height_in_map_units_minus1 = -1;
  int32_t frame_mbs_only_flag = -1;
  int32_t mb_adaptive_frame_field_flag = -1;
  int32_t direct_8x8_inference_flag = -1;
  int32_t frame_cropping_flag = -1;
  int32_t frame_crop_left_offset = -1;
  int32_t frame_crop_right_offset = -1;
  int32_t frame_crop_top_offset = -1;
  int32_t frame_crop_bottom_offset = -1;
  int32_t vui_parameters_present_flag = -1;

 private:
  bool Parse(const uint8_t* data, size_t length);
  bool complete_ = false;
};

}  // namespace qv
