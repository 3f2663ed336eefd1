// H.265 sequence parameter set, decoded from one SPS NAL unit (both header
// bytes included). profile_tier_level() is not decoded: the position of
// sps_seq_parameter_set_id is found by searching for a picture size that
// matches the size the caller expects (see Parse).
#pragma once

#include <cstddef>
#include <cstdint>

namespace qv {

class SPS_265 {
 public:
  SPS_265() = default;
  virtual ~SPS_265() = default;

  // Parses bytes [data, data + length); never reads outside them.
  // referenceWidth/referenceHeight: the picture size expected (the video sample
  // description's for a reference file's own SPS, the reference SPS's for an SPS
  // met in the stream). A coded size is accepted when it is at least the
  // reference size and below twice it (1920x1088 matches 1920x1080).
  // Returns 1 when the parse reaches its end, 0 when the size search fails, a
  // size is 0, num_long_term_ref_pics_sps is above 31, or the bytes run out.
  int Parse(const uint8_t* data, size_t length, int32_t referenceWidth, int32_t referenceHeight);

  int32_t forbidden_zero_bit = -1;
  int32_t nal_unit_type = -1;
  int32_t nuh_layer_id = -1;
  int32_t nuh_temporal_id_plus1 = -1;

  int32_t sps_video_parameter_set_id = -1;
  int32_t sps_max_sub_layers_minus1 = -1;
  int32_t sps_temporal_id_nesting_flag = -1;
  int32_t sps_seq_parameter_set_id = -1;
  int32_t chroma_format_idc = -1;
  int32_t separate_colour_plane_flag = -1;
  int32_t ChromaArrayType = -1;
  int32_t pic_width_in_luma_samples = 0;
  int32_t pic_height_in_luma_samples = 0;
  int32_t conformance_window_flag = -1;
  int32_t conf_win_left_offset = -1;
  int32_t conf_win_right_offset = -1;
  int32_t conf_win_top_offset = -1;
  int32_t conf_win_bottom_offset = -1;
  int32_t bit_depth_luma_minus8 = -1;
  int32_t bit_depth_chroma_minus8 = -1;
  int32_t log2_max_pic_order_cnt_lsb_minus4 = -1;
  int32_t sps_sub_layer_ordering_info_present_flag = -1;
  int32_t log2_min_luma_coding_block_size_minus3 = -1;
  int32_t log2_diff_max_min_luma_coding_block_size = -1;
  int32_t log2_min_luma_transform_block_size_minus2 = -1;
  int32_t log2_diff_max_min_luma_transform_block_size = -1;
  int32_t max_transform_hierarchy_depth_inter = -1;
  int32_t max_transform_hierarchy_depth_intra = -1;
  int32_t scaling_list_enabled_flag = -1;
  int32_t sps_scaling_list_data_present_flag = -1;
  int32_t amp_enabled_flag = -1;
  int32_t sample_adaptive_offset_enabled_flag = -1;
  int32_t pcm_enabled_flag = -1;
  int32_t pcm_sample_bit_depth_luma_minus1 = -1;
  int32_t pcm_sample_bit_depth_chroma_minus1 = -1;
  int32_t log2_min_pcm_luma_coding_block_size_minus3 = -1;
  int32_t log2_diff_max_min_pcm_luma_coding_block_size = -1;
  int32_t pcm_loop_filter_disabled_flag = -1;
  int32_t num_short_term_ref_pic_sets = -1;
  int32_t long_term_ref_pics_present_flag = -1;
  int32_t num_long_term_ref_pics_sps = -1;
  int32_t sps_temporal_mvp_enabled_flag = -1;
  int32_t strong_intra_smoothing_enabled_flag = -1;
  int32_t vui_parameters_present_flag = -1;
  int32_t sps_extension_present_flag = -1;
  int32_t sps_range_extension_flag = -1;
  int32_t sps_multilayer_extension_flag = -1;
  int32_t sps_3d_extension_flag = -1;
  int32_t sps_scc_extension_flag = -1;
  int32_t sps_extension_4bits = -1;
  int32_t sps_curr_pic_ref_enabled_flag = -1;
  int32_t palette_mode_enabled_flag = -1;
  int32_t palette_max_size = -1;
  int32_t delta_palette_max_predictor_size = -1;
  int32_t sps_palette_predictor_initializers_present_flag = -1;
  int32_t sps_num_palette_predictor_initializers_minus1 = -1;
  int32_t motion_vector_resolution_control_idc = -1;
  int32_t intra_boundary_filtering_disabled_flag = -1;

  // Derived once the block sizes are read. They stay -1 when the coded values
  // give a block size or picture size in blocks that no 32-bit value can hold.
  int32_t MinCbLog2SizeY = -1;
  int32_t CtbLog2SizeY = -1;
  int32_t CtbSizeY = -1;
  int32_t PicWidthInCtbsY = -1;
  int32_t PicHeightInCtbsY = -1;
  int32_t PicSizeInCtbsY = -1;

 private:
  bool FindDimensions(const uint8_t* data, size_t length, uint32_t referenceWidth, uint32_t referenceHeight,
                      size_t& candidate);
  void Derive();
};

}  // namespace qv
