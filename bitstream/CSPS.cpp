#include "bitstream/CSPS.h"

#include "bitstream/ParseSteps.h"

namespace qv {

using namespace bits;

CSPS::CSPS(const uint8_t* data, size_t length) {
  if (!data) return;
  complete_ = Parse(data, length);
}

bool CSPS::Parse(const uint8_t* data, size_t length) {
  if (length > 1) profile_idc = data[1];
  if (length > 3) level_idc = data[3];
  if (length <= 4) return false;
  BitReader br(data, length);
  br.SetPosition(4, 0);
  if (!Ue(br, seq_parameter_set_id)) return false;
  switch (profile_idc) {
    case 100: case 110: case 122: case 244: case 44: case 83: case 86: case 118: case 128:
      if (!Ue(br, chroma_format_idc)) return false;
      if (chroma_format_idc == 3 && !U(br, 1, separate_colour_plane_flag)) return false;
      if (!Ue(br, bit_depth_luma_minus8) || !Ue(br, bit_depth_chroma_minus8) ||
          !U(br, 1, qpprime_y_zero_transform_bypass_flag) || !U(br, 1, seq_scaling_matrix_present_flag))
        return false;
      break;
    default:
      break;
  }
  if (!Ue(br, log2_max_frame_num_minus4) || !Ue(br, pic_order_cnt_type)) return false;
  if (pic_order_cnt_type == 0 && !Ue(br, log2_max_pic_order_cnt_lsb_minus4)) return false;
  if (pic_order_cnt_type == 1) {
    if (!U(br, 1, delta_pic_order_always_zero_flag) || !Se(br, offset_for_non_ref_pic) ||
        !Se(br, offset_for_top_to_bottom_field) || !Ue(br, num_ref_frames_in_pic_order_cnt_cycle))
      return false;
    if (num_ref_frames_in_pic_order_cnt_cycle < 0 || num_ref_frames_in_pic_order_cnt_cycle > 255) return false;
    offset_for_ref_frame.reserve(size_t(num_ref_frames_in_pic_order_cnt_cycle));
    for (int32_t i = 0; i < num_ref_frames_in_pic_order_cnt_cycle; ++i) {
      int32_t v = 0;
      if (!Se(br, v)) return false;
      offset_for_ref_frame.push_back(v);
    }
  }
  if (!Ue(br, max_num_ref_frames) || !U(br, 1, gaps_in_frame_num_value_allowed_flag) ||
      !Ue(br, pic_width_in_mbs_minus1) || !Ue(br, pic_height_in_map_units_minus1) ||
      !U(br, 1, frame_mbs_only_flag))
    return false;
  if (frame_mbs_only_flag == 0 && !U(br, 1, mb_adaptive_frame_field_flag)) return false;
  if (!U(br, 1, direct_8x8_inference_flag) || !U(br, 1, frame_cropping_flag)) return false;
  if (frame_cropping_flag == 1 &&
      (!Ue(br, frame_crop_left_offset) || !Ue(br, frame_crop_right_offset) || !Ue(br, frame_crop_top_offset) ||
       !Ue(br, frame_crop_bottom_offset)))
    return false;
  return U(br, 1, vui_parameters_present_flag);
}

}  // namespace qv
